import app.ovra.engine.autotag.Trees;
import app.ovra.engine.autotag.VectorAutoTagMethod;
import app.ovra.engine.base.Json;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.file.Files;
import java.nio.file.Path;
import java.text.Normalizer;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Locale;
import java.util.Set;
import java.util.stream.Stream;

/**
 * Table bench of "vectorAutoTag" on office exports: every NAME-input.pdf in the folder (untagged) is tagged and its
 * tables compared with those of NAME-truth.pdf (the same document exported with the producer's own tags). Usage:
 * TablesBench DIR.
 *
 * Per document: tables in the truth and in the output; table agreement (tables with the true rows and columns,
 * over the larger count); grid accuracy (cells found at their true row and column with their true text, empty
 * cells included, over the larger total of cells, each true table compared with the output table that matches
 * most of its cells); headings whose text is the text of a true table cell; PDF/UA-1 compliance; pixel identity
 * with the input (the engine tests' rendering comparison).
 */
public class TablesBench {
    public static void main(String[] args) throws Exception {
        Path dir = Path.of(args[0]);
        List<Path> inputs;
        try (Stream<Path> s = Files.list(dir)) {
            inputs = s.filter(p -> p.getFileName().toString().endsWith("-input.pdf")).sorted().toList();
        }
        VectorAutoTagMethod method = new VectorAutoTagMethod();
        System.out.println(String.format(Locale.ROOT, "%-22s %6s %6s %7s %7s %9s %6s %6s", "document", "true", "found",
                "tables", "grid", "cellHead", "UA-1", "pixel"));
        double sumAgree = 0;
        long matchedAll = 0;
        long cellsAll = 0;
        int n = 0;
        for (Path in : inputs) {
            String name = in.getFileName().toString().replace("-input.pdf", "");
            Path truthPdf = dir.resolve(name + "-truth.pdf");
            Path out = dir.resolve(name + "-tagged.pdf");
            ObjectNode p = Json.object();
            p.put("inputPath", in.toString());
            p.put("outputPath", out.toString());
            p.put("language", "en-GB");
            p.put("flavour", "ua1");
            p.put("layoutMode", "auto");
            var reply = method.handle(p);
            List<List<List<String>>> truth = tables(Trees.elements(truthPdf));
            List<Trees.Element> outEls = Trees.elements(out);
            List<List<List<String>>> found = tables(outEls);
            long[] ts = compareTables(truth, found);
            long matched = ts[2];
            long cells = ts[3];
            Set<String> cellTexts = new HashSet<>();
            truth.forEach(t -> t.forEach(r -> r.forEach(c -> {
                if (!c.isEmpty()) {
                    cellTexts.add(c);
                }
            })));
            long cellHeadings = outEls.stream().filter(e -> e.type().matches("H[1-6]?"))
                    .filter(e -> cellTexts.contains(norm(e.text()))).count();
            double tableAgree = ts[1] == 0 ? 1 : ts[0] / (double) ts[1];
            double grid = cells == 0 ? 1 : matched / (double) cells;
            boolean same;
            try {
                app.ovra.engine.edits.Fixtures.assertSameRendering(in, out);
                same = true;
            } catch (AssertionError e) {
                same = false;
            }
            System.out.println(String.format(Locale.ROOT, "%-22s %6d %6d %7.3f %7.3f %9d %6s %6s", name, truth.size(),
                    found.size(), tableAgree, grid, cellHeadings,
                    reply.path("compliant").asBoolean(false) ? "yes" : "NO", same ? "yes" : "NO"));
            if (System.getenv("TABLES_BENCH_SHOW") != null) {
                found.forEach(t -> System.out.println("  found " + t));
                outEls.stream().filter(e -> e.type().matches("H[1-6]?")).forEach(e -> System.out.println("  " + e.type() + " " + e.text()));
            }
            sumAgree += tableAgree;
            matchedAll += matched;
            cellsAll += cells;
            n++;
        }
        System.out.println(String.format(Locale.ROOT, "ALL: documents %d, tables %.3f (mean), grid %.3f (cells pooled)",
                n, sumAgree / n, cellsAll == 0 ? 1 : matchedAll / (double) cellsAll));
    }

    /**
     * Tables found against the true ones: how many have the true rows and columns and the larger of the two
     * counts, then the cells at their true row and column with their true text (each true table against the found
     * one that matches most of its cells) and the larger of the two totals of cells.
     */
    static long[] compareTables(List<List<List<String>>> truth, List<List<List<String>>> found) {
        int agree = 0;
        List<List<List<String>>> left = new ArrayList<>(found);
        for (List<List<String>> t : truth) {
            for (List<List<String>> f : left) {
                if (f.size() == t.size() && cols(f) == cols(t)) {
                    agree++;
                    left.remove(f);
                    break;
                }
            }
        }
        long matched = 0;
        for (List<List<String>> t : truth) {
            long best = 0;
            for (List<List<String>> f : found) {
                best = Math.max(best, sameCells(t, f));
            }
            matched += best;
        }
        long trueCells = truth.stream().mapToLong(TablesBench::cells).sum();
        long foundCells = found.stream().mapToLong(TablesBench::cells).sum();
        return new long[] {agree, Math.max(truth.size(), found.size()), matched, Math.max(trueCells, foundCells)};
    }

    /** The tables of a structure tree: rows of cell texts. */
    static List<List<List<String>>> tables(List<Trees.Element> els) {
        List<List<List<String>>> out = new ArrayList<>();
        for (int i = 0; i < els.size(); i++) {
            if (!els.get(i).type().equals("Table")) {
                continue;
            }
            int depth = els.get(i).depth();
            List<List<String>> rows = new ArrayList<>();
            int trDepth = -1;
            for (int k = i + 1; k < els.size() && els.get(k).depth() > depth; k++) {
                Trees.Element e = els.get(k);
                if (e.type().equals("TR")) {
                    rows.add(new ArrayList<>());
                    trDepth = e.depth();
                } else if ((e.type().equals("TD") || e.type().equals("TH")) && e.depth() == trDepth + 1
                        && !rows.isEmpty()) {
                    rows.get(rows.size() - 1).add(norm(e.text()));
                }
            }
            out.add(rows);
        }
        return out;
    }

    static int cols(List<List<String>> t) {
        return t.stream().mapToInt(List::size).max().orElse(0);
    }

    static long cells(List<List<String>> t) {
        return t.stream().mapToLong(List::size).sum();
    }

    static long sameCells(List<List<String>> t, List<List<String>> f) {
        long n = 0;
        for (int r = 0; r < Math.min(t.size(), f.size()); r++) {
            for (int c = 0; c < Math.min(t.get(r).size(), f.get(r).size()); c++) {
                if (t.get(r).get(c).equals(f.get(r).get(c))) {
                    n++;
                }
            }
        }
        return n;
    }

    static String norm(String s) {
        return Normalizer.normalize(s == null ? "" : s, Normalizer.Form.NFKC).replaceAll("\\s+", " ").strip()
                .toLowerCase(Locale.ROOT);
    }
}
