package app.ovra.engine.autotag;

import app.ovra.engine.content.Box;
import app.ovra.engine.content.PaintKind;
import java.util.ArrayList;
import java.util.List;
import java.util.TreeSet;

/**
 * Tables drawn with rules: thin horizontal and vertical strokes (or thin filled rectangles) that cross each other
 * form a grid; a grid of at least two rows and two columns is a table. The rows and columns are the gaps between
 * the distinct rule positions; the painting operators of the rules themselves stay decoration.
 */
final class RuledTables {
    /** Rules thicker than this are shapes, not table borders. */
    private static final double MAX_RULE = 3.0;
    private static final double TOLERANCE = 2.0;

    /** A table grid: column edges left to right, row edges top to bottom. */
    record Grid(double[] xs, double[] ys, Box box) {
        int rows() {
            return ys.length - 1;
        }

        int cols() {
            return xs.length - 1;
        }

        /** The cell holding a point, as {row, col}; null outside the grid. */
        int[] cellAt(double x, double y) {
            if (x < xs[0] - TOLERANCE || x > xs[xs.length - 1] + TOLERANCE || y > ys[0] + TOLERANCE
                    || y < ys[ys.length - 1] - TOLERANCE) {
                return null;
            }
            int c = 0;
            while (c < cols() - 1 && x > xs[c + 1]) {
                c++;
            }
            int r = 0;
            while (r < rows() - 1 && y < ys[r + 1]) {
                r++;
            }
            return new int[] {r, c};
        }
    }

    private record Rule(boolean horizontal, double pos, double from, double to) {}

    private RuledTables() {}

    static List<Grid> find(List<PageModel.Paint> paints) {
        List<Rule> rules = new ArrayList<>();
        for (PageModel.Paint p : paints) {
            if (p.kind() != PaintKind.PATH) {
                continue;
            }
            Box b = p.box();
            if (b.height() <= MAX_RULE && b.width() >= 4 * MAX_RULE) {
                rules.add(new Rule(true, (b.y0() + b.y1()) / 2, b.x0(), b.x1()));
            } else if (b.width() <= MAX_RULE && b.height() >= 4 * MAX_RULE) {
                rules.add(new Rule(false, (b.x0() + b.x1()) / 2, b.y0(), b.y1()));
            }
        }
        if (rules.size() < 4 || rules.size() > 4_000) {
            return List.of();
        }
        // Connected groups of crossing rules.
        int n = rules.size();
        int[] parent = new int[n];
        for (int i = 0; i < n; i++) {
            parent[i] = i;
        }
        for (int i = 0; i < n; i++) {
            for (int j = i + 1; j < n; j++) {
                if (touch(rules.get(i), rules.get(j))) {
                    parent[root(parent, i)] = root(parent, j);
                }
            }
        }
        java.util.Map<Integer, List<Rule>> groups = new java.util.LinkedHashMap<>();
        for (int i = 0; i < n; i++) {
            groups.computeIfAbsent(root(parent, i), k -> new ArrayList<>()).add(rules.get(i));
        }
        List<Grid> out = new ArrayList<>();
        for (List<Rule> g : groups.values()) {
            Grid grid = grid(g);
            if (grid != null) {
                out.add(grid);
            }
        }
        return out;
    }

    private static Grid grid(List<Rule> rules) {
        TreeSet<Double> xs = new TreeSet<>();
        TreeSet<Double> ys = new TreeSet<>();
        for (Rule r : rules) {
            addMerged(r.horizontal() ? ys : xs, r.pos());
        }
        if (xs.size() < 3 || ys.size() < 3) {
            return null;
        }
        double[] x = xs.stream().mapToDouble(Double::doubleValue).toArray();
        double[] y = ys.descendingSet().stream().mapToDouble(Double::doubleValue).toArray();
        Box box = new Box(x[0], y[y.length - 1], x[x.length - 1], y[0]);
        return new Grid(x, y, box);
    }

    private static void addMerged(TreeSet<Double> set, double v) {
        Double near = set.floor(v + TOLERANCE);
        if (near != null && Math.abs(near - v) <= TOLERANCE) {
            return;
        }
        set.add(v);
    }

    private static boolean touch(Rule a, Rule b) {
        if (a.horizontal() == b.horizontal()) {
            // Collinear pieces of one border (a border drawn cell by cell).
            return Math.abs(a.pos() - b.pos()) <= TOLERANCE && a.from() <= b.to() + TOLERANCE && b.from() <= a.to() + TOLERANCE;
        }
        Rule h = a.horizontal() ? a : b;
        Rule v = a.horizontal() ? b : a;
        return v.pos() >= h.from() - TOLERANCE && v.pos() <= h.to() + TOLERANCE
                && h.pos() >= v.from() - TOLERANCE && h.pos() <= v.to() + TOLERANCE;
    }

    private static int root(int[] parent, int i) {
        while (parent[i] != i) {
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    }
}
