package app.ovra.engine.ocr;

import app.ovra.engine.analysis.PageGeometry;
import app.ovra.engine.autotag.RecognisedStructure;
import app.ovra.engine.structure.Pdf2Namespace;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNull;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.cos.COSString;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;

/**
 * Structure elements for placed text layers: the recognised lines of the pages read as headings, paragraphs, lists
 * and tables ({@link RecognisedStructure}), each line's text in a Span, joined to a structure tree. The ParentTree
 * is not touched here; rebuild it once all pages are done.
 */
public final class OcrStructure {
    /** How much larger than the body text a line must be to count as larger at all: sizes are estimates. */
    static final double LARGER = 1.15;
    /** Sizes within this ratio of the smallest of their group are one size. */
    static final double SAME_SIZE = 1.1;
    /** Below this confidence a line's box is not trusted to tell its size. */
    static final double SURE = 0.5;
    /** How far a heading stands below the line above it at least, in body line heights (the first line of a page or column always does). */
    static final double SPACE_ABOVE = 1.5;
    /** Lines at least this wide (a share of the page) are taken for running text when the skew is measured. */
    static final double RUNNING_WIDTH = 0.6;
    /** Glyphs a recogniser reads a bullet as: a line that starts with one of them and a space starts a list item. */
    static final String BULLET_READINGS = "\u00a2\u00a9\u00ae\u00b0\u00ab\u00bb\u2022\u00b7\u25a0\u25a1\u25aa\u25e6\u2023\u27a2";
    /** Readings of a bullet that also start running text (words, dashes, a footnote's star): labels only where lines start alike. */
    static final String BULLET_WORDS = "eo*+-\u2013\u2014";

    /** One page's placed lines. */
    public record PlacedPage(int pageIndex, PDPage page, List<TextLayer.Placed> placed) {}

    private OcrStructure() {}

    /**
     * Makes the elements of the pages' placed lines (pages in ascending order) and joins them to {@code parent}
     * (the structure tree root or an element): at the end, or with {@code atTheirPages} each page's elements before
     * the first kid whose content starts on a later page. A line whose script says a CJK language other than
     * {@code documentLanguage} gets its own /Lang on its Span. Returns how many elements were made.
     */
    public static int insert(PDDocument doc, COSDictionary parent, boolean atTheirPages, List<PlacedPage> pages,
            String documentLanguage) {
        if (pages.isEmpty()) {
            return 0;
        }
        List<RecognisedStructure.Page> input = new ArrayList<>();
        Map<COSDictionary, Map<Integer, String>> texts = new IdentityHashMap<>();
        double[][] sizes = typeSizes(pages);
        for (int p = 0; p < pages.size(); p++) {
            PlacedPage pp = pages.get(p);
            List<RecognisedStructure.PlacedLine> lines = new ArrayList<>();
            Map<Integer, String> byMcid = new HashMap<>();
            int[] labels = labels(pp.placed().stream().map(TextLayer.Placed::line).toList());
            for (int i = 0; i < pp.placed().size(); i++) {
                TextLayer.Placed pl = pp.placed().get(i);
                RecognisedLine l = pl.line();
                // A bullet recognised as another glyph, alone (standing apart from its text), reads as a bullet.
                String text = BULLET_READINGS.contains(l.text()) && l.text().length() == 1 ? "\u2022" : l.text();
                List<RecognisedStructure.Part> parts = new ArrayList<>();
                for (TextLayer.Part part : pl.parts()) {
                    parts.add(part(l, part));
                    byMcid.put(part.mcid(), pl.text());
                }
                lines.add(new RecognisedStructure.PlacedLine(text, l.y(), l.height(), sizes[p][i],
                        labels[i], parts));
            }
            input.add(new RecognisedStructure.Page(pp.page(), pp.pageIndex() + 1, lines));
            texts.put(pp.page().getCOSObject(), byMcid);
        }
        boolean pdf2 = parent.containsKey(COSName.S) && parent.getDictionaryObject(Pdf2Namespace.NS) instanceof COSDictionary;
        COSDictionary root = doc.getDocumentCatalog().getStructureTreeRoot().getCOSObject();
        RecognisedStructure.Written written = RecognisedStructure.write(doc, root, input, pdf2);
        String docPrimary = primary(documentLanguage);
        for (COSDictionary e : written.elements()) {
            e.setItem(COSName.P, parent);
            markLanguages(e, texts, docPrimary, 0);
        }
        Map<COSDictionary, Integer> pageIndexes = pageIndexes(doc);
        int from = 0;
        while (from < written.elements().size()) {
            Integer page = firstPage(written.elements().get(from), pageIndexes);
            int to = from + 1;
            while (to < written.elements().size() && java.util.Objects.equals(page, firstPage(written.elements().get(to),
                    pageIndexes))) {
                to++;
            }
            List<COSBase> all = kids(parent);
            int index = atTheirPages && page != null ? insertionIndex(doc, parent, page) : -1;
            all.addAll(index < 0 ? all.size() : index, written.elements().subList(from, to));
            COSArray arr = new COSArray();
            all.forEach(arr::add);
            parent.setItem(COSName.K, arr);
            from = to;
        }
        return written.created();
    }

    /**
     * For each line, how many characters at its start are a list label and the space after it (0 for none): the
     * labels that vector text has ({@link RecognisedStructure#labelChars}), and a bullet recognised as another
     * glyph ({@link #BULLET_READINGS}); one recognised as a letter or dash ({@link #BULLET_WORDS}) only where two
     * lines or more of the page start with it at one indent.
     */
    static int[] labels(List<RecognisedLine> lines) {
        int[] out = new int[lines.size()];
        Map<String, List<Integer>> alike = new HashMap<>();
        for (int i = 0; i < lines.size(); i++) {
            String t = lines.get(i).text();
            out[i] = RecognisedStructure.labelChars(t);
            java.util.regex.Matcher m = FIRST_GLYPH.matcher(t);
            if (out[i] > 0 || !m.find()) {
                continue;
            }
            if (BULLET_READINGS.contains(m.group(1))) {
                out[i] = m.end(2);
            } else if (BULLET_WORDS.contains(m.group(1))) {
                alike.computeIfAbsent(m.group(1) + "|" + Math.round(lines.get(i).x() * 100), k -> new ArrayList<>()).add(i);
            }
        }
        for (List<Integer> run : alike.values()) {
            if (run.size() >= 2) {
                for (int i : run) {
                    java.util.regex.Matcher m = FIRST_GLYPH.matcher(lines.get(i).text());
                    out[i] = m.find() ? m.end(2) : 0;
                }
            }
        }
        return out;
    }

    /** A line's first character when a space follows it, and that space. */
    private static final java.util.regex.Pattern FIRST_GLYPH = java.util.regex.Pattern.compile("^(\\S)(\\s+)\\S");

    /**
     * Where in a line each line is cut into parts of their own marked content: after its list label, and where
     * each of its pieces but the first starts.
     */
    static int[][] cuts(List<RecognisedLine> lines) {
        int[] labels = labels(lines);
        int[][] out = new int[lines.size()][];
        for (int i = 0; i < lines.size(); i++) {
            java.util.TreeSet<Integer> at = new java.util.TreeSet<>();
            if (labels[i] > 0) {
                at.add(labels[i]);
            }
            lines.get(i).pieces().stream().skip(1).forEach(pc -> at.add(pc.from()));
            out[i] = at.stream().mapToInt(Integer::intValue).toArray();
        }
        return out;
    }

    /**
     * A placed part with its x extent: within the piece it starts in (the whole line for a line of one piece), in
     * proportion to its characters there.
     */
    private static RecognisedStructure.Part part(RecognisedLine l, TextLayer.Part part) {
        List<RecognisedLine.Piece> pieces = l.pieces().isEmpty()
                ? List.of(new RecognisedLine.Piece(0, l.text().length(), l.x(), l.width())) : l.pieces();
        int k = 0;
        while (k + 1 < pieces.size() && pieces.get(k + 1).from() <= part.from()) {
            k++;
        }
        RecognisedLine.Piece pc = pieces.get(k);
        double perChar = pc.width() / Math.max(1, pc.to() - pc.from());
        double x0 = pc.x() + perChar * Math.max(0, part.from() - pc.from());
        double x1 = pc.x() + perChar * Math.min(pc.to() - pc.from(), part.to() - pc.from());
        return new RecognisedStructure.Part(part.from(), part.to(), x0, Math.max(x1, x0 + 1e-6), k, part.mcid());
    }

    /**
     * Each placed line's type size in points, for telling headings by: the height of its ink (its box less the
     * growth a skewed scan gives a box of its width) over the share of the em that its characters reach (capitals
     * and ascenders above, descenders below). Sizes within {@link #SAME_SIZE} of each other are made one, and a
     * line takes the body's size unless it is clearly larger than the body text ({@link #LARGER}), recognised with
     * some confidence, stands apart from the text above it ({@link #SPACE_ABOVE}), and does not end as a sentence
     * or clause does (a salutation, a line of a large quote).
     */
    static double[][] typeSizes(List<PlacedPage> pages) {
        double[][] raw = new double[pages.size()][];
        double[] medianHeight = new double[pages.size()];
        List<double[]> all = new ArrayList<>();
        for (int p = 0; p < pages.size(); p++) {
            List<TextLayer.Placed> placed = pages.get(p).placed();
            List<RecognisedLine> lines = placed.stream().map(TextLayer.Placed::line).toList();
            // The skew's growth from lines of running text only: the rows and cells of a table differ in height
            // and width for other reasons.
            List<RecognisedLine> running = lines.stream().filter(l -> l.width() >= RUNNING_WIDTH).toList();
            double slope = running.size() >= 5 ? BodyLines.of(running).slope() : 0;
            double heightPt = PageGeometry.of(pages.get(p).page()).heightPt();
            raw[p] = new double[lines.size()];
            medianHeight[p] = lines.stream().mapToDouble(RecognisedLine::height).sorted().skip(lines.size() / 2).findFirst()
                    .orElse(0);
            for (int i = 0; i < lines.size(); i++) {
                RecognisedLine l = lines.get(i);
                double ink = Math.max(0.3 * l.height(), l.height() - slope * l.width());
                raw[p][i] = ink * heightPt / inkExtent(l.text());
                all.add(new double[] {raw[p][i], l.text().length()});
            }
        }
        all.sort((a, b) -> Double.compare(a[0], b[0]));
        // Groups of like sizes, each represented by its character-weighted mean.
        List<double[]> groups = new ArrayList<>();
        double[] cur = null;
        for (double[] s : all) {
            if (cur == null || s[0] > cur[0] * SAME_SIZE) {
                cur = new double[] {s[0], 0, 0};
                groups.add(cur);
            }
            cur[1] += s[0] * s[1];
            cur[2] += s[1];
        }
        double bodySize = 10;
        double most = -1;
        for (double[] g : groups) {
            if (g[2] > most) {
                most = g[2];
                bodySize = g[1] / g[2];
            }
        }
        double[][] out = new double[pages.size()][];
        for (int p = 0; p < pages.size(); p++) {
            out[p] = new double[raw[p].length];
            for (int i = 0; i < raw[p].length; i++) {
                double[] g = null;
                for (double[] c : groups) {
                    if (raw[p][i] >= c[0]) {
                        g = c;
                    }
                }
                double size = Math.round(2 * g[1] / g[2]) / 2.0;
                List<TextLayer.Placed> placed = pages.get(p).placed();
                RecognisedLine l = placed.get(i).line();
                boolean larger = size >= bodySize * LARGER && l.confidence() >= SURE && !l.text().matches(".*[.,;]$")
                        && spaceAbove(placed, i) >= SPACE_ABOVE * medianHeight[p];
                out[p][i] = larger ? size : Math.round(2 * bodySize) / 2.0;
            }
        }
        return out;
    }

    /**
     * How far line {@code i} stands below the nearest line above it that shares some of its width (fractions of
     * the page height); infinite for the first line of a page or column.
     */
    static double spaceAbove(List<TextLayer.Placed> placed, int i) {
        RecognisedLine a = placed.get(i).line();
        double space = Double.POSITIVE_INFINITY;
        for (TextLayer.Placed p : placed) {
            RecognisedLine b = p.line();
            boolean shared = b.x() < a.x() + a.width() && a.x() < b.x() + b.width();
            if (b != a && shared && b.y() + b.height() / 2 < a.y()) {
                space = Math.min(space, a.y() - (b.y() + b.height()));
            }
        }
        return space;
    }

    /**
     * The share of the em between the highest and lowest ink of a line's characters: x-height letters reach
     * about 0.53 em, capitals, digits and ascenders 0.73, descenders 0.21 below the baseline; other scripts fill
     * most of the em.
     */
    static double inkExtent(String text) {
        double top = 0;
        double bottom = 0;
        for (int cp : text.codePoints().filter(c -> !Character.isWhitespace(c)).toArray()) {
            double t;
            double b = 0;
            if (cp < 0x80 && "acemnorsuvwxz".indexOf(cp) >= 0) {
                t = 0.53;
            } else if (cp < 0x80 && "gpqy".indexOf(cp) >= 0) {
                t = 0.53;
                b = -0.21;
            } else if (cp < 0x80 && "j()[]{}|/\\$@Q".indexOf(cp) >= 0) {
                t = 0.73;
                b = -0.21;
            } else if (cp < 0x80 && ".,_-~=+*:;'\"`^".indexOf(cp) >= 0) {
                t = 0;
            } else if (Character.UnicodeScript.of(cp) == Character.UnicodeScript.LATIN || cp < 0x80) {
                t = 0.73;
            } else {
                t = 0.85;
                b = -0.1;
            }
            top = Math.max(top, t);
            bottom = Math.min(bottom, b);
        }
        return top - bottom > 0.3 ? top - bottom : 0.95;
    }

    /** Sets /Lang on the Spans below {@code e} whose line's script says another language than the document's. */
    private static void markLanguages(COSDictionary e, Map<COSDictionary, Map<Integer, String>> texts, String docPrimary,
            int depth) {
        COSDictionary pg = e.getDictionaryObject(COSName.PG) instanceof COSDictionary d ? d : null;
        for (COSBase k : kids(e)) {
            COSBase b = k instanceof COSObject o ? o.getObject() : k;
            if (b instanceof COSDictionary d && d.containsKey(COSName.S) && depth < 64) {
                markLanguages(d, texts, docPrimary, depth + 1);
            } else if ("Span".equals(e.getNameAsString(COSName.S))) {
                COSDictionary page = b instanceof COSDictionary mcr && mcr.getDictionaryObject(COSName.PG)
                        instanceof COSDictionary p ? p : pg;
                int mcid = b instanceof COSInteger n ? n.intValue() : b instanceof COSDictionary mcr ? mcr.getInt(COSName.MCID) : -1;
                String text = texts.getOrDefault(page, Map.of()).get(mcid);
                String lang = text == null ? null : scriptLanguage(text);
                if (lang != null && !primary(lang).equals(docPrimary)) {
                    e.setItem(COSName.LANG, new COSString(lang));
                }
            }
        }
    }

    /** The node's /K as a list (a single kid becomes a one-element list). */
    static List<COSBase> kids(COSDictionary node) {
        COSBase k = node.getItem(COSName.K);
        COSBase r = k instanceof COSObject o ? o.getObject() : k;
        List<COSBase> out = new ArrayList<>();
        if (r instanceof COSArray arr) {
            for (int i = 0; i < arr.size(); i++) {
                out.add(arr.get(i));
            }
        } else if (k != null && !(r instanceof COSNull) && r != null) {
            out.add(k);
        }
        return out;
    }

    /**
     * Where the elements of page {@code pageIndex} (0-based) go among the kids of {@code parent}:
     * before the first kid whose content starts on a later page, else at the end.
     */
    static int insertionIndex(PDDocument doc, COSDictionary parent, int pageIndex) {
        Map<COSDictionary, Integer> pageIndexes = pageIndexes(doc);
        List<COSBase> kids = kids(parent);
        for (int k = 0; k < kids.size(); k++) {
            Integer first = firstPage(kids.get(k), pageIndexes);
            if (first != null && first > pageIndex) {
                return k;
            }
        }
        return -1;
    }

    private static Map<COSDictionary, Integer> pageIndexes(PDDocument doc) {
        Map<COSDictionary, Integer> pageIndexes = new IdentityHashMap<>();
        int i = 0;
        for (PDPage p : doc.getPages()) {
            pageIndexes.put(p.getCOSObject(), i++);
        }
        return pageIndexes;
    }

    /** The page of an element's first content (its /Pg, or that of its first descendant with one). */
    private static Integer firstPage(COSBase kid, Map<COSDictionary, Integer> pageIndexes) {
        List<COSBase> queue = new ArrayList<>();
        queue.add(kid);
        for (int n = 0; n < queue.size() && n < 256; n++) {
            COSBase b = queue.get(n) instanceof COSObject o ? o.getObject() : queue.get(n);
            if (!(b instanceof COSDictionary d)) {
                continue;
            }
            if (d.getDictionaryObject(COSName.PG) instanceof COSDictionary pg && pageIndexes.containsKey(pg)) {
                return pageIndexes.get(pg);
            }
            queue.addAll(kids(d));
        }
        return null;
    }

    /** The primary language subtag, lower case ("" for none). */
    static String primary(String tag) {
        if (tag == null) {
            return "";
        }
        int dash = tag.indexOf('-');
        return (dash < 0 ? tag : tag.substring(0, dash)).strip().toLowerCase(Locale.ROOT);
    }

    /**
     * The language a line's script implies when it is mostly CJK: "ja-JP" with kana, "ko-KR" with
     * Hangul, else "zh-CN"; null for other text (its language cannot be told from the script).
     */
    static String scriptLanguage(String text) {
        int total = 0;
        int han = 0;
        int kana = 0;
        int hangul = 0;
        for (int i = 0; i < text.length(); ) {
            int cp = text.codePointAt(i);
            i += Character.charCount(cp);
            if (Character.isWhitespace(cp)) {
                continue;
            }
            total++;
            Character.UnicodeScript s = Character.UnicodeScript.of(cp);
            switch (s) {
                case HAN -> han++;
                case HIRAGANA, KATAKANA -> kana++;
                case HANGUL -> hangul++;
                default -> { }
            }
        }
        int cjk = han + kana + hangul;
        if (total == 0 || cjk * 2 < total) {
            return null;
        }
        return kana > 0 ? "ja-JP" : hangul > 0 ? "ko-KR" : "zh-CN";
    }
}
