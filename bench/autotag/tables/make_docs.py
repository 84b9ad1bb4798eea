#!/usr/bin/env python3
"""Writes the table bench's source documents (HTML and flat ODF text), then has LibreOffice export each twice:
untagged (the tagger's input) and tagged (its tags are the truth), and makes a scan of every input's first page
(200 dpi grey, wrapped as an image-only PDF) with its text beside it for bench/ocr/ocr_cer.py --scans.
Usage: make_docs.py OUT_DIR"""
import html
import os
import subprocess
import sys
import tempfile

PLATFORMS = [
    ("Operating System", "Version", "Architecture", "Status", "Notes"),
    ("Debian", "12", "x86-64", "Supported", "Default build"),
    ("Debian", "12", "arm64", "Supported", ""),
    ("Ubuntu", "22.04", "x86-64", "Supported", "LTS release"),
    ("Ubuntu", "24.04", "x86-64", "Supported", "LTS release"),
    ("Fedora", "40", "x86-64", "Testing", "Nightly only"),
    ("Fedora", "40", "arm64", "Testing", ""),
    ("openSUSE", "15.6", "x86-64", "Supported", "Leap"),
    ("Arch Linux", "rolling", "x86-64", "Community", "Maintained by users"),
    ("Alpine", "3.20", "x86-64", "Planned", ""),
    ("Windows", "11", "x86-64", "Supported", "Installer"),
    ("Windows", "10", "x86-64", "Supported", "Until 2025"),
    ("Windows", "11", "arm64", "Testing", ""),
    ("macOS", "14", "arm64", "Supported", "Signed"),
    ("macOS", "13", "x86-64", "Supported", "Signed"),
    ("FreeBSD", "14", "x86-64", "Community", ""),
    ("NetBSD", "10", "x86-64", "Planned", "No owner"),
    ("Solaris", "11.4", "sparc", "Retired", "Last release 2.1"),
    ("ChromeOS", "120", "x86-64", "Planned", ""),
]

SCHEDULE = [
    ("Component", "Owner", "Notes"),
    ("Parser", "Alice Moreau", "Done"),
    ("Renderer", "Bruno Keller", "Waits for the new font cache, which in turn needs the glyph atlas rework to land"),
    ("Checker", "Chen Wei", ""),
    ("Installer", "Dana Novak", "Signed builds"),
    ("Help pages", "Emil Berg", "Draft"),
    ("Translations", "Fatima Zahra", "Nine languages"),
    ("Release notes", "Gustav Lind", "Review"),
    ("Website", "Hana Sato", "Live"),
]

PRICES = [
    ("Plan", "Price"),
    ("Basic", "4 EUR"),
    ("Team", "12 EUR"),
    ("School", "free"),
    ("Office", "30 EUR"),
    ("Library", ""),
    ("Enterprise", "on request"),
]

LOREM = ("The project keeps its documents in a plain format so that every member can read them with the tools "
         "at hand. Each section below was written by the person who owns that part of the work, and the tables "
         "list who does what and where the program runs.")
LEFT = ("Readers of this report will find the figures of the last quarter in the column on the right. The numbers "
        "were collected by the office in the first week of the month and checked twice before they were printed. "
        "Where a value is missing the office had no answer in time, and the cell is left empty on purpose so that "
        "nobody reads a zero where there is no figure at all. The plans differ in the number of seats and in the "
        "support that comes with them; the school plan is free for public schools.")


def rows_html(rows):
    out = []
    for i, r in enumerate(rows):
        tag = "th" if i == 0 else "td"
        out.append("<tr>" + "".join(f"<{tag}>{html.escape(c)}</{tag}>" for c in r) + "</tr>")
    return "\n".join(out)


def html_doc(title, border):
    b = ' border="1" cellpadding="4" cellspacing="0"' if border else ' border="0" cellpadding="3" cellspacing="0"'
    return f"""<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>{title}</title>
<style>body {{ font-family: 'Liberation Sans'; font-size: 11pt; }} th {{ text-align: left; }}</style></head><body>
<h1>{title}</h1>
<p>{LOREM}</p>
<h2>Release schedule</h2>
<p>The schedule for the spring release, by component.</p>
<table{b} width="100%">
{rows_html(SCHEDULE)}
</table>
<p>Owners update their row when the state of their work changes.</p>
<h2>Supported platforms</h2>
<table{b} width="100%">
{rows_html(PLATFORMS)}
</table>
<p>Platforms marked planned have no builds yet.</p>
</body></html>
"""


def fodt_doc(border, table_right):
    """Two columns; a heading, a paragraph and a table in one column, running text in the other."""
    border_attr = 'fo:border="0.5pt solid #000000"' if border else 'fo:border="none"'
    def cell(t, head):
        style = "Bold" if head else "Standard"
        return (f'<table:table-cell table:style-name="C" office:value-type="string">'
                f'<text:p text:style-name="{style}">{html.escape(t)}</text:p></table:table-cell>')
    rows = "".join("<table:table-row>" + "".join(cell(c, i == 0) for c in r) + "</table:table-row>"
                   for i, r in enumerate(PRICES))
    table = f"""<table:table table:name="Prices" table:style-name="T">
<table:table-column table:number-columns-repeated="2"/>{rows}</table:table>"""
    text_col = "".join(f'<text:p text:style-name="Standard">{html.escape(p)}</text:p>'
                       for p in (LEFT, LOREM, LEFT))
    table_col = ('<text:h text:style-name="Heading_20_2" text:outline-level="2">Prices</text:h>'
                 '<text:p text:style-name="Standard">Monthly price of each plan.</text:p>' + table +
                 '<text:p text:style-name="Standard">Prices include tax.</text:p>')
    first, second = (text_col, table_col) if table_right else (table_col, text_col)
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:dc="http://purl.org/dc/elements/1.1/" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:meta><dc:title>Quarterly figures</dc:title><dc:language>en-GB</dc:language></office:meta>
<office:styles>
 <style:style style:name="Standard" style:family="paragraph"><style:paragraph-properties fo:margin-bottom="6pt"/>
  <style:text-properties style:font-name="Liberation Sans" fo:font-family="Liberation Sans" fo:font-size="10pt" fo:language="en" fo:country="GB"/></style:style>
 <style:style style:name="Bold" style:family="paragraph" style:parent-style-name="Standard"><style:text-properties fo:font-weight="bold"/></style:style>
 <style:style style:name="Heading_20_1" style:display-name="Heading 1" style:family="paragraph" style:default-outline-level="1">
  <style:paragraph-properties fo:margin-bottom="8pt"/><style:text-properties fo:font-family="Liberation Sans" fo:font-size="18pt" fo:font-weight="bold"/></style:style>
 <style:style style:name="Heading_20_2" style:display-name="Heading 2" style:family="paragraph" style:default-outline-level="2">
  <style:paragraph-properties fo:margin-bottom="6pt"/><style:text-properties fo:font-family="Liberation Sans" fo:font-size="14pt" fo:font-weight="bold"/></style:style>
</office:styles>
<office:automatic-styles>
 <style:style style:name="Sect" style:family="section"><style:section-properties>
  <style:columns fo:column-count="2" fo:column-gap="0.6cm"/></style:section-properties></style:style>
 <style:style style:name="T" style:family="table"><style:table-properties style:width="7.5cm" table:align="left"/></style:style>
 <style:style style:name="C" style:family="table-cell"><style:table-cell-properties fo:padding="0.05cm" {border_attr}/></style:style>
</office:automatic-styles>
<office:body><office:text>
<text:h text:style-name="Heading_20_1" text:outline-level="1">Quarterly figures</text:h>
<text:section text:name="Body" text:style-name="Sect">{first}{second}</text:section>
</office:text></office:body></office:document>
"""


PROFILE = os.path.join(tempfile.gettempdir(), f"ovra-bench-lo-{os.getuid()}")


def export(src, out_dir, name, tagged):
    filt = 'pdf:writer_pdf_Export:{"UseTaggedPDF":{"type":"boolean","value":"%s"}}' % ("true" if tagged else "false")
    tmp = os.path.join(out_dir, "tmp-" + ("t" if tagged else "u"))
    os.makedirs(tmp, exist_ok=True)
    args = ["soffice", "--headless", f"-env:UserInstallation=file://{PROFILE}",
            "--convert-to", filt, "--outdir", tmp, src]
    if src.endswith(".html"):
        args[3:3] = ["--infilter=HTML (StarWriter)"]
    subprocess.run(args, check=True, capture_output=True)
    os.replace(os.path.join(tmp, os.path.splitext(os.path.basename(src))[0] + ".pdf"),
               os.path.join(out_dir, name + ("-truth.pdf" if tagged else "-input.pdf")))


def main():
    out = os.path.abspath(sys.argv[1])
    os.makedirs(out, exist_ok=True)
    docs = {
        "borderless.html": html_doc("Project handbook", False),
        "ruled.html": html_doc("Project handbook", True),
        "twocol-right.fodt": fodt_doc(False, True),
        "twocol-left-ruled.fodt": fodt_doc(True, False),
    }
    for fname, text in docs.items():
        src = os.path.join(out, fname)
        with open(src, "w", encoding="utf-8") as f:
            f.write(text)
        name = os.path.splitext(fname)[0]
        export(src, out, name, False)
        export(src, out, name, True)
        scan(out, name)
    print(out)


def scan(out, name):
    """The input's first page rendered at 200 dpi in grey and wrapped as an image-only PDF (scan-NAME.pdf), with
    its text in reading order beside it (scan-NAME.txt) for bench/ocr/ocr_cer.py --scans."""
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.join(here, "..", "..", "..")
    pdf = os.path.join(out, name + "-input.pdf")
    png = os.path.join(out, "scan-" + name)
    subprocess.run(["pdftoppm", "-r", "200", "-gray", "-png", "-singlefile", "-f", "1", "-l", "1", pdf, png], check=True)
    jar = os.path.join(root, "engine", "target", "ovra-engine-all.jar")
    subprocess.run(["java", "-cp", jar, os.path.join(root, "bench", "ocr", "ScanSet.java"), "wrap", png + ".png",
                    png + ".pdf"], check=True)
    subprocess.run(["pdftotext", "-f", "1", "-l", "1", "-enc", "UTF-8", pdf, png + ".txt"], check=True)


if __name__ == "__main__":
    main()
