package app.ovra.engine.autotag;

import app.ovra.engine.autotag.Layout.FigureUnit;
import app.ovra.engine.autotag.Layout.FormTextUnit;
import app.ovra.engine.autotag.Layout.TableUnit;
import app.ovra.engine.autotag.Layout.Unit;
import app.ovra.engine.content.Box;
import app.ovra.engine.content.PaintKind;
import java.util.ArrayList;
import java.util.Collections;
import java.util.IdentityHashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;

/**
 * What one page holds before it is read in order: its lines of text, and as units of their own its ruled and
 * aligned tables (with the lines of each cell), its figures (overlapping images and forms merged into one), the
 * forms that show text, and its annotations ({@link PageAnnotations}).
 *
 * @param lines the lines of text outside tables
 * @param units the other units, in this order: form texts, ruled tables, figures, aligned tables, annotations
 */
record PageContents(List<Line> lines, List<Unit> units, PageAnnotations annotations) {

    /** Collects what one page holds. */
    static PageContents collect(PageModel p) {
        List<Unit> extra = new ArrayList<>();
        List<RuledTables.Grid> grids = p.usable() ? RuledTables.find(p.paints) : List.of();
        Map<RuledTables.Grid, TreeMap<Integer, List<PageModel.Paint>>> cellItems = new LinkedHashMap<>();
        List<PageModel.Paint> text = new ArrayList<>();
        List<FigureUnit> figures = new ArrayList<>();
        List<PageModel.Paint> shapes = new ArrayList<>();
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
            } else if (paint.kind() == PaintKind.PATH && smallShape(paint.box())) {
                shapes.add(paint);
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
        List<Line> pageLines = withDrawnLabels(Line.build(text), shapes);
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
        PageAnnotations annotations = PageAnnotations.collect(p, extra, text);
        return new PageContents(pageLines, extra, annotations);
    }

    /** Whether a painted shape is small and squat enough to be a bullet. */
    private static boolean smallShape(Box b) {
        return b.width() >= 1 && b.height() >= 1 && b.width() <= 12 && b.height() <= 12
                && b.width() <= 2 * b.height() && b.height() <= 2 * b.width();
    }

    /**
     * Lines that start just right of a small shape drawn at their height (a bullet drawn as a path, as browsers
     * draw them) take the shape as their first operator, a label "\u2022", so that they read as list items.
     */
    static List<Line> withDrawnLabels(List<Line> lines, List<PageModel.Paint> shapes) {
        if (shapes.isEmpty()) {
            return lines;
        }
        List<Line> out = new ArrayList<>(lines);
        for (PageModel.Paint s : shapes) {
            Box b = s.box();
            int best = -1;
            double bestGap = Double.POSITIVE_INFINITY;
            for (int i = 0; i < out.size(); i++) {
                Line l = out.get(i);
                double em = Math.max(1, l.size);
                double gap = l.box.x0() - b.x1();
                double mid = cy(b);
                if (gap >= 0.15 * em && gap <= 3 * em && gap < bestGap && b.height() <= 0.75 * em
                        && b.width() <= 0.75 * em && mid > l.box.y0() && mid < l.box.y1()
                        && l.items.get(0).kind() == PaintKind.TEXT && Blocks.listLabel(l) == null) {
                    best = i;
                    bestGap = gap;
                }
            }
            if (best >= 0) {
                Line l = out.get(best);
                Line labelled = new Line(new PageModel.Paint(s.op(), PaintKind.PATH, b, "\u2022", null));
                l.items.forEach(labelled::add);
                out.set(best, labelled);
            }
        }
        return out;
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

    private static RuledTables.Grid gridOf(List<RuledTables.Grid> grids, Box b) {
        for (RuledTables.Grid g : grids) {
            if (contains(g.box(), cx(b), cy(b))) {
                return g;
            }
        }
        return null;
    }

    /** Whether a point lies in a box, give or take a point. */
    static boolean contains(Box b, double x, double y) {
        return x >= b.x0() - 1 && x <= b.x1() + 1 && y >= b.y0() - 1 && y <= b.y1() + 1;
    }

    /** The middle of a box across. */
    static double cx(Box b) {
        return (b.x0() + b.x1()) / 2;
    }

    /** The middle of a box up the page. */
    static double cy(Box b) {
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
