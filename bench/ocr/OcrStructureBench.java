import app.ovra.engine.autotag.Trees;
import java.nio.file.Path;
import java.text.Normalizer;
import java.util.List;
import java.util.Locale;

/**
 * Structure of "ocrTag" outputs against the tagged prints that were scanned: headings (F1 by text, and the share of
 * the matched ones at their true level), list items, paragraphs, and tables (agreement on rows and columns, and
 * cells at their true place with their true text), scored by the auto-tag benches' own code (AutotagBench,
 * TablesBench; compiled with this file). Text is matched exactly (after NFKC), so a recognition error in an
 * element's text counts as a miss either way. Usage: OcrStructureBench NAME TRUTH.pdf OUTPUT.pdf [NAME TRUTH.pdf OUTPUT.pdf ...]
 */
public class OcrStructureBench {
    /** An element with its text in NFKC: recognisers write ligatures ("\ufb01") where the print's text has letters. */
    static Trees.Element nfkc(Trees.Element e) {
        return new Trees.Element(e.type(), e.depth(), Normalizer.normalize(e.text(), Normalizer.Form.NFKC), e.alt(),
                e.actualText(), e.scope(), e.objr());
    }

    public static void main(String[] args) throws Exception {
        System.out.println(String.format(Locale.ROOT, "%-22s %9s %8s %8s %9s %8s %8s %8s %7s %7s", "document", "heads t/f",
                "headF1", "levels", "items t/f", "listF1", "paraF1", "tables", "grid", "cells"));
        int[] pooled = new int[10];
        long[] tablesPooled = new long[4];
        for (int a = 0; a + 2 < args.length; a += 3) {
            String name = args[a];
            Path truthPdf = Path.of(args[a + 1]);
            Path out = Path.of(args[a + 2]);
            List<Trees.Element> outEls = Trees.elements(out).stream().map(OcrStructureBench::nfkc).toList();
            AutotagBench.Match m = AutotagBench.match(name, AutotagBench.truthItems(truthPdf), AutotagBench.items(outEls));
            long[] t = TablesBench.compareTables(TablesBench.tables(Trees.elements(truthPdf)), TablesBench.tables(outEls));
            int[] c = m.counts();
            for (int i = 0; i < c.length; i++) {
                pooled[i] += c[i];
            }
            for (int i = 0; i < t.length; i++) {
                tablesPooled[i] += t[i];
            }
            System.out.println(String.format(Locale.ROOT, "%-22s %4d/%-4d %8.3f %8.3f %4d/%-4d %8.3f %8.3f %8s %7s %7d",
                    name, c[1], c[2], m.headingF1(), m.levelAcc(), c[8], c[9], m.listF1(), m.paraF1(),
                    t[1] == 0 ? "-" : t[0] + "/" + t[1], t[3] == 0 ? "-" : String.format(Locale.ROOT, "%.3f", t[2] / (double) t[3]),
                    t[3]));
        }
        int[] c = pooled;
        System.out.println(String.format(Locale.ROOT,
                "POOLED: heading F1 %.3f (%d true, %d found), level accuracy %.3f, list-item F1 %.3f (%d true, %d found), "
                        + "paragraph F1 %.3f, tables %d/%d, grid %.3f (%d cells)",
                AutotagBench.f1(c[0], c[1], c[2]), c[1], c[2], c[0] == 0 ? 0 : (double) c[3] / c[0],
                AutotagBench.f1(c[7], c[8], c[9]), c[8], c[9], AutotagBench.f1(c[4], c[5], c[6]), tablesPooled[0],
                tablesPooled[1], tablesPooled[3] == 0 ? 1 : tablesPooled[2] / (double) tablesPooled[3], tablesPooled[3]));
    }
}
