package app.ovra.engine.analysis;

import java.nio.file.Path;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDPage;

/**
 * Writes a long tagged document for the analysis benchmarks (not a test).
 *
 * <p>"full" (the default): per page a heading, a few paragraphs, a small table, a figure and an untagged page
 * number, 23 structure elements with many failed checks. "light": per page a section with a heading, eleven
 * paragraphs and a described figure (14 elements), a document language and the page number as an artifact, so
 * few checks fail; the size of what the structure inspection and the validator hold then dominates. "dense": the
 * light page with 996 short paragraphs in small type, a thousand structure elements a page, for the size of the
 * analysis record the core receives.
 * Usage: BenchDocument output.pdf pages [full|light|dense]
 */
public final class BenchDocument {
    private BenchDocument() {}

    private record Layout(int paragraphs, boolean table, String figureAlt, boolean pageNumberArtifact) {}

    private static final Layout FULL = new Layout(8, true, null, false);
    private static final Layout LIGHT = new Layout(11, false, "Chart of the chapter's figures", true);
    private static final Layout DENSE = new Layout(996, false, "Chart of the chapter's figures", true);

    public static void main(String[] args) throws Exception {
        Path out = Path.of(args[0]);
        int pages = Integer.parseInt(args[1]);
        String name = args.length > 2 ? args[2] : "full";
        Layout layout = "light".equals(name) ? LIGHT : "dense".equals(name) ? DENSE : FULL;
        try (Fixtures f = new Fixtures()) {
            if (layout.pageNumberArtifact) {
                f.doc.getDocumentCatalog().setLanguage("en");
            }
            COSDictionary document = null;
            for (int p = 1; p <= pages; p++) {
                StringBuilder c = new StringBuilder();
                int mcid = 0;
                c.append("BT /F1 18 Tf 72 740 Td /H1 <</MCID ").append(mcid++).append(">> BDC (Chapter ").append(p)
                        .append(") Tj EMC ET\n");
                for (int i = 0; i < layout.paragraphs; i++) {
                    if (layout.paragraphs > 17) {
                        // Six columns of 166 lines in 4-point type.
                        c.append("BT /F1 4 Tf ").append(36 + (i / 166) * 92).append(' ').append(720 - (i % 166) * 4)
                                .append(" Td /P <</MCID ").append(mcid++).append(">> BDC (Paragraph ").append(i)
                                .append(" of the page.) Tj EMC ET\n");
                        continue;
                    }
                    c.append("BT /F1 11 Tf 72 ").append(700 - i * 40).append(" Td /P <</MCID ").append(mcid++)
                            .append(">> BDC (Paragraph ").append(i)
                            .append(" of the page, long enough to look like a line of body text.) Tj EMC ET\n");
                }
                if (layout.table) {
                    for (int r = 0; r < 3; r++) {
                        for (int col = 0; col < 3; col++) {
                            c.append("BT /F1 10 Tf ").append(72 + col * 120).append(' ').append(360 - r * 20)
                                    .append(" Td /TD <</MCID ").append(mcid++).append(">> BDC (Cell ").append(r)
                                    .append(col).append(") Tj EMC ET\n");
                        }
                    }
                }
                c.append("/Figure <</MCID ").append(mcid++).append(">> BDC q 120 0 0 90 72 180 cm /Im1 Do Q EMC\n");
                String number = "BT /F1 9 Tf 300 30 Td (" + p + ") Tj ET";
                c.append(layout.pageNumberArtifact ? "/Artifact BMC " + number + " EMC\n" : number + "\n");
                PDPage page = f.page(c.toString());
                if (document == null) {
                    document = f.elem("Document", f.root(), page);
                }
                COSDictionary sect = f.elem("Sect", document, page);
                int m = 0;
                f.elem("H1", sect, page, m++);
                for (int i = 0; i < layout.paragraphs; i++) {
                    f.elem("P", sect, page, m++);
                }
                if (layout.table) {
                    COSDictionary table = f.elem("Table", sect, page);
                    for (int r = 0; r < 3; r++) {
                        COSDictionary tr = f.elem("TR", table, page);
                        for (int col = 0; col < 3; col++) {
                            f.elem(r == 0 ? "TH" : "TD", tr, page, m++);
                        }
                    }
                }
                COSDictionary figure = f.elem("Figure", sect, page, m++);
                if (layout.figureAlt != null) {
                    figure.setString(COSName.ALT, layout.figureAlt);
                }
            }
            f.doc.save(out.toFile());
        }
    }
}
