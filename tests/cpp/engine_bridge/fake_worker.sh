#!/usr/bin/env bash
# Stands in for the Java launcher in bridge tests. Behaviour is chosen by FAKE_ENGINE_MODE;
# every start and every request line is appended to FAKE_ENGINE_LOG.
log="${FAKE_ENGINE_LOG:-/dev/null}"
echo "start $* LC_ALL=${LC_ALL:-}" >> "$log"
mode="${FAKE_ENGINE_MODE:-echo}"
starts=$(grep -c '^start ' "$log" 2>/dev/null || echo 1)
# Never reads a request: a large one fills the pipe and the write waits.
if [ "$mode" = deaf ]; then echo "pid $$" >> "$log"; exec sleep 600; fi

# Scratch files in the temporary folder the launch line names, left there by every request, as a
# request that runs out of memory leaves the engine's.
tmpdir=
for arg in "$@"; do case "$arg" in -Djava.io.tmpdir=*) tmpdir="${arg#-Djava.io.tmpdir=}" ;; esac; done

while IFS= read -r line; do
  echo "line $line" >> "$log"
  id=$(sed -E 's/^\{"id":"([0-9]+)".*/\1/' <<<"$line")
  if [ -n "${FAKE_ENGINE_SCRATCH:-}" ] && [ -n "$tmpdir" ]; then
    mkdir -p "$tmpdir/scratch-$$-$id" && echo x > "$tmpdir/scratch-$$-$id/stream" && echo x > "$tmpdir/PDFBox$$-$id.tmp"
  fi
  case "$mode" in
    echo) printf '{"id":"%s","ok":true,"result":%s}\n' "$id" "$line" ;;
    no_id) printf '{"ok":true,"result":%s}\n' "$line" ;;
    wrong_id) printf '{"id":"999","ok":true,"result":1}\n' ;;
    stray_then_echo)
      if [ "$starts" -le 1 ]; then echo "a stray line"; fi
      printf '{"id":"%s","ok":true,"result":%s}\n' "$id" "$line" ;;
    oom_on_first_start)
      if [ "$starts" -le 1 ]; then
        echo "pid $$" >> "$log"
        printf '{"id":"%s","ok":false,"error":"The engine ran out of memory while processing this document"}\n' "$id"
      else
        printf '{"id":"%s","ok":true,"result":%s}\n' "$id" "$line"
      fi ;;
    no_result) printf '{"ok":true}\n' ;;
    as_written) printf '{"id":"%s","ok":true,"result":{"b":1.0E-5,"a":[{"y":null,"x":"\\u00e9"}],"c":"}"}}\n' "$id" ;;
    broken_result) printf '{"id":"%s","ok":true,"result":{"a":}}\n' "$id" ;;
    trailing_result) printf '{"id":"%s","ok":true,"result":1} 2}\n' "$id" ;;
    ok_string) printf '{"ok":"true","result":1}\n' ;;
    error) printf '{"ok":false,"error":"bad thing \xe2\x80\x94 here"}\n' ;;
    error_not_string) printf '{"ok":false,"error":42}\n' ;;
    array) printf '[1,2]\n' ;;
    empty_line) printf '\n' ;;
    invalid_utf8) printf '{"ok":true,"result":"\xff"}\n' ;;
    big_stderr)
      # 9097 bytes in one write: the last 4096 begin on the second byte of the "é".
      s="$(head -c 5000 /dev/zero | tr '\0' 'x')"$'\xc3\xa9'"$(head -c 4095 /dev/zero | tr '\0' 'y')"
      printf '%s' "$s" >&2
      exit 1 ;;
    flood_stderr_then_echo)
      # Far more than a pipe holds: without a drain the write blocks and the reply never comes.
      head -c 4000000 /dev/zero | tr '\0' 'z' >&2
      printf '{"id":"%s","ok":true,"result":"after flood"}\n' "$id" ;;
    die_mid_request) echo "worker crashed: out of luck" >&2; exit 3 ;;
    answer_then_exit)
      printf '{"id":"%s","ok":true,"result":"bye"}' "$id"
      exit 0 ;;
    exit_after_first_on_first_start)
      printf '{"id":"%s","ok":true,"result":%s}\n' "$id" "$line"
      if [ "$starts" -le 1 ]; then exit 0; fi ;;
    silent) echo "pid $$" >> "$log" ;;  # reads the request and never answers
    selftest)
      # Passes the self-test's first checks, writes the sample it asks for, then works on the next
      # request without end (and without reading again, as a busy engine does).
      case "$line" in
        *'"method":"ping"'*)
          printf '{"id":"%s","ok":true,"result":{"engine":"ovra-engine","locale":"en-US"}}\n' "$id" ;;
        *'"method":"createSamplePdf"'*)
          out=$(sed -E 's/.*"outputPath":"([^"]*)".*/\1/' <<<"$line")
          printf '%%PDF-1.7\n' > "$out"
          printf '{"id":"%s","ok":true,"result":{"outputPath":"%s"}}\n' "$id" "$out" ;;
        *) echo "pid $$" >> "$log"; exec sleep 600 ;;
      esac ;;
    silent_on_first_start)
      if [ "$starts" -le 1 ]; then echo "pid $$" >> "$log"
      else printf '{"id":"%s","ok":true,"result":%s}\n' "$id" "$line"; fi ;;
    page_count) printf '{"id":"%s","ok":true,"result":{"inspection":{"pageCount":1234}}}\n' "$id" ;;
    concurrent)
      # Serves requests beside each other, as a folder scan's worker does: each is answered when its "delay"
      # (half a second unless given) has passed, so replies come in the order requests finish. A document named
      # "crash" kills the worker, and every request under way with it, a moment after it arrives.
      case "$line" in
        *crash*) sleep 0.2; kill $(jobs -p) 2>/dev/null; echo "worker crashed on a hostile file" >&2; exit 3 ;;
      esac
      delay=$(sed -nE 's/.*"delay":([0-9.]+).*/\1/p' <<<"$line")
      steps=$(awk -v d="${delay:-0.5}" 'BEGIN { print int(d * 20) }')
      # Waits in short steps and gives up once the worker is dead (or a zombie), so that no answer still pending
      # keeps the dead worker's output open.
      (for ((i = 0; i < steps; i++)); do
         sleep 0.05
         grep -qs '^State:[[:space:]]*[SRD]' /proc/$$/status || exit 0
       done
       echo "reply $id" >> "$log"
       printf '{"id":"%s","ok":true,"result":%s}\n' "$id" "$line") & ;;
    oom_in_spread_heap)
      # A document named "large" needs more than a folder scan's worker has; the document's engine manages it.
      case "$line $*" in
        *large*--threads*) printf '{"id":"%s","ok":false,"error":"The engine ran out of memory while processing this document"}\n' "$id" ;;
        *) printf '{"id":"%s","ok":true,"result":%s}\n' "$id" "$line" ;;
      esac ;;
    slow_echo)
      sleep 0.2
      printf '{"id":"%s","ok":true,"result":%s}\n' "$id" "$line" ;;
  esac
done
