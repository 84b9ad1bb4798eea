package app.ovra.engine.autotag;

import app.ovra.engine.autotag.Layout.AnnotUnit;
import app.ovra.engine.autotag.Layout.Entry;
import app.ovra.engine.autotag.Layout.FigureUnit;
import app.ovra.engine.autotag.Layout.FormTextUnit;
import app.ovra.engine.autotag.Layout.LineUnit;
import app.ovra.engine.autotag.Layout.TableUnit;
import app.ovra.engine.autotag.Layout.Unit;
import app.ovra.engine.content.Box;
import app.ovra.engine.content.PaintKind;
import java.util.ArrayList;
import java.util.Collections;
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
 * Finds what is on the pages of an untagged document: running headers, footers and page numbers (left as
 * artifacts); ruled and aligned tables, figures, annotations and form fields; the body text's style; and the
 * rest read in column order, grouped into paragraphs, headings (levels from their size and weight relative to
 * the body text), list items, table-of-contents entries and captions. Reads the {@link PageModel}s only; what it
 * finds is a {@link Layout}.
 */
final class LayoutAnalysis {
    /** Share of the page height at the top and at the bottom where running headers and footers live. */
    private static final double MARGIN_BAND = 0.12;
    private static final Pattern PAGE_NUMBER = Pattern.compile(
            "^(?i)(page|seite|p\\.|pg\\.?)?\\s*[-\\u2013\\u2014]?\\s*(\\d{1,4}|[ivxlcdm]{1,7})\\s*[-\\u2013\\u2014]?"
                    + "(\\s*(of|/|von|de)\\s*\\d{1,4})?$");

    private final List<PageModel> pages;
    private final boolean columns;
    private final Map<PageModel, List<Line>> lines = new IdentityHashMap<>();
    private final Map<PageModel, List<Unit>> extraUnits = new IdentityHashMap<>();
    private final Set<Line> artifacts = Collections.newSetFromMap(new IdentityHashMap<>());
    private double bodySize = 10;
    private boolean bodyBold;
    /** Per page: text operators that lie in a link's rectangle, to the link annotations whose Link element holds them. */
    private final Map<PageModel, Map<Integer, List<COSDictionary>>> linkOps = new IdentityHashMap<>();
    private int links;
    private int formFields;
    private int annotations;
    private boolean multiColumn;

    private LayoutAnalysis(List<PageModel> pages, boolean columns) {
        this.pages = pages;
        this.columns = columns;
    }

    /**
     * The layout of a document's pages.
     *
     * @param columns whether a page may be read in columns (else in rows across the page)
     * @param ocr recognised lines per page number, handed on with their pages
     */
    static Layout analyse(List<PageModel> pages, boolean columns, Map<Integer, List<RecognisedTextLayer.Line>> ocr) {
        return new LayoutAnalysis(pages, columns).run(ocr);
    }

    private Layout run(Map<Integer, List<RecognisedTextLayer.Line>> ocr) {
        for (PageModel p : pages) {
            collect(p);
        }
        findRunningArtifacts();
        measureBody();
        List<List<Entry>> pageOrder = new ArrayList<>();
        for (PageModel p : pages) {
            pageOrder.add(readingOrder(p));
        }
        classify(pageOrder);
        List<Layout.Page> out = new ArrayList<>();
        for (int i = 0; i < pages.size(); i++) {
            PageModel p = pages.get(i);
            List<Entry> order = pageOrder.get(i);
            Map<Unit, Blocks.Block> captions = captions(order);
            out.add(new Layout.Page(p, Collections.unmodifiableList(order), Collections.unmodifiableMap(captions),
                    linkOps.getOrDefault(p, Map.of()), ocr.get(p.pageNumber)));
        }
        return new Layout(Collections.unmodifiableList(out), bodySize, bodyBold, Collections.unmodifiableSet(artifacts),
                multiColumn, links, formFields, annotations);
    }

    /** A page's lines (artifacts aside) and other units in reading order, the lines grouped into blocks. */
    private List<Entry> readingOrder(PageModel p) {
        List<Unit> units = new ArrayList<>(extraUnits.getOrDefault(p, List.of()));
        for (Line l : lines.get(p)) {
            if (!artifacts.contains(l)) {
                units.add(new LineUnit(l));
            }
        }
        double gutter = Math.max(6, 0.9 * bodySize);
        List<Unit> ordered = ReadingOrder.order(units, Unit::box, columns, gutter);
        multiColumn |= hasColumns(ordered);
        // Lines of one stretch (between other units) form blocks.
        List<Entry> seq = new ArrayList<>();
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
        return seq;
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
            Set<Line> used = Collections.newSetFromMap(new IdentityHashMap<>());
            Set<Line> split = Collections.newSetFromMap(new IdentityHashMap<>());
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
        Map<Integer, List<COSDictionary>> ops = new HashMap<>();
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
                List<COSDictionary> mine = new ArrayList<>(List.of(d));
                List<COSDictionary> shared = null;
                for (PageModel.Paint t : text) {
                    if (contains(box, cx(t.box()), cy(t.box()))) {
                        List<COSDictionary> before = ops.putIfAbsent(t.op(), mine);
                        any |= before == null;
                        shared = shared == null ? before : shared;
                    }
                }
                if (!any && shared != null) {
                    // Only over text an earlier link already has (Chromium writes a link around an image once per
                    // box): its Link element holds this annotation too.
                    shared.add(d);
                } else if (!any) {
                    extra.add(new AnnotUnit(box, d, "Link", null));
                }
                links++;
            } else if (sub.equals("Widget")) {
                extra.add(new AnnotUnit(box, d, "Form", fieldDescription(d, box, text)));
                formFields++;
            } else {
                extra.add(new AnnotUnit(box, d, "Annot", null));
                annotations++;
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
    private void classify(List<List<Entry>> pageOrder) {
        TreeMap<Double, Set<Boolean>> styles = new TreeMap<>();
        for (List<Entry> order : pageOrder) {
            for (Entry e : order) {
                if (!(e instanceof Blocks.Block b)) {
                    continue;
                }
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
        for (List<Entry> order : pageOrder) {
            for (Entry e : order) {
                if (e instanceof Blocks.Block b && b.role == Blocks.Role.HEADING) {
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

    /** Captions: a caption-like block right before or after a figure or table becomes its caption. */
    private Map<Unit, Blocks.Block> captions(List<Entry> seq) {
        Map<Unit, Blocks.Block> captionOf = new IdentityHashMap<>();
        for (int i = 0; i < seq.size(); i++) {
            Entry o = seq.get(i);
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
                captionOf.put((Unit) o, pick);
            }
        }
        return captionOf;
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
