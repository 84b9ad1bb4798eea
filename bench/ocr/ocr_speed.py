"""Whole-process time of Ovra's open -> OCR and tag -> export against ocrmypdf on the same 30-page scan.

The scan is made from real text: pages of a PDF manual that Debian installs (the Nettle manual by default)
rendered at 300 dpi in grey by pdftoppm and put into an image-only PDF by img2pdf. Ovra's side is
`ocr_job_bench --file` (the application's own commands: open_document, run_offline_ocr_and_tag with no
language, export_pdf, the engine worker started and stopped inside the run); the yardstick is
`ocrmypdf -l eng` with its default parallelism. The two run in turn, and the ratio is taken pair by pair.

Also counted on Ovra's output: CJK characters in its text layer (pdftotext) and CJK fonts embedded (pdffonts),
both of which an English scan should have none of.

Needs: ninja -C build ocr_job_bench; apt install ocrmypdf (it brings img2pdf; for this bench only).

    python3 bench/ocr/ocr_speed.py [--pages 30] [--runs 3] [--source PDF] [--first 5] [--work DIR]
"""
import argparse
import gzip
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
DEFAULT_SOURCE = "/usr/share/doc/nettle-dev/nettle.pdf.gz"
# img2pdf is a module of the system's Python (the ocrmypdf package's), whichever Python runs this.
SYSTEM_PYTHON = "/usr/bin/python3"


def is_cjk(ch):
    cp = ord(ch)
    return (0x3000 <= cp <= 0x30FF or 0x3400 <= cp <= 0x4DBF or 0x4E00 <= cp <= 0x9FFF or 0xAC00 <= cp <= 0xD7AF
            or 0xF900 <= cp <= 0xFAFF or 0xFF00 <= cp <= 0xFFEF)


def make_scan(source, first, pages, work):
    """The image-only scan of `pages` pages from `first` on; returns its path."""
    pdf = source
    if source.endswith(".gz"):
        pdf = os.path.join(work, "source.pdf")
        with gzip.open(source) as src, open(pdf, "wb") as dst:
            shutil.copyfileobj(src, dst)
    images = os.path.join(work, "pages")
    os.makedirs(images, exist_ok=True)
    subprocess.run(["pdftoppm", "-r", "300", "-gray", "-f", str(first), "-l", str(first + pages - 1), "-png", pdf,
                    os.path.join(images, "p")], check=True)
    files = sorted(os.path.join(images, f) for f in os.listdir(images) if f.endswith(".png"))
    if len(files) != pages:
        sys.exit(f"{source} gave {len(files)} pages from page {first}, not {pages}")
    scan = os.path.join(work, f"scan-{pages}.pdf")
    subprocess.run([SYSTEM_PYTHON, "-m", "img2pdf", "--output", scan] + files, check=True)
    return scan


def timed(cmd, env=None):
    t0 = time.monotonic()
    done = subprocess.run(cmd, capture_output=True, env=env)
    took = time.monotonic() - t0
    if done.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed ({done.returncode}):\n{done.stderr.decode(errors='replace')}")
    return took, done.stdout.decode(errors="replace")


def cjk_in_output(pdf):
    text = subprocess.run(["pdftotext", "-enc", "UTF-8", pdf, "-"], check=True, capture_output=True).stdout
    chars = sum(1 for ch in text.decode("utf-8", errors="replace") if is_cjk(ch))
    fonts = subprocess.run(["pdffonts", pdf], check=True, capture_output=True).stdout.decode(errors="replace")
    cjk_fonts = [line.split()[0] for line in fonts.splitlines()[2:]
                 if any(k in line for k in ("Droid", "WenQuanYi", "Nanum", "UnDotum", "Gulim", "CJK"))]
    return chars, cjk_fonts


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--driver", default=None, help="the ocr_job_bench binary (default: BUILD/bin/ocr_job_bench)")
    ap.add_argument("--source", default=DEFAULT_SOURCE)
    ap.add_argument("--first", type=int, default=5, help="first page of the source to scan")
    ap.add_argument("--pages", type=int, default=30)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--work", default=None, help="keep the files here instead of a temporary folder")
    args = ap.parse_args()
    driver = args.driver or os.path.join(args.build, "bin", "ocr_job_bench")
    work = args.work or tempfile.mkdtemp(prefix="ovra-ocr-speed-")
    os.makedirs(work, exist_ok=True)
    scan = os.path.join(work, f"scan-{args.pages}.pdf")
    if not os.path.exists(scan):
        scan = make_scan(args.source, args.first, args.pages, work)

    ovra_out = os.path.join(work, "ovra.pdf")
    ref_out = os.path.join(work, "ocrmypdf.pdf")
    ovra_cmd = [driver, "--file", scan, ovra_out]
    ref_cmd = ["ocrmypdf", "-l", "eng", scan, ref_out]
    ours, theirs, ratios = [], [], []
    reply = ""
    for run in range(args.runs + 1):  # the first pair warms the caches and is not counted
        a, reply = timed(ovra_cmd)
        b, _ = timed(ref_cmd)
        if run == 0:
            continue
        ours.append(a)
        theirs.append(b)
        ratios.append(a / b)
        print(f"run {run}: ovra {a:.2f} s, ocrmypdf {b:.2f} s, ratio {a / b:.2f}", flush=True)
    chars, fonts = cjk_in_output(ovra_out)
    print(f"ovra reply: {reply.strip()}")
    print(f"median: ovra {statistics.median(ours):.2f} s, ocrmypdf -l eng {statistics.median(theirs):.2f} s, "
          f"ratio {statistics.median(ratios):.2f} ({args.pages} pages, {os.cpu_count()} cores)")
    print(f"CJK characters in ovra's text layer: {chars}; CJK fonts embedded: {fonts or 'none'}")
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
