#!/usr/bin/env python3
"""Character error rate of the text layer that "ocrTag" writes, against Tesseract's own command line.

For each scanned sample of ScanSet.java (text typeset at 200 dpi, skewed, noisy, JPEG-compressed, in an
image-only PDF), the page is rendered and recognised the way the OCR job does it (bench driver ocr_pages:
renderer at 1800 pixels, the Tesseract bridge, the reading-order sort), the engine's "ocrTag" writes the
text layer, and PDFBox reads the text back out of the output. `tesseract p1.png out` runs on the same
rendered image. The renderer compares each output with its input as the zero-pixel guard does. Both texts are compared with the typeset text: CER = edit distance / length of the truth,
after Unicode NFKC and collapsing every run of white space to one space.

Usage: bench/ocr/ocr_cer.py [--build build] [--jar engine/target/ovra-engine-all.jar] [--work DIR]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from engine_analyze_driver import Worker  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def normalise(text):
    return " ".join(unicodedata.normalize("NFKC", text).split())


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


def cer(hyp, ref):
    ref = normalise(ref)
    return edit_distance(normalise(hyp), ref) / max(1, len(ref))


def main():
    root = os.path.abspath(os.path.join(HERE, "..", ".."))
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(root, "build"))
    ap.add_argument("--jar", default=os.path.join(root, "engine", "target", "ovra-engine-all.jar"))
    ap.add_argument("--work", default=None, help="keep the files here instead of a temporary folder")
    args = ap.parse_args()
    driver = os.path.join(args.build, "bin", "ocr_pages")
    if not os.path.exists(driver):
        driver = os.path.join(args.build, "bench", "ocr_pages")
    java = os.environ.get("OVRA_JAVA_BIN", "java")
    work = args.work or tempfile.mkdtemp(prefix="ovra-ocr-cer-")
    os.makedirs(work, exist_ok=True)
    scanset = os.path.join(HERE, "ScanSet.java")
    subprocess.run([java, "-cp", args.jar, scanset, "make", work], check=True)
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
            pages = json.loads(subprocess.run([driver, pdf, img_dir], check=True, capture_output=True).stdout)
            t_recognise = time.monotonic() - t0

            out_pdf = os.path.join(work, name + "-ocr.pdf")
            t0 = time.monotonic()
            reply = worker.call("ocrTag", {"flavour": "ua1", "inputPath": pdf, "language": "en-US",
                                           "outputPath": out_pdf, "pages": pages, "rebuildAll": True})
            t_tag = time.monotonic() - t0
            if not reply.get("ok"):
                raise RuntimeError(f"{name}: ocrTag failed: {reply.get('error')}")
            diff = json.loads(subprocess.run([driver, "--diff", pdf, out_pdf], check=True,
                                             capture_output=True).stdout)
            layer = subprocess.run([java, "-cp", args.jar, scanset, "text", out_pdf], check=True,
                                   capture_output=True).stdout.decode("utf-8")

            base = os.path.join(img_dir, "tesseract")
            t0 = time.monotonic()
            subprocess.run(["tesseract", os.path.join(img_dir, "p1.png"), base], check=True,
                           capture_output=True, env=dict(os.environ, OMP_THREAD_LIMIT="1"))
            t_cli = time.monotonic() - t0
            cli = open(base + ".txt", encoding="utf-8").read()

            rows.append({"sample": name, "chars": len(normalise(truth)),
                         "cerOcrTag": cer(layer, truth), "cerTesseractCli": cer(cli, truth),
                         "lines": sum(len(p["lines"]) for p in pages),
                         "recogniseSeconds": t_recognise, "ocrTagSeconds": t_tag, "tesseractCliSeconds": t_cli,
                         "compliant": reply["result"].get("compliant"),
                         "changedPixels": diff["totalChangedPixels"]})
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
