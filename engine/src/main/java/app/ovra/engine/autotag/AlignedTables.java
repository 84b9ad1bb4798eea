package app.ovra.engine.autotag;

import app.ovra.engine.content.Box;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;

/**
 * Tables without rules: runs of at least three consecutive rows (two with three or more columns) in which every
 * row holds two or more separate pieces of text on one baseline, and the pieces of all rows fall into the same
 * columns by their horizontal extent. Columns of running text (two-column layouts) line up the same way, so a
 * table's cells must also be short against the table's width.
 */
final class AlignedTables {
    /** A table found: its grid and, per row and column, the lines of the cell. */
    record Found(RuledTables.Grid grid, List<List<List<Line>>> cells, List<Line> lines) {}

    private AlignedTables() {}

    /**
     * Lines split where one of their operators starts, after a clear gap, exactly where at least two other lines
     * start: cells of a table whose text nearly fills the column are otherwise read as one line. {@code origin}
     * receives, for every piece, the line it came from.
     */
    static List<Line> splitAtColumns(List<Line> lines, java.util.Map<Line, Line> origin) {
        List<Double> starts = new ArrayList<>();
        for (Line l : lines) {
            starts.add(l.box.x0());
        }
        starts.sort(Double::compare);
        List<Line> out = new ArrayList<>();
        for (Line l : lines) {
            Line cur = null;
            PageModel.Paint prev = null;
            for (PageModel.Paint p : l.items) {
                boolean cut = prev != null && p.box().x0() - prev.box().x1() >= 0.6 * Math.max(1, l.size)
                        && linesStartingAt(starts, p.box().x0()) >= 2;
                if (cur == null || cut) {
                    cur = new Line(p);
                    out.add(cur);
                    origin.put(cur, l);
                } else {
                    cur.add(p);
                }
                prev = p;
            }
        }
        return out;
    }

    private static int linesStartingAt(List<Double> sorted, double x) {
        int from = lowerBound(sorted, x - 1.5);
        int n = 0;
        for (int i = from; i < sorted.size() && sorted.get(i) <= x + 1.5; i++) {
            n++;
        }
        return n;
    }

    private static int lowerBound(List<Double> sorted, double v) {
        int lo = 0;
        int hi = sorted.size();
        while (lo < hi) {
            int mid = (lo + hi) >>> 1;
            if (sorted.get(mid) < v) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return lo;
    }

    static List<Found> find(List<Line> lines) {
        // Rows: lines that share a baseline, left to right.
        List<List<Line>> rows = new ArrayList<>();
        List<Line> sorted = new ArrayList<>(lines);
        sorted.sort(Comparator.comparingDouble((Line l) -> -l.top()));
        for (Line l : sorted) {
            List<Line> row = rows.isEmpty() ? null : rows.get(rows.size() - 1);
            if (row != null && sameRow(row.get(0), l)) {
                row.add(l);
            } else {
                rows.add(new ArrayList<>(List.of(l)));
            }
        }
        rows.forEach(r -> r.sort(Comparator.comparingDouble(l -> l.box.x0())));
        List<Found> out = new ArrayList<>();
        int i = 0;
        while (i < rows.size()) {
            int j = i;
            while (j < rows.size() && rows.get(j).size() >= 2 && (j == i || adjacent(rows.get(j - 1), rows.get(j)))) {
                j++;
            }
            Found f = j - i >= 2 ? table(rows.subList(i, j)) : null;
            if (f != null) {
                out.add(f);
                i = j;
            } else {
                i = Math.max(i + 1, j);
            }
        }
        return out;
    }

    private static boolean sameRow(Line a, Line b) {
        double h = Math.min(a.box.height(), b.box.height());
        double overlap = Math.min(a.top(), b.top()) - Math.max(a.bottom(), b.bottom());
        return h > 0 && overlap >= 0.6 * h;
    }

    private static boolean adjacent(List<Line> upper, List<Line> lower) {
        double h = upper.get(0).box.height();
        double bottom = upper.stream().mapToDouble(Line::bottom).min().orElse(0);
        double top = lower.stream().mapToDouble(Line::top).max().orElse(0);
        return bottom - top <= 1.6 * h && bottom >= top - 0.2 * h;
    }

    private static Found table(List<List<Line>> rows) {
        // Columns: the horizontal extents of all cells, merged where they overlap.
        List<double[]> cols = new ArrayList<>();
        for (List<Line> row : rows) {
            for (Line l : row) {
                cols.add(new double[] {l.box.x0(), l.box.x1()});
            }
        }
        cols.sort(Comparator.comparingDouble(c -> c[0]));
        List<double[]> merged = new ArrayList<>();
        for (double[] c : cols) {
            double[] last = merged.isEmpty() ? null : merged.get(merged.size() - 1);
            if (last != null && c[0] <= last[1]) {
                last[1] = Math.max(last[1], c[1]);
            } else {
                merged.add(c.clone());
            }
        }
        int n = merged.size();
        boolean wide = n >= 3;
        if (n < 2 || (rows.size() < 3 && !(wide && rows.size() >= 2))) {
            return null;
        }
        double left = merged.get(0)[0];
        double right = merged.get(n - 1)[1];
        double span = right - left;
        List<Double> widths = new ArrayList<>();
        for (List<Line> row : rows) {
            // Each row has at most one piece per column.
            int prev = -1;
            for (Line l : row) {
                int c = column(merged, l);
                if (c <= prev) {
                    return null;
                }
                prev = c;
                widths.add(l.box.width());
            }
        }
        widths.sort(Double::compare);
        if (widths.get(widths.size() / 2) > 0.3 * span) {
            return null; // long pieces: columns of text, not cells
        }
        double[] xs = new double[n + 1];
        xs[0] = left;
        xs[n] = right;
        for (int k = 1; k < n; k++) {
            xs[k] = (merged.get(k - 1)[1] + merged.get(k)[0]) / 2;
        }
        int rn = rows.size();
        double[] ys = new double[rn + 1];
        ys[0] = rows.get(0).stream().mapToDouble(Line::top).max().orElse(0);
        ys[rn] = rows.get(rn - 1).stream().mapToDouble(Line::bottom).min().orElse(0);
        for (int k = 1; k < rn; k++) {
            double bottom = rows.get(k - 1).stream().mapToDouble(Line::bottom).min().orElse(0);
            double top = rows.get(k).stream().mapToDouble(Line::top).max().orElse(0);
            ys[k] = (bottom + top) / 2;
        }
        List<List<List<Line>>> cells = new ArrayList<>();
        List<Line> used = new ArrayList<>();
        for (List<Line> row : rows) {
            List<List<Line>> r = new ArrayList<>();
            for (int c = 0; c < n; c++) {
                r.add(new ArrayList<>());
            }
            for (Line l : row) {
                r.get(column(merged, l)).add(l);
                used.add(l);
            }
            cells.add(r);
        }
        return new Found(new RuledTables.Grid(xs, ys, new Box(left, ys[rn], right, ys[0])), cells, used);
    }

    private static int column(List<double[]> cols, Line l) {
        for (int k = 0; k < cols.size(); k++) {
            if (l.box.x0() >= cols.get(k)[0] && l.box.x0() <= cols.get(k)[1]) {
                return k;
            }
        }
        return cols.size() - 1;
    }
}
