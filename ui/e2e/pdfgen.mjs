// Writes a plain, untagged multi-page PDF for tests and benchmarks that need a long document. Each page carries a
// heading and a few lines of text, so every render and thumbnail has real content to draw.
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

/**
 * Writes a Letter-size PDF with `pages` pages to `path`. Options: `version`, the header's PDF version ("1.7"), and
 * `pdfUaPart`, a PDF/UA part the XMP metadata claims (none by default).
 */
export function writeTestPdf(path, pages, { version = '1.7', pdfUaPart = null } = {}) {
  const objects = [];
  const kids = [];
  const firstPageObj = 4;
  for (let i = 0; i < pages; i++) kids.push(`${firstPageObj + 2 * i} 0 R`);
  const metaObj = firstPageObj + 2 * pages;
  objects[1] = `<< /Type /Catalog /Pages 2 0 R${pdfUaPart === null ? '' : ` /Metadata ${metaObj} 0 R`} >>`;
  objects[2] = `<< /Type /Pages /Kids [${kids.join(' ')}] /Count ${pages} >>`;
  objects[3] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>';
  for (let i = 0; i < pages; i++) {
    const pageObj = firstPageObj + 2 * i;
    const n = i + 1;
    const lines = [`BT /F1 28 Tf 72 700 Td (Page ${n} of ${pages}) Tj ET`];
    for (let l = 0; l < 12; l++) {
      lines.push(
        `BT /F1 12 Tf 72 ${640 - l * 22} Td (Line ${l + 1} of page ${n}: the quick brown fox jumps over the lazy dog.) Tj ET`,
      );
    }
    lines.push(`0.2 0.4 0.8 RG 4 w 72 ${330} m 540 ${330} l S`);
    const stream = lines.join('\n');
    objects[pageObj] =
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> ` +
      `/Contents ${pageObj + 1} 0 R >>`;
    objects[pageObj + 1] = `<< /Length ${Buffer.byteLength(stream, 'latin1')} >>\nstream\n${stream}\nendstream`;
  }
  if (pdfUaPart !== null) {
    const rev = Number(pdfUaPart) >= 2 ? ' pdfuaid:rev="2024"' : '';
    const xmp =
      '<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>\n<x:xmpmeta xmlns:x="adobe:ns:meta/">' +
      '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">' +
      `<rdf:Description rdf:about="" xmlns:pdfuaid="http://www.aiim.org/pdfua/ns/id/" pdfuaid:part="${pdfUaPart}"${rev}/>` +
      '</rdf:RDF></x:xmpmeta>\n<?xpacket end="w"?>';
    objects[metaObj] =
      `<< /Type /Metadata /Subtype /XML /Length ${Buffer.byteLength(xmp, 'latin1')} >>\nstream\n${xmp}\nendstream`;
  }
  let out = `%PDF-${version}\n%\xe2\xe3\xcf\xd3\n`;
  const offsets = [];
  for (let id = 1; id < objects.length; id++) {
    offsets[id] = Buffer.byteLength(out, 'latin1');
    out += `${id} 0 obj\n${objects[id]}\nendobj\n`;
  }
  const xrefAt = Buffer.byteLength(out, 'latin1');
  out += `xref\n0 ${objects.length}\n0000000000 65535 f \n`;
  for (let id = 1; id < objects.length; id++) out += `${String(offsets[id]).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length} /Root 1 0 R >>\nstartxref\n${xrefAt}\n%%EOF\n`;
  writeFileSync(path, Buffer.from(out, 'latin1'));
}

/**
 * Writes a one-page Letter-size PDF whose page is nothing but an RGB image (`rgb`: width × height × 3 bytes), as a
 * scanner makes it: no text, no tags. `version`: the header's PDF version ("1.7").
 */
export function writeImagePdf(path, { width, height, rgb }, { version = '1.7' } = {}) {
  const content = 'q 612 0 0 792 0 0 cm /Im1 Do Q';
  const image = deflateSync(rgb);
  const parts = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 5 0 R >> >> /Contents 4 0 R >>',
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
  ];
  const chunks = [Buffer.from(`%PDF-${version}\n%\xe2\xe3\xcf\xd3\n`, 'latin1')];
  let size = chunks[0].length;
  const offsets = [];
  const add = (buf) => {
    chunks.push(buf);
    size += buf.length;
  };
  parts.forEach((body, i) => {
    offsets.push(size);
    add(Buffer.from(`${i + 1} 0 obj\n${body}\nendobj\n`, 'latin1'));
  });
  offsets.push(size);
  add(
    Buffer.from(
      `5 0 obj\n<< /Type /XObject /Subtype /Image /Width ${width} /Height ${height} /ColorSpace /DeviceRGB ` +
        `/BitsPerComponent 8 /Filter /FlateDecode /Length ${image.length} >>\nstream\n`,
      'latin1',
    ),
  );
  add(image);
  add(Buffer.from('\nendstream\nendobj\n', 'latin1'));
  const xref = size;
  let tail = `xref\n0 6\n0000000000 65535 f \n`;
  for (const o of offsets) tail += `${String(o).padStart(10, '0')} 00000 n \n`;
  tail += `trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  add(Buffer.from(tail, 'latin1'));
  writeFileSync(path, Buffer.concat(chunks));
}
