// Writes the PDFs the end-to-end steps open: a plain, untagged multi-page PDF for tests and benchmarks that need a
// long document (each page carries a heading and a few lines of text, so every render and thumbnail has real
// content to draw), a small tagged one, and scans.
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
  writeObjects(path, version, objects);
}

/** Writes `objects` (bodies by object number, from 1; number 1 the catalog) as a PDF file of Latin-1 text. */
function writeObjects(path, version, objects) {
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
 * Writes a one-page tagged PDF: a Document of an H1 (`heading`) and one P per line of `lines`, each its own marked
 * content, in Latin-1 characters. It declares no language, title or PDF/UA part: what Auto-Fix repairs.
 */
export function writeTaggedPdf(path, heading, lines) {
  const texts = [heading, ...lines];
  const escape = (text) => text.replace(/[\\()]/g, (c) => `\\${c}`);
  const stream = texts
    .map((text, i) => {
      const [tag, size, y] = i === 0 ? ['H1', 20, 720] : ['P', 11, 690 - i * 16];
      return `/${tag} <</MCID ${i}>> BDC BT /F1 ${size} Tf 72 ${y} Td (${escape(text)}) Tj ET EMC`;
    })
    .join('\n');
  const firstElement = 8;
  const elements = texts.map((_, i) => `${firstElement + i} 0 R`).join(' ');
  const objects = [];
  objects[1] = '<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /StructTreeRoot 6 0 R >>';
  objects[2] = '<< /Type /Pages /Kids [3 0 R] /Count 1 >>';
  objects[3] =
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> ' +
    '/Contents 4 0 R /StructParents 0 /Tabs /S >>';
  objects[4] = `<< /Length ${Buffer.byteLength(stream, 'latin1')} >>\nstream\n${stream}\nendstream`;
  objects[5] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>';
  objects[6] = `<< /Type /StructTreeRoot /K 7 0 R /ParentTree << /Nums [0 [${elements}]] >> /ParentTreeNextKey 1 >>`;
  objects[7] = `<< /Type /StructElem /S /Document /P 6 0 R /K [${elements}] >>`;
  texts.forEach((_, i) => {
    objects[firstElement + i] = `<< /Type /StructElem /S /${i === 0 ? 'H1' : 'P'} /P 7 0 R /Pg 3 0 R /K ${i} >>`;
  });
  writeObjects(path, '1.7', objects);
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

/**
 * A page of text as a scanner gives it: RGB pixels at 150 dots per inch, drawn by the browser of `context` on a
 * canvas of a blank page; for writeImagePdf.
 */
export async function scannedText(
  context,
  title = 'Quarterly Water Quality Report',
  lines = Array.from({ length: 14 }, (_, i) => `Sample ${i + 1} was taken at the northern inlet and tested.`),
) {
  const sheet = await context.newPage();
  try {
    const { width, height, pixels } = await sheet.evaluate(
      ({ title, lines }) => {
        const canvas = document.createElement('canvas');
        canvas.width = 1275;
        canvas.height = 1650;
        const g = canvas.getContext('2d');
        g.fillStyle = '#fff';
        g.fillRect(0, 0, canvas.width, canvas.height);
        g.fillStyle = '#000';
        g.font = 'bold 44px sans-serif';
        g.fillText(title, 150, 220);
        g.font = '30px serif';
        lines.forEach((line, i) => g.fillText(line, 150, 320 + i * 60));
        const rgba = g.getImageData(0, 0, canvas.width, canvas.height).data;
        const rgb = new Uint8Array((rgba.length / 4) * 3);
        for (let p = 0, q = 0; p < rgba.length; p += 4) {
          rgb[q++] = rgba[p];
          rgb[q++] = rgba[p + 1];
          rgb[q++] = rgba[p + 2];
        }
        let text = '';
        for (let i = 0; i < rgb.length; i += 0x8000) text += String.fromCharCode(...rgb.subarray(i, i + 0x8000));
        return { width: canvas.width, height: canvas.height, pixels: btoa(text) };
      },
      { title, lines },
    );
    return { width, height, rgb: Buffer.from(pixels, 'base64') };
  } finally {
    await sheet.close();
  }
}
