#!/usr/bin/env python3
"""Structure of the tags "ocrTag" writes on scans of tagged prints, scored against the prints' own tags.

Each print is a LibreOffice export with LibreOffice's tags as the truth (NAME-truth.pdf) and the same document
exported untagged (NAME-input.pdf): the table bench's documents (bench/autotag/tables/make_docs.py: headings,
paragraphs, borderless and ruled tables, one and two columns) and the auto-tag bench's printed/*.html (nested
bulleted and numbered lists). Every page of the input is rendered at 200 dpi in grey and wrapped as an image-only
PDF, recognised the way the OCR job does it (ocr_pages) and tagged by "ocrTag"; OcrStructureBench.java then scores
headings, levels, list items, paragraphs and tables with the auto-tag benches' own scoring.

Usage: bench/ocr/ocr_structure.py [--build build] [--jar engine/target/ovra-engine-all.jar] [--work DIR]
(after `ninja -C build ocr_pages`; needs soffice and pdftoppm). --jar picks the engine that tags, so a base build's
jar gives the "before" figures; the scoring always uses this tree's classes.
"""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile

from ocr_bench import HERE, JAVA, ROOT, SCANSET, Worker, arguments, driver, ocr_tag

sys.path.insert(0, os.path.join(ROOT, "bench", "autotag", "tables"))
import make_docs  # noqa: E402


def prints(work):
    """The prints to scan: NAME -> (input, truth), made once into work."""
    if not os.path.exists(os.path.join(work, "borderless-input.pdf")):
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "autotag", "tables", "make_docs.py"), work],
                       check=True, capture_output=True)
    for src in sorted(glob.glob(os.path.join(ROOT, "bench", "autotag", "printed", "*.html"))):
        name = os.path.splitext(os.path.basename(src))[0]
        if not os.path.exists(os.path.join(work, name + "-truth.pdf")):
            for tagged in (False, True):
                make_docs.export(src, work, name, tagged)
    names = sorted(f[:-len("-truth.pdf")] for f in os.listdir(work) if f.endswith("-truth.pdf"))
    return {n: (os.path.join(work, n + "-input.pdf"), os.path.join(work, n + "-truth.pdf")) for n in names}


def scan(pdf, out_pdf, img_dir):
    """Every page of pdf at 200 dpi in grey, as an image-only PDF."""
    os.makedirs(img_dir, exist_ok=True)
    subprocess.run(["pdftoppm", "-r", "200", "-gray", "-png", pdf, os.path.join(img_dir, "page")], check=True)
    pngs = sorted(glob.glob(os.path.join(img_dir, "page-*.png")))
    subprocess.run([JAVA, "-cp", os.path.join(ROOT, "engine", "target", "ovra-engine-all.jar"), SCANSET, "wrap"]
                   + pngs + [out_pdf], check=True)


def scorer(work):
    """Compiles the scoring program with the auto-tag benches it reuses; returns the java command to run it."""
    engine = os.path.join(ROOT, "engine")
    subprocess.run(["mvn", "-q", "-B", "-o", "test-compile", "dependency:build-classpath",
                    "-Dmdep.outputFile=target/bench-classpath.txt"], cwd=engine, check=True)
    cp = ":".join([os.path.join(engine, "target", "classes"), os.path.join(engine, "target", "test-classes"),
                   open(os.path.join(engine, "target", "bench-classpath.txt")).read().strip()])
    classes = os.path.join(work, "classes")
    os.makedirs(classes, exist_ok=True)
    subprocess.run(["javac", "-d", classes, "-cp", cp, os.path.join(ROOT, "bench", "autotag", "AutotagBench.java"),
                    os.path.join(ROOT, "bench", "autotag", "tables", "TablesBench.java"),
                    os.path.join(HERE, "OcrStructureBench.java")], check=True)
    return [JAVA, "-cp", classes + ":" + cp, "OcrStructureBench"]


def main():
    ap = arguments("Structure of ocrTag's tags on scans of tagged prints")
    ap.add_argument("--work", default=None, help="keep the files here instead of a temporary folder")
    args = ap.parse_args()
    ocr_pages = driver(args)
    work = args.work or tempfile.mkdtemp(prefix="ovra-ocr-structure-")
    os.makedirs(work, exist_ok=True)
    docs = prints(work)
    worker = Worker(args.jar)
    triples = []
    try:
        for name, (pdf, truth) in docs.items():
            scanned = os.path.join(work, "scanned-" + name + ".pdf")
            scan(pdf, scanned, os.path.join(work, "img-" + name))
            pages = json.loads(subprocess.run([ocr_pages, scanned, os.path.join(work, "ocr-" + name)], check=True,
                                              capture_output=True).stdout)
            out = os.path.join(work, "ocr-" + name + ".pdf")
            result, _, changed = ocr_tag(worker, ocr_pages, scanned, out, pages)
            print(f"{name}: {len(pages)} pages, changed pixels {changed}, "
                  f"PDF/UA-1 {'yes' if result.get('compliant') else 'no'}")
            triples += [name, truth, out]
    finally:
        worker.proc.stdin.close()
        worker.proc.wait()
    subprocess.run(scorer(work) + triples, check=True)
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
