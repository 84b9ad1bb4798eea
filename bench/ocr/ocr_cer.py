#!/usr/bin/env python3
"""Character error rate of the text layer that "ocrTag" writes, against Tesseract's own command line.

For each scanned sample of ScanSet.java (text typeset at 200 dpi, skewed, noisy, JPEG-compressed, in an
image-only PDF), the page is rendered and recognised the way the OCR job does it (bench driver ocr_pages:
renderer at 1800 pixels, the Tesseract bridge, the reading-order sort), the engine's "ocrTag" writes the
text layer, and PDFBox reads the text back out of the output. `tesseract p1.png out` runs on the same
rendered image. The renderer compares each output with its input as the zero-pixel guard does. Both texts are compared with the typeset text: CER = edit distance / length of the truth,
after Unicode NFKC and collapsing every run of white space to one space (removing it in the Chinese samples).
The Chinese samples are recognised by the bridge with its automatic languages (English and Simplified
Chinese) and by the command line with `-l eng+chi_sim`.

Usage: bench/ocr/ocr_cer.py [--build build] [--jar engine/target/ovra-engine-all.jar] [--work DIR]
"""
import json
import os
import shutil
import subprocess
import tempfile
import time
import unicodedata

from ocr_bench import JAVA, SCANSET, Worker, arguments, driver, ocr_tag


def normalise(text, cjk=False):
    """NFKC, white space runs as one space; for Chinese text no white space at all (recognisers put spaces
    between ideographs as they see fit)."""
    return ("" if cjk else " ").join(unicodedata.normalize("NFKC", text).split())


def edit_distance(a, b):
    if len(a) < len(b):
        a, b = b, a
    prev = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        cur = [i] + [0] * len(b)
        for j, cb in enumerate(b, 1):
            cur[j] = min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ca != cb))
        prev = cur
    return prev[-1]


def cer(hyp, ref, cjk=False):
    ref = normalise(ref, cjk)
    return edit_distance(normalise(hyp, cjk), ref) / max(1, len(ref))


def main():
    ap = arguments("CER of ocrTag's text layer against Tesseract's command line")
    ap.add_argument("--work", default=None, help="keep the files here instead of a temporary folder")
    ap.add_argument("--scans", default=None,
                    help="also these scans: NAME.pdf (image-only) with NAME.txt beside it, e.g. the table bench's "
                         "(bench/autotag/tables/make_docs.py)")
    args = ap.parse_args()
    ocr_pages = driver(args)
    work = args.work or tempfile.mkdtemp(prefix="ovra-ocr-cer-")
    os.makedirs(work, exist_ok=True)
    subprocess.run([JAVA, "-cp", args.jar, SCANSET, "make", work], check=True)
    if args.scans:
        for f in sorted(os.listdir(args.scans)):
            if f.startswith("scan-") and f.endswith(".txt") and os.path.exists(os.path.join(args.scans, f[:-4] + ".pdf")):
                for ext in (".txt", ".pdf"):
                    shutil.copy(os.path.join(args.scans, f[:-4] + ext), os.path.join(work, f[:-4] + ext))
    names = sorted(f[:-4] for f in os.listdir(work)
                   if f.endswith(".txt") and os.path.exists(os.path.join(work, f[:-4] + ".pdf")))

    worker = Worker(args.jar)
    rows = []
    try:
        for name in names:
            pdf = os.path.join(work, name + ".pdf")
            img_dir = os.path.join(work, name)
            truth = open(os.path.join(work, name + ".txt"), encoding="utf-8").read()

            t0 = time.monotonic()
            pages = json.loads(subprocess.run([ocr_pages, pdf, img_dir], check=True, capture_output=True).stdout)
            t_recognise = time.monotonic() - t0

            out_pdf = os.path.join(work, name + "-ocr.pdf")
            result, t_tag, changed = ocr_tag(worker, ocr_pages, pdf, out_pdf, pages)
            layer = subprocess.run([JAVA, "-cp", args.jar, SCANSET, "text", out_pdf], check=True,
                                   capture_output=True).stdout.decode("utf-8")

            base = os.path.join(img_dir, "tesseract")
            t0 = time.monotonic()
            # Without a language the bridge reads a page as English, and a Chinese one again with Simplified
            # Chinese and English; the command line is given those for the Chinese samples (English alone is
            # its default).
            cjk = name.startswith("cjk-")
            langs = ["-l", "eng+chi_sim"] if cjk else []
            subprocess.run(["tesseract", os.path.join(img_dir, "p1.png"), base] + langs, check=True,
                           capture_output=True, env=dict(os.environ, OMP_THREAD_LIMIT="1"))
            t_cli = time.monotonic() - t0
            cli = open(base + ".txt", encoding="utf-8").read()

            rows.append({"sample": name, "chars": len(normalise(truth, cjk)),
                         "cerOcrTag": cer(layer, truth, cjk), "cerTesseractCli": cer(cli, truth, cjk),
                         "lines": sum(len(p["lines"]) for p in pages),
                         "recogniseSeconds": t_recognise, "ocrTagSeconds": t_tag, "tesseractCliSeconds": t_cli,
                         "compliant": result.get("compliant"), "changedPixels": changed})
    finally:
        worker.proc.stdin.close()
        worker.proc.wait()

    print(f"{'sample':<20} {'chars':>6} {'lines':>6} {'CER ocrTag':>11} {'CER tesseract':>14} "
          f"{'recognise s':>12} {'ocrTag s':>9} {'cli s':>6} {'changed px':>10} {'UA-1':>5}")
    for r in rows:
        print(f"{r['sample']:<20} {r['chars']:>6} {r['lines']:>6} {100 * r['cerOcrTag']:>10.2f}% "
              f"{100 * r['cerTesseractCli']:>13.2f}% {r['recogniseSeconds']:>12.2f} {r['ocrTagSeconds']:>9.2f} "
              f"{r['tesseractCliSeconds']:>6.2f} {r['changedPixels']:>10} {'yes' if r['compliant'] else 'no':>5}")
    total = sum(r["chars"] for r in rows)
    ours = sum(r["cerOcrTag"] * r["chars"] for r in rows) / total
    theirs = sum(r["cerTesseractCli"] * r["chars"] for r in rows) / total
    print(f"{'all (char-weighted)':<20} {total:>6} {'':>6} {100 * ours:>10.2f}% {100 * theirs:>13.2f}%")
    with open(os.path.join(work, "results.json"), "w", encoding="utf-8") as f:
        json.dump({"samples": rows, "cerOcrTag": ours, "cerTesseractCli": theirs}, f, indent=1)
    print(f"files and results.json in {work}")
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
