import app.ovra.engine.autotag.LayoutDocs;
import app.ovra.engine.autotag.Trees;
import app.ovra.engine.autotag.VectorAutoTagMethod;
import app.ovra.engine.base.Json;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.awt.image.BufferedImage;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.stream.Stream;
import org.apache.pdfbox.Loader;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.rendering.PDFRenderer;

/**
 * Quality bench of "vectorAutoTag": lays out every source in sources/ as an untagged PDF with its true structure,
 * tags it, and scores the result against the truth. Usage: AutotagBench SOURCES_DIR OUT_DIR.
 *
 * Scores per document: heading F1 (by text) and level accuracy of the matched headings; paragraph F1 (by text, so
 * a paragraph split or joined wrongly counts as missed); list-item F1 (LBody text);
 * table agreement (tables found with the true rows and columns, over the larger count); figure agreement (figures
 * whose alternate text is their caption, over the larger count); reading-order Kendall tau of the matched text
 * elements; PDF/UA-1 machine compliance; pixel identity (PDFBox rendering at 72 dpi); seconds per page.
 */
public class AutotagBench {
    record Score(String name, int pages, double headingF1, double levelAcc, double paraF1, double listF1, double tableAgree,
            double figureAgree, double tau, boolean compliant, boolean pixelIdentical, double secondsPerPage,
            double tagSecondsPerPage, long failedChecks, int[] counts) {}

    public static void main(String[] args) throws Exception {
        boolean printed = args[0].equals("--pdf");
        Path sources = Path.of(args[printed ? 1 : 0]);
        Path out = Path.of(args[printed ? 2 : 1]);
        Files.createDirectories(out);
        List<Path> files;
        try (Stream<Path> s = Files.list(sources)) {
            String only = System.getProperty("autotag.only", "");
            files = s.filter(p -> p.toString().endsWith(printed ? ".input.pdf" : ".txt"))
                    .filter(p -> p.getFileName().toString().matches(only.isEmpty() ? ".*" : only)).sorted().toList();
        }
        VectorAutoTagMethod method = new VectorAutoTagMethod();
        List<Score> scores = new ArrayList<>();
        // One untimed run first, so that class loading and the validator's start-up are not charged to a document.
        if (!printed) {
            warmUp(method, files.get(0), out);
        }
        for (Path src : files) {
            scores.add(printed ? scorePrinted(method, src, out) : score(method, src, out));
        }
        System.out.println(String.format(Locale.ROOT, "%-12s %5s %8s %8s %8s %8s %8s %8s %8s %6s %6s %8s %8s",
                "document", "pages", "headF1", "levels", "paraF1", "listF1", "tables", "figures", "tau", "UA-1", "pixel",
                "s/page", "tag s/p"));
        for (Score s : scores) {
            System.out.println(String.format(Locale.ROOT, "%-12s %5d %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %6s %6s %8.3f %8.3f",
                    s.name(), s.pages(), s.headingF1(), s.levelAcc(), s.paraF1(), s.listF1(), s.tableAgree(), s.figureAgree(),
                    s.tau(), s.compliant() ? "yes" : "NO(" + s.failedChecks() + ")", s.pixelIdentical() ? "yes" : "NO",
                    s.secondsPerPage(), s.tagSecondsPerPage()));
        }
        int pages = scores.stream().mapToInt(Score::pages).sum();
        System.out.println(String.format(Locale.ROOT,
                "ALL: documents %d, pages %d, heading F1 %.3f, level accuracy %.3f, paragraph F1 %.3f, list F1 %.3f, tables %.3f, "
                        + "figures %.3f, tau mean %.3f (min %.3f), PDF/UA-1 compliant %d/%d (single-column %d/%d), "
                        + "pixel-identical %d/%d, %.3f s/page with validation, %.3f s/page tagging",
                scores.size(), pages, mean(scores, Score::headingF1), mean(scores, Score::levelAcc), mean(scores, Score::paraF1),
                mean(scores, Score::listF1), mean(scores, Score::tableAgree), mean(scores, Score::figureAgree),
                mean(scores, Score::tau), scores.stream().mapToDouble(Score::tau).min().orElse(0),
                scores.stream().filter(Score::compliant).count(), scores.size(),
                scores.stream().filter(s -> s.name().startsWith("single") && s.compliant()).count(),
                scores.stream().filter(s -> s.name().startsWith("single")).count(),
                scores.stream().filter(Score::pixelIdentical).count(), scores.size(),
                scores.stream().mapToDouble(s -> s.secondsPerPage() * s.pages()).sum() / pages,
                scores.stream().mapToDouble(s -> s.tagSecondsPerPage() * s.pages()).sum() / pages));
        if (printed) {
            for (String group : List.of("-lo", "-lo-reordered", "-cr", "-cr-reordered")) {
                pooled("POOLED " + group.substring(1), scores.stream().filter(s -> s.name().endsWith(group)).toList());
            }
        }
    }

    /** Scores over all the elements of a group of documents rather than the mean of the documents' scores. */
    private static void pooled(String label, List<Score> scores) {
        int[] c = new int[10];
        for (Score s : scores) {
            for (int i = 0; i < c.length; i++) {
                c[i] += s.counts()[i];
            }
        }
        System.out.println(String.format(Locale.ROOT,
                "%s: documents %d, heading F1 %.3f (%d true), level accuracy %.3f, paragraph F1 %.3f (%d true, %d found), "
                        + "list-item F1 %.3f (%d true, %d found)",
                label, scores.size(), f1(c[0], c[1], c[2]), c[1], c[0] == 0 ? 0 : (double) c[3] / c[0], f1(c[4], c[5], c[6]),
                c[5], c[6], f1(c[7], c[8], c[9]), c[8], c[9]));
    }

    private static double mean(List<Score> s, java.util.function.ToDoubleFunction<Score> f) {
        return s.stream().mapToDouble(f).filter(d -> !Double.isNaN(d)).average().orElse(Double.NaN);
    }

    private static void warmUp(VectorAutoTagMethod method, Path src, Path out) throws Exception {
        Path in = out.resolve("warmup-input.pdf");
        Files.deleteIfExists(in);
        LayoutDocs.write(Files.readString(src), in, null);
        method.handle(params(in, out.resolve("warmup-output.pdf")));
    }

    private static ObjectNode params(Path in, Path outPdf) {
        ObjectNode p = Json.object();
        p.put("inputPath", in.toString());
        p.put("outputPath", outPdf.toString());
        p.put("language", "en-US");
        p.put("flavour", "ua1");
        p.put("layoutMode", "auto");
        return p;
    }

    private static Score score(VectorAutoTagMethod method, Path src, Path out) throws Exception {
        String name = src.getFileName().toString().replace(".txt", "");
        Path in = out.resolve(name + "-input.pdf");
        Path truthFile = out.resolve(name + "-truth.json");
        Files.deleteIfExists(in);
        LayoutDocs.write(Files.readString(src), in, truthFile);
        List<Item> truth = new ArrayList<>();
        for (JsonNode t : Json.MAPPER.readTree(truthFile.toFile())) {
            truth.add(new Item(t.get("type").asText(), norm(t.get("text").asText()), t.path("rows").asInt(),
                    t.path("cols").asInt()));
        }
        return score(method, name, in, truth, out);
    }

    /**
     * A document another producer printed: NAME.input.pdf is untagged, its truth is the tagged print it was made
     * from, NAME.truth.pdf (a "-reordered" input shares the truth of the plain one).
     */
    private static Score scorePrinted(VectorAutoTagMethod method, Path in, Path out) throws Exception {
        String name = in.getFileName().toString().replace(".input.pdf", "");
        Path truthPdf = in.resolveSibling(name.replace("-reordered", "") + ".truth.pdf");
        return score(method, name, in, truthItems(truthPdf), out);
    }

    /** The scored elements of a tagged PDF, its role map followed to standard types. */
    static List<Item> truthItems(Path truthPdf) throws Exception {
        List<Item> truth;
        try (PDDocument d = Loader.loadPDF(truthPdf.toFile())) {
            var root = d.getDocumentCatalog().getStructureTreeRoot();
            Map<String, Object> roles = root == null ? Map.of() : root.getRoleMap();
            List<Trees.Element> els = new ArrayList<>();
            Map<Trees.Element, List<String>> rawPlaces = new IdentityHashMap<>();
            Map<Trees.Element, List<String>> places = new IdentityHashMap<>();
            for (Trees.Element e : Trees.elements(d, rawPlaces)) {
                String type = e.type();
                // Follow the role map to a standard type (LibreOffice maps its paragraph styles there).
                for (int k = 0; k < 8 && roles.get(type) instanceof String to && !to.equals(type); k++) {
                    type = to;
                }
                Trees.Element typed = new Trees.Element(type, e.depth(), e.text(), e.alt(), e.actualText(), e.scope(),
                        e.objr());
                els.add(typed);
                places.put(typed, rawPlaces.get(e));
            }
            truth = compliantLevels(items(els, null));
            truth.add(loose(els, places));
        }
        return truth;
    }

    /**
     * The truth's headings at the levels a PDF/UA document can give them: the first heading is an H1 and no level
     * is skipped. A browser tags an HTML page's h2 as H2 also when the page has no h1 (and an h3 under an h1 as
     * H3), which a compliant tagging cannot copy. The levels the document uses keep their order but close up from
     * H1 (h2 and h3 alone become H1 and H2), and a heading that would still skip a level below the heading before
     * it comes one level below that one.
     */
    private static List<Item> compliantLevels(List<Item> items) {
        java.util.TreeSet<Integer> used = new java.util.TreeSet<>();
        for (Item t : items) {
            if (t.type().matches("H\\d")) {
                used.add(Integer.parseInt(t.type().substring(1)));
            }
        }
        List<Item> out = new ArrayList<>();
        int previous = 0;
        for (Item t : items) {
            if (t.type().matches("H\\d")) {
                int rank = used.headSet(Integer.parseInt(t.type().substring(1))).size() + 1;
                int level = Math.min(rank, previous + 1);
                previous = level;
                t = new Item("H" + level, t.text(), t.rows(), t.cols());
            }
            out.add(t);
        }
        return out;
    }

    /** The element types scored, and those that hold them; text in none of them is loose. */
    private static final java.util.Set<String> STRUCTURED = java.util.Set.of("H1", "H2", "H3", "H4", "H5", "H6", "P",
            "Caption", "L", "LI", "Lbl", "LBody", "Figure", "Table", "THead", "TBody", "TFoot", "TR", "TH", "TD", "TOC",
            "TOCI");

    /**
     * The truth's loose text: text that no scored element holds (a browser tags the text of a pre block, or text
     * written straight into the page's body, as NonStruct alone), and the text of table cells, as one item of type
     * "Loose" with the places of all of it. How such text falls into paragraphs the truth does not say (a cell's
     * paragraphs are not scored as paragraphs), so a paragraph found wholly inside it is neither right nor wrong;
     * it is told by where its text is drawn, which does not depend on the order it is read in.
     */
    private static Item loose(List<Trees.Element> els, Map<Trees.Element, List<String>> places) {
        List<String> out = new ArrayList<>();
        int skipBelow = Integer.MAX_VALUE;
        for (int i = 0; i < els.size(); i++) {
            Trees.Element e = els.get(i);
            if (e.depth() > skipBelow) {
                continue;
            }
            skipBelow = Integer.MAX_VALUE;
            boolean holdsStructure = STRUCTURED.contains(e.type());
            for (int k = i + 1; k < els.size() && els.get(k).depth() > e.depth() && !holdsStructure; k++) {
                holdsStructure = STRUCTURED.contains(els.get(k).type());
            }
            if (!holdsStructure || e.type().equals("TD") || e.type().equals("TH")) {
                out.addAll(places.get(e));
                skipBelow = e.depth();
            } else if (STRUCTURED.contains(e.type()) && !e.type().matches("Table|THead|TBody|TFoot|TR")) {
                skipBelow = e.depth();
            }
        }
        return new Item("Loose", "", 0, 0, out);
    }

    /** Whether a place ("page:text@x,y", see Trees) is among the places, give or take a point either way. */
    private static boolean near(java.util.Set<String> places, String place) {
        int at = place.lastIndexOf('@');
        String[] xy = place.substring(at + 1).split(",");
        for (int dx = -1; dx <= 1; dx++) {
            for (int dy = -1; dy <= 1; dy++) {
                if (places.contains(place.substring(0, at + 1) + (Long.parseLong(xy[0]) + dx) + ","
                        + (Long.parseLong(xy[1]) + dy))) {
                    return true;
                }
            }
        }
        return false;
    }

    /** A scored element: H1..H6, P, LI (the item's own text, without its label and nested lists), Caption, Figure (its alternate text) or Table. */
    record Item(String type, String text, int rows, int cols, List<String> places) {
        Item(String type, String text, int rows, int cols) {
            this(type, text, rows, cols, List.of());
        }
    }

    static List<Item> items(List<Trees.Element> els) {
        return items(els, null);
    }

    /** The scored elements; a paragraph with the places of its text when {@code places} is given. */
    private static List<Item> items(List<Trees.Element> els, Map<Trees.Element, List<String>> places) {
        List<Item> out = new ArrayList<>();
        for (int i = 0; i < els.size(); i++) {
            Trees.Element e = els.get(i);
            String text = norm(e.text());
            switch (e.type()) {
                case "H1", "H2", "H3", "H4", "H5", "H6", "P", "Caption" -> {
                    // A paragraph inside a list item or a table cell belongs to that; one without text (an
                    // office suite's empty line) shows nothing to tag.
                    if (!e.type().equals("P") || !inside(els, i, "LI", "TD", "TH") && !text.isEmpty()) {
                        out.add(new Item(e.type(), text, 0, 0, places == null ? List.of() : places.get(e)));
                    }
                }
                case "LI" -> out.add(new Item("LI", ownText(els, i), 0, 0));
                case "Figure" -> out.add(new Item("Figure", norm(e.alt() == null ? "" : e.alt()), 0, 0));
                case "Table" -> {
                    int rows = 0;
                    int cols = 0;
                    for (int k = i + 1; k < els.size() && els.get(k).depth() > e.depth(); k++) {
                        if (els.get(k).type().equals("TR")) {
                            rows++;
                            int c = 0;
                            for (int m = k + 1; m < els.size() && els.get(m).depth() > els.get(k).depth(); m++) {
                                if (els.get(m).depth() == els.get(k).depth() + 1) {
                                    c++;
                                }
                            }
                            cols = Math.max(cols, c);
                        }
                    }
                    out.add(new Item("Table", "", rows, cols));
                }
                default -> { }
            }
        }
        return out;
    }

    /** Whether element i lies inside an element of one of the given types. */
    private static boolean inside(List<Trees.Element> els, int i, String... types) {
        int depth = els.get(i).depth();
        for (int k = i - 1; k >= 0 && depth > 0; k--) {
            if (els.get(k).depth() < depth) {
                depth = els.get(k).depth();
                if (java.util.Arrays.asList(types).contains(els.get(k).type())) {
                    return true;
                }
            }
        }
        return false;
    }

    private static Score score(VectorAutoTagMethod method, String name, Path in, List<Item> truth, Path out)
            throws Exception {
        Path tagged = out.resolve(name + "-tagged.pdf");
        long t0 = System.nanoTime();
        JsonNode reply = method.handle(params(in, tagged));
        double seconds = (System.nanoTime() - t0) / 1e9;
        int pages;
        try (PDDocument d = Loader.loadPDF(in.toFile())) {
            pages = d.getNumberOfPages();
        }
        List<Item> found;
        try (PDDocument d = Loader.loadPDF(tagged.toFile())) {
            Map<Trees.Element, List<String>> places = new IdentityHashMap<>();
            found = items(Trees.elements(d, places), places);
        }
        Match m = match(name, truth, found);
        boolean identical = sameRendering(in, tagged);
        return new Score(name, pages, m.headingF1(), m.levelAcc(), m.paraF1(), m.listF1(), m.tables(), m.figures(), m.tau(),
                reply.path("compliant").asBoolean(false), identical, seconds / pages,
                reply.path("tagSeconds").asDouble() / pages, reply.path("afterFailedChecks").asLong(), m.counts());
    }

    /**
     * The scores of the elements found against the true ones; {@code counts} holds the heading matches, true and
     * found headings, level matches, then the same three for paragraphs and for list items.
     */
    record Match(double headingF1, double levelAcc, double paraF1, double listF1, double tables, double figures,
            double tau, int[] counts) {}

    static Match match(String name, List<Item> truth, List<Item> found) {
        List<String[]> trueHeads = new ArrayList<>();
        List<String> trueItems = new ArrayList<>();
        List<int[]> trueTables = new ArrayList<>();
        List<String> trueFigures = new ArrayList<>();
        List<String> trueParas = new ArrayList<>();
        List<String> trueOrder = new ArrayList<>();
        List<String[]> outHeads = new ArrayList<>();
        List<String> outItems = new ArrayList<>();
        List<int[]> outTables = new ArrayList<>();
        List<String> outFigures = new ArrayList<>();
        List<String> outParas = new ArrayList<>();
        List<String> outOrder = new ArrayList<>();
        for (int side = 0; side < 2; side++) {
            for (Item t : side == 0 ? truth : found) {
                String type = t.type();
                String text = t.text();
                if (type.matches("H\\d")) {
                    (side == 0 ? trueHeads : outHeads).add(new String[] {text, type});
                } else if (type.equals("LI")) {
                    (side == 0 ? trueItems : outItems).add(text);
                } else if (type.equals("Table")) {
                    (side == 0 ? trueTables : outTables).add(new int[] {t.rows(), t.cols()});
                } else if (type.equals("Figure")) {
                    (side == 0 ? trueFigures : outFigures).add(text);
                } else if (type.equals("P")) {
                    (side == 0 ? trueParas : outParas).add(text);
                }
                if (!type.matches("Table|Figure|Loose")) {
                    (side == 0 ? trueOrder : outOrder).add(text);
                }
            }
        }
        // Paragraphs found wholly inside the truth's loose text are left out of the count (see loose()).
        java.util.Set<String> loosePlaces = new java.util.HashSet<>();
        truth.stream().filter(t -> t.type().equals("Loose")).forEach(t -> loosePlaces.addAll(t.places()));
        List<String> unmatched = new ArrayList<>(trueParas);
        for (Item o : found) {
            if (o.type().equals("P") && !unmatched.remove(o.text()) && !o.places().isEmpty()
                    && o.places().stream().allMatch(place -> near(loosePlaces, place))) {
                outParas.remove(o.text());
            }
        }
        int headMatch = 0;
        int levelMatch = 0;
        List<String[]> pool = new ArrayList<>(outHeads);
        for (String[] h : trueHeads) {
            for (int k = 0; k < pool.size(); k++) {
                if (pool.get(k)[0].equals(h[0])) {
                    headMatch++;
                    if (pool.get(k)[1].equals(h[1])) {
                        levelMatch++;
                    }
                    pool.remove(k);
                    break;
                }
            }
        }
        if (Boolean.getBoolean("autotag.misses")) {
            printMisses(name, trueHeads, outHeads, trueItems, outItems);
            printMissed(name, "P", trueParas, outParas);
        }
        double headingF1 = f1(headMatch, trueHeads.size(), outHeads.size());
        double levelAcc = headMatch == 0 ? (trueHeads.isEmpty() ? 1 : 0) : (double) levelMatch / headMatch;
        double paraF1 = f1(matches(trueParas, outParas), trueParas.size(), outParas.size());
        double listF1 = f1(matches(trueItems, outItems), trueItems.size(), outItems.size());
        int tableMatch = 0;
        List<int[]> tpool = new ArrayList<>(outTables);
        for (int[] t : trueTables) {
            for (int k = 0; k < tpool.size(); k++) {
                if (tpool.get(k)[0] == t[0] && tpool.get(k)[1] == t[1]) {
                    tableMatch++;
                    tpool.remove(k);
                    break;
                }
            }
        }
        double tables = agree(tableMatch, trueTables.size(), outTables.size());
        // A figure without a caption matches any figure (its alternate text can only be a placeholder).
        int figureMatch = matches(trueFigures, outFigures);
        long uncaptioned = trueFigures.stream().filter(String::isEmpty).count();
        figureMatch += (int) Math.min(uncaptioned, Math.max(0, outFigures.size() - figureMatch));
        double figures = agree(figureMatch, trueFigures.size(), outFigures.size());
        double tau = kendall(trueOrder, outOrder);
        return new Match(headingF1, levelAcc, paraF1, listF1, tables, figures, tau,
                new int[] {headMatch, trueHeads.size(), outHeads.size(), levelMatch, matches(trueParas, outParas),
                    trueParas.size(), outParas.size(), matches(trueItems, outItems), trueItems.size(), outItems.size()});
    }

    /**
     * With -Dautotag.misses=true: the headings, list items and paragraphs of a document that were missed, found
     * falsely, or (headings) found at another level, for looking at what the tagger gets wrong.
     */
    private static void printMisses(String name, List<String[]> trueHeads, List<String[]> outHeads,
            List<String> trueItems, List<String> outItems) {
        List<String[]> pool = new ArrayList<>(outHeads);
        for (String[] h : trueHeads) {
            String[] hit = pool.stream().filter(o -> o[0].equals(h[0])).findFirst().orElse(null);
            if (hit == null) {
                System.out.println(name + " MISSED " + h[1] + " " + h[0]);
            } else {
                pool.remove(hit);
                if (!hit[1].equals(h[1])) {
                    System.out.println(name + " LEVEL " + h[1] + "->" + hit[1] + " " + h[0]);
                }
            }
        }
        pool.forEach(o -> System.out.println(name + " FALSE " + o[1] + " " + o[0]));
        printMissed(name, "LI", trueItems, outItems);
    }

    /** The true elements of one kind that were missed and the ones found falsely, by text. */
    private static void printMissed(String name, String kind, List<String> truth, List<String> found) {
        List<String> pool = new ArrayList<>(found);
        for (String t : truth) {
            if (!pool.remove(t)) {
                System.out.println(name + " MISSED " + kind + " " + t);
            }
        }
        pool.forEach(o -> System.out.println(name + " FALSE " + kind + " " + o));
    }

    /** The text a list item owns itself: without its label, and before any nested list below it. */
    private static String ownText(List<Trees.Element> els, int i) {
        Trees.Element body = els.get(i);
        String text = body.text();
        for (int k = i + 1; k < els.size() && els.get(k).depth() > body.depth(); k++) {
            if (els.get(k).type().equals("Lbl") && els.get(k).depth() == body.depth() + 1
                    && text.strip().startsWith(els.get(k).text().strip())) {
                text = text.strip().substring(els.get(k).text().strip().length());
            }
            if (els.get(k).type().equals("L") && els.get(k).depth() > body.depth()) {
                String nested = els.get(k).text();
                int at = text.indexOf(nested);
                if (at >= 0) {
                    text = text.substring(0, at);
                }
            }
        }
        // A producer that tags no label leaves it in the text; a bullet may stand before a number ("\u2022 1.
        // Copyright"), and a symbol font's bullet may map to a private-use character.
        String own = norm(text);
        for (int k = 0; k < 2; k++) {
            own = own.replaceFirst("^([\\u2022\\u25e6\\u25aa\\u2023\\u2219\\u00b7\\u2013\\ue000-\\uf8ff*o-]"
                    + "|\\(?[0-9a-z]{1,3}[.)])\\s+", "");
        }
        return own;
    }

    private static String norm(String s) {
        return s.replaceAll("(\\p{L})- (\\p{Ll})", "$1$2").replaceAll("\\s+", " ").strip().toLowerCase(Locale.ROOT);
    }

    private static int matches(List<String> truth, List<String> out) {
        List<String> pool = new ArrayList<>(out);
        int n = 0;
        for (String t : truth) {
            if (pool.remove(t)) {
                n++;
            }
        }
        return n;
    }

    static double f1(int match, int truth, int found) {
        if (truth == 0 && found == 0) {
            return 1;
        }
        if (match == 0) {
            return 0;
        }
        double p = (double) match / found;
        double r = (double) match / truth;
        return 2 * p * r / (p + r);
    }

    private static double agree(int match, int truth, int found) {
        int n = Math.max(truth, found);
        return n == 0 ? 1 : (double) match / n;
    }

    /** Kendall tau between the true order and the order of the same texts in the output (texts matched once each). */
    private static double kendall(List<String> truth, List<String> out) {
        List<Integer> ranks = new ArrayList<>();
        boolean[] used = new boolean[out.size()];
        for (String t : truth) {
            for (int k = 0; k < out.size(); k++) {
                if (!used[k] && out.get(k).equals(t)) {
                    used[k] = true;
                    ranks.add(k);
                    break;
                }
            }
        }
        int n = ranks.size();
        if (n < 2) {
            return Double.NaN;
        }
        long concordant = 0;
        long discordant = 0;
        for (int a = 0; a < n; a++) {
            for (int b = a + 1; b < n; b++) {
                if (ranks.get(a) < ranks.get(b)) {
                    concordant++;
                } else {
                    discordant++;
                }
            }
        }
        return (double) (concordant - discordant) / (concordant + discordant);
    }

    private static boolean sameRendering(Path a, Path b) throws Exception {
        try (PDDocument da = Loader.loadPDF(a.toFile()); PDDocument db = Loader.loadPDF(b.toFile())) {
            if (da.getNumberOfPages() != db.getNumberOfPages()) {
                return false;
            }
            PDFRenderer ra = new PDFRenderer(da);
            PDFRenderer rb = new PDFRenderer(db);
            for (int i = 0; i < da.getNumberOfPages(); i++) {
                BufferedImage ia = ra.renderImageWithDPI(i, 72);
                BufferedImage ib = rb.renderImageWithDPI(i, 72);
                if (ia.getWidth() != ib.getWidth() || ia.getHeight() != ib.getHeight()) {
                    return false;
                }
                int[] pa = ia.getRGB(0, 0, ia.getWidth(), ia.getHeight(), null, 0, ia.getWidth());
                int[] pb = ib.getRGB(0, 0, ib.getWidth(), ib.getHeight(), null, 0, ib.getWidth());
                if (!java.util.Arrays.equals(pa, pb)) {
                    return false;
                }
            }
        }
        return true;
    }
}
