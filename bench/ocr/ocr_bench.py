"""What the OCR benches share: the tools' locations and one "ocrTag" call checked as the zero-pixel guard checks it."""
import argparse
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(HERE, ".."))
from engine_analyze_driver import Worker  # noqa: E402,F401  (re-exported for the benches)

JAVA = os.environ.get("OVRA_JAVA_BIN", "java")
SCANSET = os.path.join(HERE, "ScanSet.java")


def arguments(description):
    """A parser with --build and --jar; after parsing, args.driver is the ocr_pages binary."""
    ap = argparse.ArgumentParser(description=description)
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--jar", default=os.path.join(ROOT, "engine", "target", "ovra-engine-all.jar"))
    return ap


def driver(args):
    return os.path.join(args.build, "bin", "ocr_pages")


def ocr_tag(worker, driver_path, pdf, out, pages):
    """Runs "ocrTag" on pdf with the recognised pages; returns (result, seconds, changed pixels by the renderer)."""
    t0 = time.monotonic()
    reply = worker.call("ocrTag", {"flavour": "ua1", "inputPath": pdf, "language": "en-US",
                                   "outputPath": out, "pages": pages, "rebuildAll": True})
    took = time.monotonic() - t0
    if not reply.get("ok"):
        raise RuntimeError(f"{pdf}: ocrTag failed: {reply.get('error')}")
    diff = json.loads(subprocess.run([driver_path, "--diff", pdf, out], check=True, capture_output=True).stdout)
    return reply["result"], took, diff["totalChangedPixels"]
