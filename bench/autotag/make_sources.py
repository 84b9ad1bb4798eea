#!/usr/bin/env python3
"""Writes the bench's source documents (sources/*.txt) in the markup that LayoutDocs lays out.

The documents are built from a fixed vocabulary with a seeded generator, so the sources are the same on every
run; they are committed, and this script only needs running again when the set of documents changes.
"""
import random
from pathlib import Path

WORDS = ("accessibility document structure reader heading paragraph table figure caption list content "
         "review quality measure result process system user interface standard requirement evaluation "
         "information organisation development internationalisation performance availability reliability "
         "maintenance responsibility communication implementation configuration documentation").split()
SHORT = "the a of to and in for with on by is are was as that this from at be can".split()


def sentence(rng, n=None):
    n = n or rng.randint(8, 18)
    words = [rng.choice(WORDS) if rng.random() < 0.45 else rng.choice(SHORT) for _ in range(n)]
    return " ".join(words).capitalize() + "."


def para(rng, sentences=None):
    text = " ".join(sentence(rng) for _ in range(sentences or rng.randint(2, 5)))
    words = text.split(" ")
    roll = rng.random()
    if roll < 0.2:
        # A lead-in set bold ("Note: ...").
        words[0] = "**" + words[0]
        words[1] = words[1] + "**"
    elif roll < 0.45 and len(words) > 12:
        # A phrase set bold inside the paragraph.
        k = rng.randint(3, len(words) - 8)
        words[k] = "**" + words[k]
        words[k + rng.randint(1, 5)] += "**"
    return " ".join(words)


def title(rng, words=3):
    return " ".join(rng.choice(WORDS) for _ in range(words)).capitalize()


def list_block(rng, numbered=False, nested=True):
    out = []
    for i in range(rng.randint(3, 5)):
        label = f"{i + 1}." if numbered else "-"
        out.append(f"{label} {sentence(rng, rng.randint(4, 30))}")
        if nested and i == 1:
            for k in range(2):
                sub = f"{'ab'[k]})" if numbered else "-"
                out.append(f"  {sub} {sentence(rng, rng.randint(3, 8))}")
    return "\n".join(out)


def table(rng, rows=4, cols=3, long_cells=False):
    head = "| " + " | ".join(rng.choice(WORDS).capitalize() for _ in range(cols)) + " |"

    def cell(c):
        if c == 0:
            return sentence(rng, rng.randint(3, 7))[:-1] if long_cells else rng.choice(WORDS)
        return str(rng.randint(1, 999))
    body = ["| " + " | ".join(cell(c) for c in range(cols)) + " |" for _ in range(rows - 1)]
    return "\n".join([head] + body)


def single(rng, sections):
    parts = [f"# {title(rng)}", para(rng)]
    for s in range(sections):
        parts += [f"## {title(rng)}", para(rng), para(rng)]
        kind = s % 4
        if kind == 0:
            parts.append(list_block(rng))
        elif kind == 1:
            parts.append(table(rng, rows=rng.randint(3, 5), cols=rng.randint(2, 4), long_cells=rng.random() < 0.5))
        elif kind == 2:
            parts.append(f"![{sentence(rng, 5)[:-1]}]" if rng.random() < 0.7 else "![]")
        else:
            parts.append(list_block(rng, numbered=True))
        parts += [f"### {title(rng, 2)}", para(rng)]
    return "\n\n".join(parts) + "\n"


def two_column(rng, sections):
    parts = [f"# {title(rng)}", para(rng)]
    for _ in range(sections):
        parts += [f"## {title(rng)}", para(rng, 2), "::: columns"]
        parts += [para(rng, 4) for _ in range(3)]
        parts.append(":::")
        parts.append(para(rng, 2))
    return "\n\n".join(parts) + "\n"


# How each document is drawn (see LayoutDocs): the variations different producers show.
SINGLE_OPTIONS = ["", "justified", "indent", "numbered smallh3", "borderless", "tablecaption centerfooter",
                  "serif justified indent", "scramble", "justified numbered tablecaption", "borderless smallh3 serif"]
COLUMN_OPTIONS = ["", "rightfirst", "justified", "indent centerfooter"]


def main():
    out = Path(__file__).parent / "sources"
    out.mkdir(exist_ok=True)
    for old in out.glob("*.txt"):
        old.unlink()
    docs = {}
    for i, opts in enumerate(SINGLE_OPTIONS):
        rng = random.Random(1000 + i)
        docs[f"single-{i + 1:02d}"] = (f"% {opts}\n" if opts else "") + single(rng, 2 + i % 4)
    for i, opts in enumerate(COLUMN_OPTIONS):
        rng = random.Random(2000 + i)
        docs[f"columns-{i + 1:02d}"] = (f"% {opts}\n" if opts else "") + two_column(rng, 2 + i % 3)
    # One long document, for the time per page of a document of report length.
    docs["long-01"] = "% justified tablecaption\n" + single(random.Random(3000), 60)
    for name, text in docs.items():
        (out / f"{name}.txt").write_text(text)


if __name__ == "__main__":
    main()
