package app.ovra.engine.autotag;

import app.ovra.engine.autotag.Layout.AnnotUnit;
import app.ovra.engine.autotag.Layout.Entry;
import app.ovra.engine.autotag.Layout.FigureUnit;
import app.ovra.engine.autotag.Layout.FormTextUnit;
import app.ovra.engine.autotag.Layout.TableUnit;
import app.ovra.engine.autotag.Layout.Unit;
import java.util.ArrayList;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import org.apache.pdfbox.cos.COSDictionary;

/**
 * Writes a document's {@link Layout} as the structure to tag it with: a Document element with headings,
 * paragraphs (joined again where a column or page break cut them), lists nested by indent, tables with their
 * header cells, figures with alternate text, captions, tables of contents, links, form fields and annotations, in
 * reading order. Each element owns the operators of its content, each operator with its position in reading
 * order.
 */
final class LayoutWriter {
    /** Counts of what was written, for the reply. */
    static final class Counts {
        int headings;
        int paragraphs;
        int lists;
        int listItems;
        int tables;
        int figures;
        int captions;
        int tocEntries;
    }

    private final Layout layout;
    /** Whether the recognised lines can be placed as text (else they become the scanned image's alternate text). */
    private final boolean ocrLayer;
    final Counts counts = new Counts();
    /** The next position in reading order handed to an operator. */
    private int rank;

    LayoutWriter(Layout layout, boolean ocrLayer) {
        this.layout = layout;
        this.ocrLayer = ocrLayer;
    }

    /** Builds the Document element with everything found below it. */
    Node build() {
        Node doc = new Node("Document");
        Emit state = new Emit();
        for (Layout.Page page : layout.pages()) {
            emitPage(doc, page, state);
        }
        return doc;
    }

    /** What emitting carries from one block (and page) to the next. */
    private static final class Emit {
        int prevLevel;
        /** The paragraph emitted last, while nothing else has come after it. */
        Node para;
        Blocks.Block paraBlock;
        PageModel paraPage;
        /** The table of contents being filled, while its entries follow one another (across pages too). */
        Node toc;
        /** The open lists, outermost first, while list items follow one another (across pages too). */
        final List<ListFrame> lists = new ArrayList<>();
        /** The body of the list item emitted last, while nothing else has come after it. */
        Node item;
        Blocks.Block itemBlock;
        PageModel itemPage;
        /** Where the text of that item's body starts (its first block's, across the blocks that carry it on). */
        double itemBodyX;
    }

    /**
     * Whether a paragraph block carries on the paragraph before it across a column or page break (within a column
     * the line grouping has already decided): the style is the same, and the earlier part either does not end a
     * sentence, or ends it on a full line (a paragraph's last line is rarely full, a broken-off one usually is).
     * A part of one line is full when it spans the lines of the part that follows.
     */
    static boolean carriesOn(Blocks.Block prev, Blocks.Block next, boolean samePage) {
        if (prev == null || Math.abs(prev.size() - next.size()) > 0.5 || prev.bold() != next.bold()) {
            return false;
        }
        if (samePage && next.first().top() <= prev.last().top()) {
            return false; // not a column break
        }
        String end = prev.last().text();
        String start = next.first().text();
        if (end.isEmpty() || start.isEmpty()) {
            return false;
        }
        double slack = 1.5 * prev.size();
        boolean full = prev.lines.size() >= 2 ? prev.last().box.x1() >= prev.maxX1() - slack
                : next.lines.size() >= 2 && Math.abs(prev.first().box.x0() - next.minX0()) <= slack
                        && prev.first().box.x1() >= next.maxX1() - slack;
        if (end.matches(".*[.!?:;]['\"\u201d\u2019)]?$")) {
            return full;
        }
        return Character.isLowerCase(start.codePointAt(0)) || full || prev.lines.size() == 1;
    }

    private void emitPage(Node doc, Layout.Page page, Emit state) {
        int prevLevel = state.prevLevel;
        PageModel p = page.model();
        Map<Integer, List<COSDictionary>> links = page.linkOps();
        List<RecognisedTextLayer.Line> recognised = page.recognised();
        Map<Unit, Blocks.Block> captionOf = page.captions();
        List<ListFrame> lists = state.lists;
        for (Entry o : page.order()) {
            boolean paragraph = o instanceof Blocks.Block pb && pb.role == Blocks.Role.PARAGRAPH;
            if (paragraph && state.item != null && carriesOn(state.itemBlock, (Blocks.Block) o, state.itemPage == p)
                    && Math.abs(((Blocks.Block) o).first().box.x0() - state.itemBodyX) <= 1.2 * state.itemBlock.size()) {
                // The rest of a list item, carried over to the next column or page.
                Blocks.Block b = (Blocks.Block) o;
                Node body = state.item.parent.child("LBody").on(p);
                body.sameAs = state.item.sameAs != null ? state.item.sameAs : state.item;
                dehyphenate(state.item, state.itemBlock.last(), b.first());
                addLines(body, b.lines, links);
                state.item = body;
                state.itemBlock = b;
                state.itemPage = p;
                continue;
            }
            if (paragraph && state.item != null && state.itemPage == p && Blocks.setUnder(state.itemBlock.last(),
                    state.itemBlock.size(), state.itemBodyX, ((Blocks.Block) o).first())) {
                // A block set under the text of an item carried over from the page before (a code block): the
                // item's too, as the line grouping keeps it within one page.
                Blocks.Block b = (Blocks.Block) o;
                addLines(state.item, b.lines, links);
                state.itemBlock = b;
                continue;
            }
            if (!(o instanceof Blocks.Block ib && ib.role == Blocks.Role.LIST_ITEM)) {
                state.item = null;
                state.itemBlock = null;
            }
            if (!(o instanceof Blocks.Block tb && tb.role == Blocks.Role.TOC_ENTRY)) {
                state.toc = null;
            }
            if (!paragraph && !(o instanceof Blocks.Block cb0 && cb0.role == Blocks.Role.CAPTION)) {
                state.para = null;
                state.paraBlock = null;
            }
            if (!(o instanceof Blocks.Block b) || b.role != Blocks.Role.LIST_ITEM) {
                if (!(o instanceof Blocks.Block cb && cb.role == Blocks.Role.CAPTION)) {
                    lists.clear();
                }
            }
            if (o instanceof Blocks.Block b) {
                switch (b.role) {
                    case HEADING -> {
                        int level = Math.min(b.level, prevLevel + 1);
                        prevLevel = level;
                        Node h = doc.child("H" + level).on(p);
                        addLines(h, b.lines, links);
                        counts.headings++;
                    }
                    case PARAGRAPH -> {
                        Node para = doc.child("P").on(p);
                        if (state.para != null && carriesOn(state.paraBlock, b, state.paraPage == p)) {
                            para.sameAs = state.para.sameAs != null ? state.para.sameAs : state.para;
                            dehyphenate(state.para, state.paraBlock.last(), b.first());
                        } else {
                            counts.paragraphs++;
                        }
                        addLines(para, b.lines, links);
                        state.para = para;
                        state.paraBlock = b;
                        state.paraPage = p;
                    }
                    case LIST_ITEM -> {
                        state.item = listItem(doc, p, b, lists, links);
                        state.itemBlock = b;
                        state.itemBodyX = b.bodyX;
                        state.itemPage = p;
                    }
                    case CAPTION -> { } // written with its figure or table
                    case TOC_ENTRY -> {
                        if (state.toc == null) {
                            state.toc = doc.child("TOC");
                        }
                        Node item = state.toc.child("TOCI");
                        addLines(item.child("P").on(p), b.lines, links);
                        counts.tocEntries++;
                    }
                }
            } else if (o instanceof FigureUnit f) {
                if (recognised != null && ocrLayer && f.box().width() * f.box().height() >= 0.5 * p.width() * p.height()) {
                    continue; // the scan itself: its text is placed below, the image stays decoration
                }
                Node fig = doc.child("Figure").on(p);
                f.ops().forEach(op -> fig.own(op, rank++));
                fig.bbox = p.toUser(f.box());
                Blocks.Block cap = captionOf.get(f);
                fig.alt = cap != null ? cap.text() : "Image on page " + p.pageNumber;
                if (recognised != null && !ocrLayer && cap == null && !recognisedText(recognised).isEmpty()) {
                    fig.alt = recognisedText(recognised);
                }
                counts.figures++;
                if (cap != null) {
                    // Inside the figure, before or after the image as it is read.
                    Node caption = fig.child("Caption").on(p);
                    caption.lazy = true;
                    addLines(caption, cap.lines, links);
                    counts.captions++;
                }
            } else if (o instanceof TableUnit t) {
                table(doc, p, t, captionOf.get(t), links);
            } else if (o instanceof AnnotUnit a) {
                Node n = doc.child(a.type()).on(p);
                n.annotations.add(a.annotation());
                n.alt = a.alt();
            } else if (o instanceof FormTextUnit ft) {
                Node n = doc.child("P").on(p);
                n.own(ft.op(), rank++);
                counts.paragraphs++;
            }
        }
        if (recognised != null && ocrLayer) {
            for (int i = 0; i < recognised.size(); i++) {
                Node line = doc.child("P").on(p);
                line.ocrLine = i;
                counts.paragraphs++;
            }
        }
        state.prevLevel = prevLevel;
    }

    /** The recognised text of a page, lines joined, capped for use as alternate text. */
    private static String recognisedText(List<RecognisedTextLayer.Line> lines) {
        StringBuilder b = new StringBuilder();
        for (RecognisedTextLayer.Line l : lines) {
            if (b.length() > 0) {
                b.append(' ');
            }
            b.append(l.text().strip());
            if (b.length() > 4000) {
                break;
            }
        }
        return b.length() > 4000 ? b.substring(0, 4000) : b.toString().strip();
    }

    private record ListFrame(double labelX, Node list, Node lastBody, boolean numbered) {}

    /** Writes a list item into the open lists (opening or closing nested ones by indent); returns its body. */
    private Node listItem(Node doc, PageModel p, Blocks.Block b, List<ListFrame> lists, Map<Integer, List<COSDictionary>> links) {
        double tol = 0.5 * Math.max(layout.bodySize(), b.size());
        while (!lists.isEmpty() && lists.get(lists.size() - 1).labelX() > b.labelX + tol) {
            lists.remove(lists.size() - 1);
        }
        boolean numbered = labelText(b).matches(".*[0-9A-Za-z].*");
        if (!lists.isEmpty() && Math.abs(lists.get(lists.size() - 1).labelX() - b.labelX) <= tol
                && lists.get(lists.size() - 1).numbered() != numbered && lists.size() == 1) {
            lists.clear(); // bullets after numbers (or the reverse) at the top level: a new list
        }
        Node list;
        if (lists.isEmpty()) {
            list = doc.child("L");
            counts.lists++;
            lists.add(new ListFrame(b.labelX, list, null, numbered));
        } else if (b.labelX > lists.get(lists.size() - 1).labelX() + tol && lists.get(lists.size() - 1).lastBody() != null) {
            // Deeper than the current list: a nested list inside the last item's body.
            Node body = lists.get(lists.size() - 1).lastBody();
            list = body.child("L");
            list.lazy = true;
            counts.lists++;
            lists.add(new ListFrame(b.labelX, list, null, numbered));
        } else {
            list = lists.get(lists.size() - 1).list();
        }
        if (list.listNumbering == null) {
            list.listNumbering = numbering(labelText(b));
        }
        Node li = list.child("LI");
        Node lbody;
        if (b.label != null) {
            Node lbl = li.child("Lbl").on(p);
            int[] labelOps = new int[Math.max(1, b.labelOps)];
            for (int k = 0; k < labelOps.length; k++) {
                labelOps[k] = b.first().items.get(k).op();
                lbl.own(labelOps[k], rank++);
            }
            lbody = li.child("LBody").on(p);
            List<Line> rest = new ArrayList<>(b.lines);
            addLines(lbody, rest, links, labelOps);
        } else {
            lbody = li.child("LBody").on(p);
            addLines(lbody, b.lines, links);
        }
        ListFrame top = lists.get(lists.size() - 1);
        lists.set(lists.size() - 1, new ListFrame(top.labelX(), list, lbody, top.numbered()));
        counts.listItems++;
        return lbody;
    }

    /** The ListNumbering attribute value that names a label's kind. */
    static String numbering(String label) {
        String l = label.replaceAll("[().]", "");
        if (l.matches("\\d+")) {
            return "Decimal";
        }
        if (l.matches("[ivxlcdm]+") && !l.equals("c") && !l.equals("d")) {
            return l.length() > 1 || l.equals("i") ? "LowerRoman" : "LowerAlpha";
        }
        if (l.matches("[IVXLCDM]+") && !l.equals("C") && !l.equals("D")) {
            return l.length() > 1 || l.equals("I") ? "UpperRoman" : "UpperAlpha";
        }
        if (l.matches("[a-z]")) {
            return "LowerAlpha";
        }
        if (l.matches("[A-Z]")) {
            return "UpperAlpha";
        }
        return switch (l) {
            case "\u25e6", "\u25cb", "o" -> "Circle";
            case "\u25aa", "\u25ab", "\u25a0", "\u25a1" -> "Square";
            default -> "Disc";
        };
    }

    private static String labelText(Blocks.Block b) {
        StringBuilder joined = new StringBuilder();
        for (int k = 0; k < Math.max(1, b.labelOps); k++) {
            joined.append(b.first().items.get(k).text());
        }
        String t = joined.toString().strip();
        java.util.regex.Matcher m = Blocks.LABEL.matcher(t);
        return m.find() ? m.group(1) : t;
    }

    private void table(Node doc, PageModel p, TableUnit t, Blocks.Block caption, Map<Integer, List<COSDictionary>> links) {
        Node table = doc.child("Table").on(p);
        table.bbox = p.toUser(t.grid().box());
        counts.tables++;
        boolean captionBelow = caption != null && caption.first().top() <= t.grid().box().y0();
        if (caption != null && !captionBelow) {
            addLines(table.child("Caption").on(p), caption.lines, links);
            counts.captions++;
        }
        int rows = t.cells().size();
        int cols = rows == 0 ? 0 : t.cells().get(0).size();
        boolean headerRow = rows >= 2 && rowBold(t, 0) && !allBold(t);
        boolean headerCol = cols >= 2 && rows >= 2 && colBold(t, 0, headerRow ? 1 : 0) && !allBold(t);
        for (int r = 0; r < rows; r++) {
            Node tr = table.child("TR");
            for (int c = 0; c < cols; c++) {
                boolean th = (headerRow && r == 0) || (headerCol && c == 0);
                Node cell = tr.child(th ? "TH" : "TD").on(p);
                if (th) {
                    cell.scope = headerRow && r == 0 ? (headerCol && c == 0 ? "Both" : "Column") : "Row";
                }
                addLines(cell, t.cells().get(r).get(c), links);
            }
        }
        if (captionBelow) {
            addLines(table.child("Caption").on(p), caption.lines, links);
            counts.captions++;
        }
    }

    private static boolean rowBold(TableUnit t, int r) {
        boolean any = false;
        for (List<Line> cell : t.cells().get(r)) {
            for (Line l : cell) {
                if (!l.bold) {
                    return false;
                }
                any = true;
            }
        }
        return any;
    }

    private static boolean colBold(TableUnit t, int c, int fromRow) {
        boolean any = false;
        for (int r = fromRow; r < t.cells().size(); r++) {
            for (Line l : t.cells().get(r).get(c)) {
                if (!l.bold) {
                    return false;
                }
                any = true;
            }
        }
        return any;
    }

    private static boolean allBold(TableUnit t) {
        for (int r = 0; r < t.cells().size(); r++) {
            if (!rowBold(t, r)) {
                return false;
            }
        }
        return true;
    }

    /**
     * A word broken at the end of a line by a hyphen reads as one word again: the operator that ends with the
     * hyphen becomes a Span whose ActualText leaves the hyphen out. Only when the next line goes on in lower case.
     */
    private static void dehyphenate(Node owner, Line line, Line next) {
        String t = line.text();
        String n = next.text();
        if (t.length() < 3 || !t.endsWith("-") || !Character.isLetter(t.charAt(t.length() - 2)) || n.isEmpty()
                || !Character.isLowerCase(n.codePointAt(0))) {
            return;
        }
        PageModel.Paint last = line.items.get(line.items.size() - 1);
        int at = owner.ops.lastIndexOf(last.op());
        String text = last.text().stripTrailing();
        if (at < 0 || !text.endsWith("-")) {
            return;
        }
        Node span = owner.child("Span").on(owner.page);
        span.lazy = true;
        span.actualText = text.substring(0, text.length() - 1);
        span.own(owner.ops.remove(at), owner.ranks.remove(at));
    }

    private void addLines(Node n, List<Line> ls, Map<Integer, List<COSDictionary>> links, int... skip) {
        Map<COSDictionary, Node> linkNodes = new IdentityHashMap<>();
        for (int li = 0; li < ls.size(); li++) {
            Line l = ls.get(li);
            for (PageModel.Paint item : l.items) {
                if (java.util.Arrays.stream(skip).anyMatch(op -> op == item.op())) {
                    continue;
                }
                List<COSDictionary> annots = links.get(item.op());
                if (annots != null) {
                    Node link = linkNodes.computeIfAbsent(annots.get(0), a -> {
                        Node k = n.child("Link").on(n.page);
                        k.lazy = true;
                        k.annotations.addAll(annots);
                        return k;
                    });
                    link.own(item.op(), rank++);
                } else {
                    n.own(item.op(), rank++);
                }
            }
            if (li + 1 < ls.size()) {
                dehyphenate(n, l, ls.get(li + 1));
            }
        }
    }
}
