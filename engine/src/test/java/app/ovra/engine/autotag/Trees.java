package app.ovra.engine.autotag;

import app.ovra.engine.content.Box;
import app.ovra.engine.content.ContentPass;
import java.io.IOException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import org.apache.pdfbox.Loader;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;

/** Reads a tagged PDF's structure tree as a flat list of elements with their depth and text, for tests and the bench. */
public final class Trees {
    /**
     * One element: its type, depth below the root, the text of the content it owns (deep), its /Alt and
     * /ActualText, the /Scope or /ListNumbering of its attributes and whether it references an annotation.
     */
    public record Element(String type, int depth, String text, String alt, String actualText, String scope,
            boolean objr) {}

    private Trees() {}

    public static List<Element> elements(Path pdf) throws IOException {
        try (PDDocument doc = Loader.loadPDF(pdf.toFile())) {
            return elements(doc);
        }
    }

    public static List<Element> elements(PDDocument doc) {
        return elements(doc, null);
    }

    /**
     * The elements, and with {@code places} not null, for each element (by identity) where the text it owns (deep)
     * is drawn: one entry per text operator, "page:text@x,y" (its 0-based page, text and lower left corner to the
     * point). Two files that draw the same content (a document and its tagged copy) name the same text alike, give
     * or take a point where they compute its position differently.
     */
    public static List<Element> elements(PDDocument doc, Map<Element, List<String>> places) {
        List<Element> out = new ArrayList<>();
        var root = doc.getDocumentCatalog().getStructureTreeRoot();
        if (root == null) {
            return out;
        }
        Map<COSDictionary, Map<Integer, Marked>> scans = new HashMap<>();
        walk(doc, root.getCOSObject(), null, -1, out, scans, places, new ArrayList<>());
        return out;
    }

    /** What one MCID of a page shows: its text, and where each of its text operators draws. */
    private record Marked(String text, List<String> places) {}

    private static String walk(PDDocument doc, COSDictionary node, COSDictionary page, int depth, List<Element> out,
            Map<COSDictionary, Map<Integer, Marked>> scans, Map<Element, List<String>> places, List<String> into) {
        if (node.getDictionaryObject(COSName.PG) instanceof COSDictionary pg) {
            page = pg;
        }
        int at = out.size();
        if (depth >= 0) {
            out.add(null);
        }
        List<String> mine = new ArrayList<>();
        StringBuilder text = new StringBuilder();
        COSBase k = node.getDictionaryObject(COSName.K);
        List<COSBase> kids = new ArrayList<>();
        if (k instanceof COSArray a) {
            for (int i = 0; i < a.size(); i++) {
                kids.add(a.get(i));
            }
        } else if (k != null) {
            kids.add(k);
        }
        boolean objr = false;
        for (COSBase kid : kids) {
            COSBase r = kid instanceof COSObject o ? o.getObject() : kid;
            objr |= r instanceof COSDictionary od && COSName.OBJR.equals(od.getCOSName(COSName.TYPE));
            String t = null;
            Marked m = null;
            if (r instanceof COSInteger mcid) {
                m = marked(doc, page, mcid.intValue(), scans);
            } else if (r instanceof COSDictionary d) {
                if (COSName.MCR.equals(d.getCOSName(COSName.TYPE))) {
                    COSDictionary pg = d.getDictionaryObject(COSName.PG) instanceof COSDictionary p ? p : page;
                    m = marked(doc, pg, d.getInt(COSName.MCID), scans);
                } else if (!COSName.OBJR.equals(d.getCOSName(COSName.TYPE))) {
                    t = walk(doc, d, page, depth + 1, out, scans, places, mine);
                }
            }
            if (m != null) {
                t = m.text();
                mine.addAll(m.places());
            }
            if (t != null && !t.isBlank()) {
                if (text.length() > 0) {
                    text.append(' ');
                }
                text.append(t.strip());
            }
        }
        String s = text.toString();
        if (depth >= 0) {
            String scope = node.getDictionaryObject(COSName.A) instanceof COSDictionary a
                    ? (a.containsKey("Scope") ? a.getNameAsString("Scope") : a.getNameAsString("ListNumbering")) : null;
            Element e = new Element(node.getNameAsString(COSName.S), depth, s, node.getString(COSName.ALT),
                    node.getString(COSName.getPDFName("ActualText")), scope, objr);
            out.set(at, e);
            if (places != null) {
                places.put(e, mine);
            }
        }
        into.addAll(mine);
        return s;
    }

    /**
     * The whole text an MCID shows on a page, and where. The content pass's own summary caps each MCID's text,
     * which would cut a paragraph marked as one sequence short of the same paragraph marked line by line; here
     * nothing is cut.
     */
    private static Marked marked(PDDocument doc, COSDictionary page, int mcid,
            Map<COSDictionary, Map<Integer, Marked>> scans) {
        if (page == null) {
            return null;
        }
        Map<Integer, Marked> marks = scans.computeIfAbsent(page, p -> {
            Map<Integer, StringBuilder> acc = new HashMap<>();
            Map<Integer, List<String>> where = new HashMap<>();
            Map<String, List<Box>> drawn = new HashMap<>();
            int index = doc.getPages().indexOf(new PDPage(p));
            ContentPass.scan(new PDPage(p), index + 1, e -> {
                if (e.context().mcid() >= 0 && !e.context().artifact() && !e.text().isEmpty()
                        && !drawnAgain(drawn, e.text(), e.box())) {
                    StringBuilder b = acc.computeIfAbsent(e.context().mcid(), k -> new StringBuilder());
                    // Operators join with a space unless one side has it already, as the pass joins them.
                    if (b.length() > 0 && !Character.isWhitespace(b.charAt(b.length() - 1))
                            && !Character.isWhitespace(e.text().charAt(0))) {
                        b.append(' ');
                    }
                    b.append(e.text());
                    if (e.box() != null && !e.text().isBlank()) {
                        where.computeIfAbsent(e.context().mcid(), k -> new ArrayList<>()).add(index + ":"
                                + e.text().strip() + "@" + Math.round(e.box().x0()) + "," + Math.round(e.box().y0()));
                    }
                }
            });
            Map<Integer, Marked> m = new HashMap<>();
            acc.forEach((k, v) -> m.put(k, new Marked(v.toString().strip(), where.getOrDefault(k, List.of()))));
            return m;
        });
        return marks.get(mcid);
    }

    /**
     * Whether text repeats text drawn earlier on the page where it stands, give or take a fifth of its height (a
     * shadow, or a second impression for a bolder look): a reader hears it once, as the tagger tags it once.
     */
    private static boolean drawnAgain(Map<String, List<Box>> drawn, String text, Box box) {
        if (box == null || text.isBlank()) {
            return false;
        }
        List<Box> same = drawn.computeIfAbsent(text, k -> new ArrayList<>());
        // Within half its width too: the second of two like letters ("ll") stands a width further on.
        double tol = Math.min(0.2 * Math.max(1, box.height()), 0.5 * box.width());
        for (Box o : same) {
            if (Math.abs(o.x0() - box.x0()) <= tol && Math.abs(o.x1() - box.x1()) <= tol
                    && Math.abs(o.y0() - box.y0()) <= 0.2 * Math.max(1, box.height())) {
                return true;
            }
        }
        same.add(box);
        return false;
    }

    /** The tree as indented text, one element a line. */
    public static String outline(Path pdf) throws IOException {
        StringBuilder b = new StringBuilder();
        for (Element e : elements(pdf)) {
            b.append("  ".repeat(e.depth())).append(e.type()).append(": ")
                    .append(e.text().length() > 70 ? e.text().substring(0, 70) : e.text()).append('\n');
        }
        return b.toString();
    }
}
