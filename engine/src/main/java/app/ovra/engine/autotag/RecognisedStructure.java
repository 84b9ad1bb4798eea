package app.ovra.engine.autotag;

import app.ovra.engine.autotag.Layout.Entry;
import app.ovra.engine.autotag.Layout.TableUnit;
import app.ovra.engine.content.Box;
import app.ovra.engine.content.PaintKind;
import app.ovra.engine.content.TextStyle;
import app.ovra.engine.structure.StructElements;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.regex.Matcher;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;

/**
 * Structure for text recognised on page images and placed as an invisible text layer: the lines are read by the
 * rules that read vector text (tables by column alignment, blocks, list items, headings ranked by size, captions)
 * and written as the elements that own the lines' marked content, each line's text in a Span of its own.
 *
 * <p>Recognition knows no weight or typeface, so a heading stands out by its size alone: the caller estimates each
 * line's type size from its box, and gives a line the body's size unless it clearly stands out. Lines are taken
 * in the order given, which is their reading order.
 */
public final class RecognisedStructure {
    /**
     * A placed line: its text, its top and height as fractions of the displayed page (origin top left), its type
     * size in points, how many characters at its start are a list label with the space after it (0 for none), and its
     * parts, each placed in marked content of its own (the label, if any, the first).
     */
    public record PlacedLine(String text, double y, double height, double size, int labelChars,
            List<Part> parts) {}

    /**
     * A part of a placed line: characters {@code from} to {@code to} of its text, its x extent (fractions of the
     * page's width), the piece of the line it lies in (the line's words stand apart in pieces where they are far
     * apart, as the cells of a table row do), and the MCID it was placed with.
     */
    public record Part(int from, int to, double x0, double x1, int piece, int mcid) {}

    /** The placed lines of one page (page number counted from 1), in reading order. */
    public record Page(PDPage page, int pageNumber, List<PlacedLine> lines) {}

    /** The elements written: the top-level ones in reading order (their /P left to the caller), and how many in all. */
    public record Written(List<COSDictionary> elements, int created) {}

    private RecognisedStructure() {}

    /**
     * How many characters at the start of a line are its list label with the space after it, to be placed in
     * marked content of their own so that a label element can own them; 0 when the line starts with no label.
     */
    public static int labelChars(String text) {
        Line l = new Line(new PageModel.Paint(0, PaintKind.TEXT, new Box(0, 0, 1, 1), text, null));
        if (Blocks.listLabel(l) == null) {
            return 0;
        }
        Matcher m = Blocks.LABEL.matcher(text);
        return m.find() ? m.end() : 0;
    }

    /**
     * Writes the structure of the pages' lines below a Document element it makes under {@code root} (the structure
     * tree root), and takes that element out again: the top-level elements returned go where the caller puts them.
     *
     * @param pdf2 whether the elements are placed in the PDF 2.0 namespace
     */
    public static Written write(PDDocument doc, COSDictionary root, List<Page> pages, boolean pdf2) {
        List<Layout.Page> layoutPages = new ArrayList<>();
        Map<PageModel, Map<Integer, Integer>> mcids = new IdentityHashMap<>();
        Map<Integer, Integer> lineOfOp = new HashMap<>();
        List<List<Entry>> pageOrder = new ArrayList<>();
        List<PageModel> models = new ArrayList<>();
        Map<Double, Double> chars = new HashMap<>();
        List<List<Line>> pageLines = new ArrayList<>();
        List<Map<Line, Integer>> pageLineOf = new ArrayList<>();
        int ops = 0;
        for (Page page : pages) {
            PageModel pm = new PageModel(page.page(), page.pageNumber());
            Map<Integer, Integer> opMcid = new HashMap<>();
            List<Line> lines = new ArrayList<>();
            Map<Line, Integer> lineOf = new IdentityHashMap<>();
            Map<Double, Double> snapped = snappedStarts(page.lines());
            for (int i = 0; i < page.lines().size(); i++) {
                PlacedLine pl = page.lines().get(i);
                for (Line piece : pieces(pm, pl, ops, snapped)) {
                    lines.add(piece);
                    lineOf.put(piece, i);
                    chars.merge(piece.size, (double) piece.text().length(), Double::sum);
                }
                for (Part part : pl.parts()) {
                    opMcid.put(ops, part.mcid());
                    lineOfOp.put(ops++, i);
                }
            }
            models.add(pm);
            mcids.put(pm, opMcid);
            pageLines.add(lines);
            pageLineOf.add(lineOf);
        }
        double bodySize = chars.entrySet().stream().max(Map.Entry.comparingByValue()).map(Map.Entry::getKey).orElse(10.0);
        BodyStyle body = new BodyStyle(bodySize, false);
        for (int i = 0; i < pageLines.size(); i++) {
            pageOrder.add(order(pageLines.get(i), pageLineOf.get(i)));
        }
        Headings.classify(pageOrder, body);
        for (int i = 0; i < models.size(); i++) {
            List<Entry> order = pageOrder.get(i);
            layoutPages.add(new Layout.Page(models.get(i), order, Captions.find(order, body.size()), Map.of(), null));
        }
        Layout layout = new Layout(layoutPages, body.size(), false, Set.of(), false, 0, 0, 0);
        Node document = new LayoutWriter(layout, false).build();
        linesInSpans(document, lineOfOp);
        StructureWriter writer = new StructureWriter(doc, pdf2);
        writer.createElements(root, document);
        document.walk(n -> {
            for (int k = 0; k < n.ops.size(); k++) {
                writer.addMcid(n, n.page, mcids.get(n.page).get(n.ops.get(k)), n.ranks.get(k));
            }
        });
        writer.finish(document);
        COSDictionary made = writer.element(document);
        List<COSDictionary> top = new ArrayList<>();
        for (COSBase k : StructElements.kids(made)) {
            if ((k instanceof COSObject o ? o.getObject() : k) instanceof COSDictionary d) {
                top.add(d);
            }
        }
        StructElements.kids(root).removeObject(made);
        return new Written(top, writer.created() - 1);
    }

    /**
     * A placed line as lines of the layout, one for each of its pieces, in display space: a text operator for each
     * part, numbered from {@code firstOp} on in order (each stands for the MCID its part was placed with). A
     * label that is no label character (a bullet recognised as another glyph) reads as a bullet.
     */
    private static List<Line> pieces(PageModel pm, PlacedLine pl, int firstOp, Map<Double, Double> snapped) {
        double w = pm.width();
        double h = pm.height();
        // A box holds only the ink its characters have: one of capitals and digits alone is short for its size.
        double grow = Math.max(0, pl.size() - pl.height() * h) / 2;
        double y0 = (1 - pl.y() - pl.height()) * h - grow;
        double y1 = (1 - pl.y()) * h + grow;
        TextStyle style = new TextStyle(pl.size(), false, false, null);
        List<Line> out = new ArrayList<>();
        int piece = -1;
        int op = firstOp;
        for (Part part : pl.parts()) {
            String text = pl.text().substring(Math.min(part.from(), pl.text().length()), Math.min(part.to(), pl.text().length()));
            if (part.from() == 0 && part.to() == pl.labelChars() && pl.labelChars() > 0) {
                Matcher m = Blocks.LABEL.matcher(text);
                text = m.find() && m.group(1).length() == text.strip().length() ? text : "\u2022 ";
            }
            boolean starts = part.piece() != piece || out.isEmpty();
            double x0 = starts ? snapped.getOrDefault(part.x0(), part.x0()) : part.x0();
            PageModel.Paint paint = new PageModel.Paint(op++, PaintKind.TEXT, new Box(x0 * w, y0, part.x1() * w, y1),
                    text, style);
            if (starts) {
                out.add(new Line(paint));
                piece = part.piece();
            } else {
                out.get(out.size() - 1).add(paint);
            }
        }
        return out;
    }

    /**
     * Where the pieces of a page start, each moved to the middle of the starts near it: the left edges of a
     * column's cells, recognised, differ by a point or two with the shapes of their first letters, where the
     * rules that find columns expect them as exact as drawn text has them. Starts closer than {@link #SAME_START}
     * of the page's width to the one before them are near it.
     */
    private static Map<Double, Double> snappedStarts(List<PlacedLine> lines) {
        List<Double> starts = new ArrayList<>();
        for (PlacedLine pl : lines) {
            int piece = -1;
            for (Part part : pl.parts()) {
                if (part.piece() != piece) {
                    starts.add(part.x0());
                    piece = part.piece();
                }
            }
        }
        starts.sort(null);
        Map<Double, Double> out = new HashMap<>();
        for (int i = 0; i < starts.size(); ) {
            int j = i + 1;
            while (j < starts.size() && starts.get(j) - starts.get(j - 1) <= SAME_START) {
                j++;
            }
            double middle = starts.get((i + j - 1) / 2);
            for (int k = i; k < j; k++) {
                out.put(starts.get(k), middle);
            }
            i = j;
        }
        return out;
    }

    /** How close (a share of the page's width) the starts of pieces lie to count as one start. */
    private static final double SAME_START = 0.004;

    /**
     * A page's lines in reading order grouped into blocks, with each table found by column alignment standing
     * where its first line stood. Outside tables, the pieces of a recognised line are one line again.
     */
    private static List<Entry> order(List<Line> pieces, Map<Line, Integer> lineOf) {
        // A list label alone (the recogniser parts it from its text when the two stand far apart) and the text
        // beside it are one line, as they are when vector text draws them apart.
        List<Line> lines = new ArrayList<>();
        for (Line l : pieces) {
            Line last = lines.isEmpty() ? null : lines.get(lines.size() - 1);
            if (last != null && last.items.size() == 1 && Blocks.labelAlone(last.items.get(0)) && last.continuedBy(l.items.get(0))
                    && l.box.x0() - last.box.x1() <= 4 * Math.max(1, last.size)) {
                l.items.forEach(last::add);
            } else {
                lines.add(l);
            }
        }
        Map<Line, Integer> at = new IdentityHashMap<>();
        for (int i = 0; i < lines.size(); i++) {
            at.put(lines.get(i), i);
        }
        Map<Integer, TableUnit> tableAt = new HashMap<>();
        Set<Line> inTable = java.util.Collections.newSetFromMap(new IdentityHashMap<>());
        for (AlignedTables.Found f : AlignedTables.find(lines)) {
            tableAt.put(f.lines().stream().mapToInt(at::get).min().orElseThrow(), new TableUnit(f.grid(), f.cells()));
            inTable.addAll(f.lines());
        }
        List<Entry> seq = new ArrayList<>();
        List<Line> stretch = new ArrayList<>();
        for (int i = 0; i < lines.size(); i++) {
            TableUnit t = tableAt.get(i);
            if (t != null) {
                seq.addAll(Blocks.group(stretch));
                stretch = new ArrayList<>();
                seq.add(t);
            }
            Line l = lines.get(i);
            Line last = stretch.isEmpty() ? null : stretch.get(stretch.size() - 1);
            if (inTable.contains(l)) {
                continue;
            }
            if (last != null && lineOf.get(last).equals(lineOf.get(l))) {
                l.items.forEach(last::add);
            } else {
                stretch.add(l);
            }
        }
        seq.addAll(Blocks.group(stretch));
        return seq;
    }

    /**
     * Gives the text of each recognised line (not a label's) a Span of its own inside the element that owns it,
     * where the caller can say the line's language. A Span already there (a hyphenated line's, with its actual
     * text) is that.
     */
    private static void linesInSpans(Node document, Map<Integer, Integer> lineOfOp) {
        List<Node> owners = new ArrayList<>();
        document.walk(n -> {
            if (!n.ops.isEmpty() && !n.type.equals("Span") && !n.type.equals("Lbl")) {
                owners.add(n);
            }
        });
        for (Node n : owners) {
            Map<Integer, Node> spans = new HashMap<>();
            List<Integer> ops = new ArrayList<>(n.ops);
            List<Integer> ranks = new ArrayList<>(n.ranks);
            n.ops.clear();
            n.ranks.clear();
            for (int k = 0; k < ops.size(); k++) {
                Node span = spans.computeIfAbsent(lineOfOp.get(ops.get(k)), line -> {
                    Node s = n.child("Span").on(n.page);
                    s.lazy = true;
                    return s;
                });
                span.own(ops.get(k), ranks.get(k));
            }
        }
    }
}
