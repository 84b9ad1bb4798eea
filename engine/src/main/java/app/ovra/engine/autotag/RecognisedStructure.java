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
     * A placed line: its text, its box as fractions of the displayed page (origin top left), its type size in
     * points, the MCID of its text and, when the first {@code labelChars} characters (a list label and the space
     * after it) were placed apart, of those (else -1).
     */
    public record PlacedLine(String text, double x, double y, double width, double height, double size, int labelChars,
            int labelMcid, int mcid) {}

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
        List<List<Entry>> pageOrder = new ArrayList<>();
        List<PageModel> models = new ArrayList<>();
        Map<Double, Double> chars = new HashMap<>();
        List<List<Line>> pageLines = new ArrayList<>();
        for (Page page : pages) {
            PageModel pm = new PageModel(page.page(), page.pageNumber());
            Map<Integer, Integer> opMcid = new HashMap<>();
            List<Line> lines = new ArrayList<>();
            for (int i = 0; i < page.lines().size(); i++) {
                PlacedLine pl = page.lines().get(i);
                Line l = line(pm, pl, i, opMcid);
                lines.add(l);
                chars.merge(l.size, (double) l.text().length(), Double::sum);
            }
            models.add(pm);
            mcids.put(pm, opMcid);
            pageLines.add(lines);
        }
        double bodySize = chars.entrySet().stream().max(Map.Entry.comparingByValue()).map(Map.Entry::getKey).orElse(10.0);
        BodyStyle body = new BodyStyle(bodySize, false);
        for (List<Line> lines : pageLines) {
            pageOrder.add(order(lines));
        }
        Headings.classify(pageOrder, body);
        for (int i = 0; i < models.size(); i++) {
            List<Entry> order = pageOrder.get(i);
            layoutPages.add(new Layout.Page(models.get(i), order, Captions.find(order, body.size()), Map.of(), null));
        }
        Layout layout = new Layout(layoutPages, body.size(), false, Set.of(), false, 0, 0, 0);
        Node document = new LayoutWriter(layout, false).build();
        linesInSpans(document);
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
     * A placed line as a line of the layout, in display space. Its operator numbers are 2i for its label and
     * 2i + 1 for the rest, each standing for the MCID it was placed with. The label's share of the box is its
     * share of the characters; a label that is no label character (a bullet recognised as another glyph) reads
     * as a bullet.
     */
    private static Line line(PageModel pm, PlacedLine pl, int i, Map<Integer, Integer> opMcid) {
        double w = pm.width();
        double h = pm.height();
        double x0 = pl.x() * w;
        double x1 = (pl.x() + pl.width()) * w;
        double y0 = (1 - pl.y() - pl.height()) * h;
        double y1 = (1 - pl.y()) * h;
        TextStyle style = new TextStyle(pl.size(), false, false, null);
        int cut = pl.labelMcid() >= 0 && pl.labelChars() < pl.text().length() ? pl.labelChars() : 0;
        opMcid.put(2 * i + 1, pl.mcid());
        if (cut == 0) {
            return new Line(new PageModel.Paint(2 * i + 1, PaintKind.TEXT, new Box(x0, y0, x1, y1), pl.text(), style));
        }
        double xm = x0 + (x1 - x0) * cut / pl.text().length();
        opMcid.put(2 * i, pl.labelMcid());
        String label = pl.text().substring(0, cut);
        Matcher m = Blocks.LABEL.matcher(label);
        Line l = new Line(new PageModel.Paint(2 * i, PaintKind.TEXT, new Box(x0, y0, xm, y1),
                m.find() && m.group(1).length() == label.strip().length() ? label : "\u2022 ", style));
        l.add(new PageModel.Paint(2 * i + 1, PaintKind.TEXT, new Box(xm, y0, x1, y1), pl.text().substring(cut), style));
        return l;
    }

    /**
     * A page's lines in reading order grouped into blocks, with each table found by column alignment standing
     * where its first line stood. Outside tables, a line that carries on the one before it on its baseline (the
     * recogniser gives the pieces of a line apart where its words stand far apart) joins it.
     */
    private static List<Entry> order(List<Line> pieces) {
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
            if (last != null && last.continuedBy(l.items.get(0))) {
                l.items.forEach(last::add);
            } else {
                stretch.add(l);
            }
        }
        seq.addAll(Blocks.group(stretch));
        return seq;
    }

    /**
     * Gives each line's text (not a label's) a Span of its own inside the element that owns it, where the caller
     * can say the line's language. A Span already there (a hyphenated line's, with its actual text) is that.
     */
    private static void linesInSpans(Node document) {
        List<Node> owners = new ArrayList<>();
        document.walk(n -> {
            if (!n.ops.isEmpty() && !n.type.equals("Span") && !n.type.equals("Lbl")) {
                owners.add(n);
            }
        });
        for (Node n : owners) {
            for (int k = 0; k < n.ops.size(); k++) {
                if (n.ops.get(k) % 2 == 1) {
                    Node span = n.child("Span").on(n.page);
                    span.lazy = true;
                    span.own(n.ops.remove(k), n.ranks.remove(k));
                    k--;
                }
            }
        }
    }
}
