#!/usr/bin/env python3
"""Seconds per page of the engine's "ocrTag" alone, on image-only documents of growing length.

ScanSet.java writes each document (a small scan image a page) and the recognised lines of its pages; one
engine worker, after one call to warm up, then tags them in turn (validation of the output included, as in
every call), and the
renderer checks each output against its input as the zero-pixel guard does.

Usage: bench/ocr/ocr_tag_scale.py [--build build] [--jar engine/target/ovra-engine-all.jar] [--lines 40]
"""
import json
import os
import subprocess
import tempfile

from ocr_bench import JAVA, SCANSET, Worker, arguments, driver, ocr_tag


def main():
    ap = arguments("seconds per page of ocrTag alone")
    ap.add_argument("--lines", type=int, default=40)
    ap.add_argument("--pages", default="1,10,100")
    args = ap.parse_args()
    ocr_pages = driver(args)
    with tempfile.TemporaryDirectory(prefix="ovra-ocr-scale-") as work:
        worker = Worker(args.jar)
        try:
            # The worker's first call loads the fonts and the validation profile: not part of a page's cost.
            warm = os.path.join(work, "warm.pdf")
            subprocess.run([JAVA, "-cp", args.jar, SCANSET, "many", "1", "5", warm, warm + ".json"], check=True,
                           capture_output=True)
            ocr_tag(worker, ocr_pages, warm, warm + "-ocr.pdf", json.load(open(warm + ".json", encoding="utf-8")))
            print(f"{'pages':>6} {'lines':>7} {'seconds':>8} {'s/page':>7} {'changed px':>10} {'UA-1':>5}")
            for n in [int(x) for x in args.pages.split(",")]:
                pdf = os.path.join(work, f"scan{n}.pdf")
                req = os.path.join(work, f"scan{n}.json")
                out = os.path.join(work, f"scan{n}-ocr.pdf")
                subprocess.run([JAVA, "-cp", args.jar, SCANSET, "many", str(n),
                                str(args.lines), pdf, req], check=True, capture_output=True)
                pages = json.load(open(req, encoding="utf-8"))
                result, took, changed = ocr_tag(worker, ocr_pages, pdf, out, pages)
                print(f"{n:>6} {n * args.lines:>7} {took:>8.2f} {took / n:>7.3f} {changed:>10} "
                      f"{'yes' if result.get('compliant') else 'no':>5}")
        finally:
            worker.proc.stdin.close()
            worker.proc.wait()


if __name__ == "__main__":
    main()
