package app.ovra.engine.autotag;

import app.ovra.engine.content.Box;
import app.ovra.engine.content.PaintKind;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.HashSet;
import java.util.IdentityHashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import java.util.regex.Pattern;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.interactive.annotation.PDAnnotation;

/**
 * Turns the untagged content of a document into a structure: running headers, footers and page numbers are left
 * as artifacts; ruled tables, figures and form fields are found; the rest is read in column order, grouped into
 * paragraphs, headings (levels from their size and weight relative to the body text), lists (nested by indent)
 * and captions.
 */
final class DocumentLayout {
    /** Share of the page height at the top and at the bottom where running headers and footers live. */
    private static final double MARGIN_BAND = 0.12;
    private static final Pattern PAGE_NUMBER = Pattern.compile(
            "^(?i)(page|seite|p\\.|pg\\.?)?\\s*[-\\u2013\\u2014]?\\s*(\\d{1,4}|[ivxlcdm]{1,7})\\s*[-\\u2013\\u2014]?"
                    + "(\\s*(of|/|von|de)\\s*\\d{1,4})?$");

    /** Counts of what was found, for the reply. */
    static final class Counts {
        int headings;
        int paragraphs;
        int lists;
        int listItems;
        int tables;
        int figures;
        int captions;
        int links;
        int formFields;
        int annotations;
        int artifactLines;
        int tocEntries;
        boolean multiColumn;
    }

    /** Unit of reading order on a page. */
    private sealed interface Unit permits LineUnit, FigureUnit, TableUnit, AnnotUnit, FormTextUnit {
        Box box();
    }

    private record LineUnit(Line line) implements Unit {
        public Box box() {
            return line.box;
        }
    }

    private record FigureUnit(Box box, List<Integer> ops) implements Unit {}

    private record TableUnit(RuledTables.Grid grid, List<List<List<Line>>> cells) implements Unit {
        public Box box() {
            return grid.box();
        }
    }

    private record AnnotUnit(Box box, COSDictionary annotation, String type, String alt) implements Unit {}

    private record FormTextUnit(Box box, int op) implements Unit {}

    private final List<PageModel> pages;
    private final boolean columns;
    final Counts counts = new Counts();
    private final Map<PageModel, List<Line>> lines = new IdentityHashMap<>();
    private final Map<PageModel, List<Unit>> extraUnits = new IdentityHashMap<>();
    private final Set<Line> artifacts = java.util.Collections.newSetFromMap(new IdentityHashMap<>());
    private double bodySize = 10;
    /** The next position in reading order handed to an operator. */
    private int rank;
    private boolean bodyBold;
    /** Per page: text operators that lie in a link's rectangle, to the link annotation. */
    private final Map<PageModel, Map<Integer, COSDictionary>> linkOps = new IdentityHashMap<>();

    /** Recognised lines per page number. */
    private final Map<Integer, List<RecognisedTextLayer.Line>> ocr;
    /** Whether the recognised lines can be placed as text (else they become the scanned image's alternate text). */
    private final boolean ocrLayer;

    DocumentLayout(List<PageModel> pages, boolean columns, Map<Integer, List<RecognisedTextLayer.Line>> ocr,
            boolean ocrLayer) {
        this.pages = pages;
        this.columns = columns;
        this.ocr = ocr;
        this.ocrLayer = ocrLayer;
    }

    /** Builds the Document element with everything found below it. */
    Node build() {
        for (PageModel p : pages) {
            collect(p);
        }
        findRunningArtifacts();
        measureBody();
        List<List<Blocks.Block>> pageBlocks = new ArrayList<>();
        List<List<Object>> pageOrder = new ArrayList<>();
        for (PageModel p : pages) {
            List<Unit> units = new ArrayList<>(extraUnits.getOrDefault(p, List.of()));
            for (Line l : lines.get(p)) {
                if (!artifacts.contains(l)) {
                    units.add(new LineUnit(l));
                }
            }
            double gutter = Math.max(6, 0.9 * bodySize);
            List<Unit> ordered = ReadingOrder.order(units, Unit::box, columns, gutter);
            counts.multiColumn |= hasColumns(ordered);
            // Lines of one stretch (between other units) form blocks.
            List<Object> seq = new ArrayList<>();
            List<Line> stretch = new ArrayList<>();
            for (Unit u : ordered) {
                if (u instanceof LineUnit lu) {
                    stretch.add(lu.line());
                } else {
                    if (!stretch.isEmpty()) {
                        seq.addAll(Blocks.group(stretch));
                        stretch = new ArrayList<>();
                    }
                    seq.add(u);
                }
            }
            if (!stretch.isEmpty()) {
                seq.addAll(Blocks.group(stretch));
            }
            pageOrder.add(seq);
            List<Blocks.Block> bs = new ArrayList<>();
            seq.forEach(o -> {
                if (o instanceof Blocks.Block b) {
                    bs.add(b);
                }
            });
            pageBlocks.add(bs);
        }
        classify(pageBlocks);
        Node doc = new Node("Document");
        Emit state = new Emit();
        for (int i = 0; i < pages.size(); i++) {
            emitPage(doc, pages.get(i), pageOrder.get(i), state);
        }
        return doc;
    }

    // ------------------------------------------------------------------ collection

    private void collect(PageModel p) {
        List<Unit> extra = new ArrayList<>();
        List<RuledTables.Grid> grids = p.usable() ? RuledTables.find(p.paints) : List.of();
        Map<RuledTables.Grid, TreeMap<Integer, List<PageModel.Paint>>> cellItems = new LinkedHashMap<>();
        List<PageModel.Paint> text = new ArrayList<>();
        List<FigureUnit> figures = new ArrayList<>();
        double pageArea = p.width() * p.height();
        for (PageModel.Paint paint : p.paints) {
            if (paint.kind() == PaintKind.TEXT && !paint.blank()) {
                RuledTables.Grid g = gridOf(grids, paint.box());
                if (g != null) {
                    int[] rc = g.cellAt(cx(paint.box()), cy(paint.box()));
                    cellItems.computeIfAbsent(g, k -> new TreeMap<>())
                            .computeIfAbsent(rc[0] * 10_000 + rc[1], k -> new ArrayList<>()).add(paint);
                } else {
                    text.add(paint);
                }
            } else if (paint.kind() == PaintKind.FORM && !paint.blank()) {
                extra.add(new FormTextUnit(paint.box(), paint.op()));
            } else if (paint.kind() == PaintKind.IMAGE || paint.kind() == PaintKind.FORM) {
                Box b = clip(paint.box(), p.crop);
                if (b != null && Math.min(b.width(), b.height()) >= 12 && b.width() * b.height() >= 0.002 * pageArea) {
                    mergeFigure(figures, b, paint.op());
                }
            }
        }
        for (RuledTables.Grid g : grids) {
            TreeMap<Integer, List<PageModel.Paint>> items = cellItems.getOrDefault(g, new TreeMap<>());
            List<List<List<Line>>> cells = new ArrayList<>();
            for (int r = 0; r < g.rows(); r++) {
                List<List<Line>> row = new ArrayList<>();
                for (int c = 0; c < g.cols(); c++) {
                    row.add(Line.build(items.getOrDefault(r * 10_000 + c, List.of())));
                }
                cells.add(row);
            }
            extra.add(new TableUnit(g, cells));
        }
        extra.addAll(figures);
        List<Line> pageLines = new ArrayList<>(Line.build(text));
        Map<Line, Line> origin = new IdentityHashMap<>();
        List<Line> pieces = AlignedTables.splitAtColumns(pageLines, origin);
        List<AlignedTables.Found> aligned = AlignedTables.find(pieces);
        if (!aligned.isEmpty()) {
            // Lines that went into a table are replaced by their pieces; the pieces left over stay text.
            Set<Line> used = java.util.Collections.newSetFromMap(new IdentityHashMap<>());
            Set<Line> split = java.util.Collections.newSetFromMap(new IdentityHashMap<>());
            for (AlignedTables.Found f : aligned) {
                extra.add(new TableUnit(f.grid(), f.cells()));
                used.addAll(f.lines());
                f.lines().forEach(l -> split.add(origin.get(l)));
            }
            List<Line> kept = new ArrayList<>();
            for (Line l : pageLines) {
                if (!split.contains(l)) {
                    kept.add(l);
                }
            }
            for (Line piece : pieces) {
                if (split.contains(origin.get(piece)) && !used.contains(piece)) {
                    kept.add(piece);
                }
            }
            pageLines = kept;
        }
        lines.put(p, pageLines);
        collectAnnotations(p, extra, text);
        extraUnits.put(p, extra);
    }

    private static void mergeFigure(List<FigureUnit> figures, Box b, int op) {
        for (int i = 0; i < figures.size(); i++) {
            FigureUnit f = figures.get(i);
            if (f.box().overlapArea(b) > 0) {
                List<Integer> ops = new ArrayList<>(f.ops());
                ops.add(op);
                figures.set(i, new FigureUnit(Box.union(f.box(), b), ops));
                return;
            }
        }
        figures.add(new FigureUnit(b, new ArrayList<>(List.of(op))));
    }

    private void collectAnnotations(PageModel p, List<Unit> extra, List<PageModel.Paint> text) {
        List<PDAnnotation> annots;
        try {
            annots = p.page.getAnnotations();
        } catch (java.io.IOException | RuntimeException e) {
            return;
        }
        Map<Integer, COSDictionary> ops = new HashMap<>();
        for (PDAnnotation a : annots) {
            COSDictionary d = a.getCOSObject();
            String sub = d.getNameAsString(COSName.SUBTYPE);
            if (sub == null || sub.equals("Popup") || sub.equals("PrinterMark") || a.isHidden()
                    || a.getRectangle() == null) {
                continue;
            }
            var r = a.getRectangle();
            Box box = Box.of(r.getLowerLeftX(), r.getLowerLeftY(), r.getUpperRightX(), r.getUpperRightY());
            if (box == null) {
                continue;
            }
            box = p.toDisplay(box);
            if (sub.equals("Link")) {
                boolean any = false;
                for (PageModel.Paint t : text) {
                    if (contains(box, cx(t.box()), cy(t.box()))) {
                        ops.putIfAbsent(t.op(), d);
                        any = true;
                    }
                }
                if (!any) {
                    extra.add(new AnnotUnit(box, d, "Link", null));
                }
                counts.links++;
            } else if (sub.equals("Widget")) {
                extra.add(new AnnotUnit(box, d, "Form", fieldDescription(d, box, text)));
                counts.formFields++;
            } else {
                extra.add(new AnnotUnit(box, d, "Annot", null));
                counts.annotations++;
            }
        }
        linkOps.put(p, ops);
    }

    /**
     * What a form field without a tooltip (/TU) is described by: a short text just left of its widget on the same
     * row, else one right above it, else the field's name. Null when the field has a tooltip.
     */
    private static String fieldDescription(COSDictionary widget, Box box, List<PageModel.Paint> text) {
        COSDictionary field = widget;
        for (int depth = 0; field != null && depth < 16; depth++) {
            if (field.getString(COSName.TU) != null && !field.getString(COSName.TU).isBlank()) {
                return null;
            }
            field = field.getCOSDictionary(COSName.PARENT);
        }
        PageModel.Paint left = null;
        PageModel.Paint above = null;
        for (PageModel.Paint t : text) {
            Box b = t.box();
            String tt = t.text().strip();
            if (tt.length() > 60 || tt.endsWith(".")) {
                continue; // running text, not a label
            }
            double overlap = Math.min(b.y1(), box.y1()) - Math.max(b.y0(), box.y0());
            if (overlap > 0.4 * Math.min(b.height(), box.height()) && b.x1() <= box.x0() + 2
                    && box.x0() - b.x1() < 60 && (left == null || b.x1() > left.box().x1())) {
                left = t;
            }
            if (b.y0() >= box.y1() - 2 && b.y0() - box.y1() < 2 * Math.max(b.height(), 8)
                    && b.x0() < box.x1() && b.x1() > box.x0() && (above == null || b.y0() < above.box().y0())) {
                above = t;
            }
        }
        PageModel.Paint label = left != null ? left : above;
        if (label != null) {
            return label.text().strip();
        }
        String name = widget.getString(COSName.T);
        if (name == null && widget.getCOSDictionary(COSName.PARENT) != null) {
            name = widget.getCOSDictionary(COSName.PARENT).getString(COSName.T);
        }
        return name == null || name.isBlank() ? "Form field" : name.strip();
    }

    // ------------------------------------------------------------------ document-wide measures

    /** Lines in the top or bottom band that repeat across pages (digits aside), and page numbers there. */
    private void findRunningArtifacts() {
        Map<String, Set<Integer>> seen = new HashMap<>();
        Map<Line, String> keys = new IdentityHashMap<>();
        for (PageModel p : pages) {
            for (Line l : lines.get(p)) {
                if (!inMarginBand(p, l)) {
                    continue;
                }
                String key = l.text().toLowerCase(Locale.ROOT).replaceAll("\\d+", "#").replaceAll("\\s+", " ")
                        + (l.top() > p.crop.y0() + p.height() / 2 ? "|top" : "|bottom");
                keys.put(l, key);
                seen.computeIfAbsent(key, k -> new HashSet<>()).add(p.pageNumber);
            }
        }
        int minPages = Math.max(2, (int) Math.ceil(0.4 * pages.size()));
        for (Map.Entry<Line, String> e : keys.entrySet()) {
            Line l = e.getKey();
            if (seen.get(e.getValue()).size() >= minPages || PAGE_NUMBER.matcher(l.text()).matches()) {
                artifacts.add(l);
                counts.artifactLines++;
            }
        }
    }

    private static boolean inMarginBand(PageModel p, Line l) {
        double top = p.crop.y1() - MARGIN_BAND * p.height();
        double bottom = p.crop.y0() + MARGIN_BAND * p.height();
        return l.bottom() >= top || l.top() <= bottom;
    }

    /** The body text's size and weight: those that set the most characters. */
    private void measureBody() {
        Map<String, Double> chars = new HashMap<>();
        for (PageModel p : pages) {
            for (Line l : lines.get(p)) {
                if (!artifacts.contains(l)) {
                    chars.merge(l.size + "|" + l.bold, (double) l.text().length(), Double::sum);
                }
            }
        }
        double best = -1;
        for (Map.Entry<String, Double> e : chars.entrySet()) {
            if (e.getValue() > best) {
                best = e.getValue();
                String[] parts = e.getKey().split("\\|");
                bodySize = Double.parseDouble(parts[0]);
                bodyBold = Boolean.parseBoolean(parts[1]);
            }
        }
    }

    /** Headings by size and weight relative to the body; levels by the rank of their style in the document. */
    private void classify(List<List<Blocks.Block>> pageBlocks) {
        TreeMap<Double, Set<Boolean>> styles = new TreeMap<>();
        for (List<Blocks.Block> bs : pageBlocks) {
            for (Blocks.Block b : bs) {
                if (b.role == Blocks.Role.PARAGRAPH && isHeading(b)) {
                    b.role = Blocks.Role.HEADING;
                    styles.computeIfAbsent(b.size(), k -> new HashSet<>()).add(b.bold());
                } else if (b.role == Blocks.Role.LIST_ITEM && isHeading(b) && b.size() >= bodySize * 1.12) {
                    // "1. Introduction" set large is a numbered heading, not a list.
                    b.role = Blocks.Role.HEADING;
                    styles.computeIfAbsent(b.size(), k -> new HashSet<>()).add(b.bold());
                }
            }
        }
        List<String> ranks = new ArrayList<>();
        for (Double size : styles.descendingKeySet()) {
            Set<Boolean> weights = styles.get(size);
            if (weights.contains(true)) {
                ranks.add(size + "|true");
            }
            if (weights.contains(false)) {
                ranks.add(size + "|false");
            }
        }
        for (List<Blocks.Block> bs : pageBlocks) {
            for (Blocks.Block b : bs) {
                if (b.role == Blocks.Role.HEADING) {
                    b.level = Math.min(6, ranks.indexOf(b.size() + "|" + b.bold()) + 1);
                }
            }
        }
    }

    private boolean isHeading(Blocks.Block b) {
        String t = b.text();
        if (b.lines.size() > 3 || t.length() > 200 || t.chars().noneMatch(Character::isLetter)) {
            return false;
        }
        double size = b.size();
        if (size >= bodySize * 1.12) {
            return true;
        }
        return b.bold() && !bodyBold && b.lines.size() == 1 && t.length() < 120 && size >= bodySize * 0.9
                && !t.endsWith(".") && !t.endsWith(",");
    }

    private boolean hasColumns(List<Unit> ordered) {
        // Two consecutive lines where the second starts higher and to the right: a column change.
        for (int i = 1; i < ordered.size(); i++) {
            Box a = ordered.get(i - 1).box();
            Box b = ordered.get(i).box();
            if (ordered.get(i) instanceof LineUnit && ordered.get(i - 1) instanceof LineUnit
                    && b.y1() > a.y1() + 2 * bodySize && b.x0() > a.x1()) {
                return true;
            }
        }
        return false;
    }

    // ------------------------------------------------------------------ emitting nodes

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
    }

    /**
     * Whether a paragraph block carries on the paragraph before it across a column or page break (within a column
     * the line grouping has already decided): the style is the same, and the earlier part either does not end a
     * sentence, or ends it on a full line (a paragraph's last line is rarely full, a broken-off one usually is).
     */
    private static boolean carriesOn(Blocks.Block prev, Blocks.Block next, boolean samePage) {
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
        boolean full = prev.lines.size() >= 2 && prev.last().box.x1() >= prev.maxX1() - 1.5 * prev.size();
        if (end.matches(".*[.!?:;]['\"\u201d\u2019)]?$")) {
            return full;
        }
        return Character.isLowerCase(start.codePointAt(0)) || full || prev.lines.size() == 1;
    }

    private void emitPage(Node doc, PageModel p, List<Object> seq, Emit state) {
        int prevLevel = state.prevLevel;
        Map<Integer, COSDictionary> links = linkOps.getOrDefault(p, Map.of());
        List<RecognisedTextLayer.Line> recognised = ocr.get(p.pageNumber);
        // Captions: a caption-like block right before or after a figure or table.
        Map<Object, Blocks.Block> captionOf = new IdentityHashMap<>();
        for (int i = 0; i < seq.size(); i++) {
            Object o = seq.get(i);
            if (!(o instanceof FigureUnit) && !(o instanceof TableUnit)) {
                continue;
            }
            Box box = ((Unit) o).box();
            Blocks.Block after = i + 1 < seq.size() && seq.get(i + 1) instanceof Blocks.Block b ? b : null;
            Blocks.Block before = i > 0 && seq.get(i - 1) instanceof Blocks.Block b ? b : null;
            Blocks.Block pick = null;
            if (after != null && captionNear(after, box) && after.role != Blocks.Role.CAPTION) {
                pick = after;
            } else if (before != null && captionNear(before, box) && before.role != Blocks.Role.CAPTION) {
                pick = before;
            }
            if (pick != null) {
                pick.role = Blocks.Role.CAPTION;
                captionOf.put(o, pick);
            }
        }
        List<ListFrame> lists = state.lists;
        for (Object o : seq) {
            boolean paragraph = o instanceof Blocks.Block pb && pb.role == Blocks.Role.PARAGRAPH;
            if (paragraph && state.item != null && carriesOn(state.itemBlock, (Blocks.Block) o, state.itemPage == p)
                    && Math.abs(((Blocks.Block) o).first().box.x0() - state.itemBlock.bodyX) <= 1.2 * state.itemBlock.size()) {
                // The rest of a list item, carried over to the next column or page.
                Blocks.Block b = (Blocks.Block) o;
                Node body = state.item.parent.child("LBody").on(p);
                body.sameAs = state.item.sameAs != null ? state.item.sameAs : state.item;
                dehyphenate(state.item, state.itemBlock.last(), b.first());
                addLines(body, b.lines, links);
                b.bodyX = state.itemBlock.bodyX;
                state.item = body;
                state.itemBlock = b;
                state.itemPage = p;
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

    private boolean captionNear(Blocks.Block b, Box box) {
        Box bb = Box.union(b.first().box, b.last().box);
        for (Line l : b.lines) {
            bb = Box.union(bb, l.box);
        }
        double gap = Math.max(bb.y0() - box.y1(), box.y0() - bb.y1());
        boolean overlapsX = bb.x0() < box.x1() && bb.x1() > box.x0();
        return overlapsX && gap < 3 * Math.max(bodySize, b.size()) && b.lines.size() <= 4
                && Blocks.isCaptionText(b.text());
    }

    private record ListFrame(double labelX, Node list, Node lastBody, boolean numbered) {}

    /** Writes a list item into the open lists (opening or closing nested ones by indent); returns its body. */
    private Node listItem(Node doc, PageModel p, Blocks.Block b, List<ListFrame> lists, Map<Integer, COSDictionary> links) {
        double tol = 0.5 * Math.max(bodySize, b.size());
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
            lbl.own(b.label.op(), rank++);
            lbody = li.child("LBody").on(p);
            List<Line> rest = new ArrayList<>(b.lines);
            addLines(lbody, rest, links, b.label.op());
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
        String t = b.first().items.get(0).text().strip();
        java.util.regex.Matcher m = Blocks.LABEL.matcher(t);
        return m.find() ? m.group(1) : t;
    }

    private void table(Node doc, PageModel p, TableUnit t, Blocks.Block caption, Map<Integer, COSDictionary> links) {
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

    private void addLines(Node n, List<Line> ls, Map<Integer, COSDictionary> links, int... skip) {
        Map<COSDictionary, Node> linkNodes = new IdentityHashMap<>();
        for (int li = 0; li < ls.size(); li++) {
            Line l = ls.get(li);
            for (PageModel.Paint item : l.items) {
                if (skip.length > 0 && item.op() == skip[0]) {
                    continue;
                }
                COSDictionary annot = links.get(item.op());
                if (annot != null) {
                    Node link = linkNodes.computeIfAbsent(annot, a -> {
                        Node k = n.child("Link").on(n.page);
                        k.lazy = true;
                        k.annotations.add(a);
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

    // ------------------------------------------------------------------ geometry helpers

    private static RuledTables.Grid gridOf(List<RuledTables.Grid> grids, Box b) {
        for (RuledTables.Grid g : grids) {
            if (contains(g.box(), cx(b), cy(b))) {
                return g;
            }
        }
        return null;
    }

    private static boolean contains(Box b, double x, double y) {
        return x >= b.x0() - 1 && x <= b.x1() + 1 && y >= b.y0() - 1 && y <= b.y1() + 1;
    }

    private static double cx(Box b) {
        return (b.x0() + b.x1()) / 2;
    }

    private static double cy(Box b) {
        return (b.y0() + b.y1()) / 2;
    }

    private static Box clip(Box b, Box to) {
        double x0 = Math.max(b.x0(), to.x0());
        double y0 = Math.max(b.y0(), to.y0());
        double x1 = Math.min(b.x1(), to.x1());
        double y1 = Math.min(b.y1(), to.y1());
        return x1 > x0 && y1 > y0 ? new Box(x0, y0, x1, y1) : null;
    }
}
