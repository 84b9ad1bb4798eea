package app.ovra.engine.analysis;

import java.nio.file.Path;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.pdmodel.PDPage;

/**
 * Writes a long tagged document for the analysis benchmark (not a test): per page a heading, a
 * few paragraphs, a small table, a figure and an untagged page number.
 * Usage: BenchDocument output.pdf pages
 */
public final class BenchDocument {
    private BenchDocument() {}

    public static void main(String[] args) throws Exception {
        Path out = Path.of(args[0]);
        int pages = Integer.parseInt(args[1]);
        try (Fixtures f = new Fixtures()) {
            COSDictionary document = null;
            for (int p = 1; p <= pages; p++) {
                StringBuilder c = new StringBuilder();
                int mcid = 0;
                c.append("BT /F1 18 Tf 72 740 Td /H1 <</MCID ").append(mcid++).append(">> BDC (Chapter ").append(p)
                        .append(") Tj EMC ET\n");
                for (int i = 0; i < 8; i++) {
                    c.append("BT /F1 11 Tf 72 ").append(700 - i * 40).append(" Td /P <</MCID ").append(mcid++)
                            .append(">> BDC (Paragraph ").append(i)
                            .append(" of the page, long enough to look like a line of body text.) Tj EMC ET\n");
                }
                for (int r = 0; r < 3; r++) {
                    for (int col = 0; col < 3; col++) {
                        c.append("BT /F1 10 Tf ").append(72 + col * 120).append(' ').append(360 - r * 20)
                                .append(" Td /TD <</MCID ").append(mcid++).append(">> BDC (Cell ").append(r).append(col)
                                .append(") Tj EMC ET\n");
                    }
                }
                c.append("/Figure <</MCID ").append(mcid++).append(">> BDC q 120 0 0 90 72 180 cm /Im1 Do Q EMC\n");
                c.append("BT /F1 9 Tf 300 30 Td (").append(p).append(") Tj ET\n");
                PDPage page = f.page(c.toString());
                if (document == null) {
                    document = f.elem("Document", f.root(), page);
                }
                COSDictionary sect = f.elem("Sect", document, page);
                int m = 0;
                f.elem("H1", sect, page, m++);
                for (int i = 0; i < 8; i++) {
                    f.elem("P", sect, page, m++);
                }
                COSDictionary table = f.elem("Table", sect, page);
                for (int r = 0; r < 3; r++) {
                    COSDictionary tr = f.elem("TR", table, page);
                    for (int col = 0; col < 3; col++) {
                        f.elem(r == 0 ? "TH" : "TD", tr, page, m++);
                    }
                }
                f.elem("Figure", sect, page, m++);
            }
            f.doc.save(out.toFile());
        }
    }
}
