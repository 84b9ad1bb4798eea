"""Untagged inputs from a tagged PDF printed by another producer (LibreOffice, Chromium).

    real_inputs.py TRUTH.pdf PLAIN.pdf REORDERED.pdf

PLAIN is TRUTH without its structure: no structure tree, no marked-content tags, no /MarkInfo.  REORDERED is
PLAIN with each page's text objects moved behind the other drawing and shuffled (seeded), every one of them
carrying the graphics and text state it was drawn with, so the page renders the same while the content stream
no longer runs in reading order.
"""
import random
import sys

import pikepdf
from pikepdf import Name, Operator

MARKS = {"BDC", "BMC", "EMC", "MP", "DP"}
TEXT_STATE = {"Tc", "Tw", "Tz", "TL", "Tf", "Tr", "Ts"}
COLOUR = {"g", "G", "rg", "RG", "k", "K", "cs", "CS", "sc", "SC", "scn", "SCN"}


def mul(a, b):
    return [a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],
            a[2] * b[0] + a[3] * b[2], a[2] * b[1] + a[3] * b[3],
            a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]]


def strip(pdf):
    root = pdf.Root
    for key in ("/StructTreeRoot", "/MarkInfo", "/ViewerPreferences"):
        if key in root:
            del root[key]
    for page in pdf.pages:
        if "/StructParents" in page.obj:
            del page.obj["/StructParents"]
        for annot in page.obj.get("/Annots", []):
            if "/StructParent" in annot:
                del annot["/StructParent"]
        ops = [(o, op) for o, op in pikepdf.parse_content_stream(page) if str(op) not in MARKS]
        page.obj.Contents = pdf.make_stream(pikepdf.unparse_content_stream(ops))


def reorder(pdf, seed):
    rnd = random.Random(seed)
    for page in pdf.pages:
        ops = pikepdf.parse_content_stream(page)
        state = {"ctm": [1, 0, 0, 1, 0, 0], "fill": [], "stroke": [], "text": {}, "gs": []}
        stack = []
        rest, texts, cur = [], [], None
        for operands, op in ops:
            name = str(op)
            if cur is not None:
                cur.append((operands, op))
                if name in TEXT_STATE:
                    state["text"][name] = (operands, op)
                if name == "ET":
                    texts.append(cur)
                    cur = None
                continue
            if name == "BT":
                prefix = [([], Operator("q")), ([*state["ctm"]], Operator("cm"))]
                prefix += state["gs"] + state["fill"] + state["stroke"] + list(state["text"].values())
                cur = prefix + [(operands, op)]
                continue
            rest.append((operands, op))
            if name == "q":
                stack.append({k: (list(v) if isinstance(v, list) else dict(v)) for k, v in state.items()})
            elif name == "Q" and stack:
                state = stack.pop()
            elif name == "cm":
                state["ctm"] = mul([float(x) for x in operands], state["ctm"])
            elif name in COLOUR:
                key = "fill" if name.islower() else "stroke"
                kept = state[key]
                if name.lower() in ("sc", "scn") and kept and str(kept[0][1]).lower() == "cs":
                    kept = kept[:1]
                else:
                    kept = []
                state[key] = kept + [(operands, op)]
            elif name in TEXT_STATE:
                state["text"][name] = (operands, op)
            elif name == "gs":
                state["gs"] = [(operands, op)]
        # A text object ends with ET; close the q of its prefix.
        for t in texts:
            t.append(([], Operator("Q")))
        rnd.shuffle(texts)
        # Drawing that was under the text stays under it: text goes last, with the page's state reset around it.
        out = [([], Operator("q"))] + rest + [([], Operator("Q"))]
        for t in texts:
            out += t
        page.obj.Contents = pdf.make_stream(pikepdf.unparse_content_stream(out))


def main():
    truth, plain, reordered = sys.argv[1:4]
    with pikepdf.open(truth) as pdf:
        strip(pdf)
        pdf.save(plain)
    with pikepdf.open(plain) as pdf:
        reorder(pdf, seed=7)
        pdf.save(reordered)


if __name__ == "__main__":
    main()
