package app.ovra.engine.autotag;

import app.ovra.engine.content.Box;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;

/**
 * Tables without rules: runs of at least three rows (two with three or more columns) in which the rows hold two or
 * more separate pieces of text on one baseline, and the pieces of all rows fall into the same columns by their
 * horizontal extent. A row of one piece belongs to the run as a further line of a wrapped cell, or as a row whose
 * other cells are empty; cells that overlap vertically are one row. Columns of running text (two-column layouts)
 * line up the same way, so a table's cells must also be short against the table's width, and no table reaches
 * across the gutter of a multi-column page. Pieces that stand apart without being cells are no table either: notes
 * set flush with the right edge of the text block beside one piece, displayed formulas (scripts and limits, equation
 * numbers), and pieces of which most columns hold only one.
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
        double[] starts = lines.stream().mapToDouble(l -> l.box.x0()).sorted().toArray();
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

    private static int linesStartingAt(double[] sorted, double x) {
        int n = 0;
        for (int i = countBelow(sorted, x - 1.5, false); i < sorted.length && sorted[i] <= x + 1.5; i++) {
            n++;
        }
        return n;
    }

    /** How many of the sorted values are below {@code x}, or at most {@code x} when {@code orEqual}. */
    private static int countBelow(double[] sorted, double x, boolean orEqual) {
        int lo = 0;
        int hi = sorted.length;
        while (lo < hi) {
            int mid = (lo + hi) >>> 1;
            if (sorted[mid] < x || orEqual && sorted[mid] == x) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return lo;
    }

    static List<Found> find(List<Line> lines) {
        List<Found> out = new ArrayList<>();
        for (List<Line> region : byPageColumn(lines)) {
            out.addAll(findIn(region));
        }
        return out;
    }

    /**
     * The lines split at the gutters of a multi-column page, so that no table reaches across one: a gutter is a
     * strip that the long lines (running text) leave free, with long lines on both sides. Lines crossing a gutter
     * are a region of their own, and end the columns above them.
     */
    static List<List<Line>> byPageColumn(List<Line> lines) {
        if (lines.size() < 6) {
            return List.of(lines);
        }
        double left = lines.stream().mapToDouble(l -> l.box.x0()).min().orElse(0);
        double right = lines.stream().mapToDouble(l -> l.box.x1()).max().orElse(0);
        List<Line> longs = lines.stream().filter(l -> l.box.width() >= 0.25 * (right - left)).toList();
        if (longs.size() < 6) {
            return List.of(lines);
        }
        List<Double> heights = new ArrayList<>(lines.stream().map(l -> l.box.height()).toList());
        heights.sort(Double::compare);
        double minGap = 0.8 * heights.get(heights.size() / 2);
        List<Double> cuts = new ArrayList<>();
        double runStart = Double.NaN;
        LongLines edges = LongLines.of(longs);
        for (double x = left; x <= right; x += 0.5) {
            boolean free = edges.gutterAt(x);
            if (free && Double.isNaN(runStart)) {
                runStart = x;
            } else if (!free && !Double.isNaN(runStart)) {
                if (x - runStart >= minGap) {
                    cuts.add((runStart + x) / 2);
                }
                runStart = Double.NaN;
            }
        }
        if (cuts.isEmpty()) {
            return List.of(lines);
        }
        // A line across a gutter (a title, a wide figure's caption) ends the columns above it.
        List<Double> across = new ArrayList<>();
        for (Line l : lines) {
            if (cuts.stream().anyMatch(c -> l.box.x0() < c && l.box.x1() > c)) {
                across.add(l.top());
            }
        }
        java.util.TreeMap<Integer, List<Line>> regions = new java.util.TreeMap<>();
        for (Line l : lines) {
            int key = -1;
            if (!across.contains(l.top()) || cuts.stream().noneMatch(c -> l.box.x0() < c && l.box.x1() > c)) {
                int band = (int) across.stream().filter(t -> t > l.top()).count();
                key = band * (cuts.size() + 1) + (int) cuts.stream().filter(c -> c <= l.box.x0()).count();
            }
            regions.computeIfAbsent(key, k -> new ArrayList<>()).add(l);
        }
        return new ArrayList<>(regions.values());
    }

    /**
     * The long lines' edges, sorted, so that the lines left of, right of and across each candidate gutter are
     * counted by binary search rather than line by line at every half point of the page's width. Long lines are
     * a quarter of the region's width at least, so each has a positive width whenever a gutter can be sought.
     */
    private record LongLines(double[] rights, double[] lefts, int count) {
        static LongLines of(List<Line> longs) {
            double[] rights = longs.stream().mapToDouble(l -> l.box.x1()).sorted().toArray();
            double[] lefts = longs.stream().mapToDouble(l -> l.box.x0()).sorted().toArray();
            return new LongLines(rights, lefts, longs.size());
        }

        /** Whether at most a tenth of the long lines cross {@code x}, with at least two wholly on either side. */
        boolean gutterAt(double x) {
            // A line that ends at or before x is left of it; one that starts at or after x (ending after it) right
            // of it.
            int leftOf = countBelow(rights, x, true);
            int rightOf = lefts.length - countBelow(lefts, x, false);
            int crossing = count - leftOf - rightOf;
            return leftOf >= 2 && rightOf >= 2 && crossing <= 0.1 * count;
        }
    }

    private static List<Found> findIn(List<Line> lines) {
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
        int done = 0;
        while (i < rows.size()) {
            if (rows.get(i).size() < 2) {
                i++;
                continue;
            }
            // A run of adjacent rows of two or more pieces, with up to three rows of one piece between them (the
            // lines of wrapped cells beside shorter ones) and around them (a wrapped cell in the first or last row).
            int j = i + 1;
            int lastMulti = i;
            while (j < rows.size() && adjacent(rows.get(j - 1), rows.get(j))) {
                if (rows.get(j).size() >= 2) {
                    lastMulti = j;
                } else if (j - lastMulti >= 3) {
                    break;
                }
                j++;
            }
            int from = i;
            while (from > done && i - from < 3 && rows.get(from - 1).size() == 1 && adjacent(rows.get(from - 1), rows.get(from))) {
                from--;
            }
            int to = Math.min(j, lastMulti + 4);
            Found f = table(rows.subList(from, to), from < i ? i - from : 0, lines);
            if (f == null) {
                // Without the rows of one piece: the rows of two or more pieces alone, as they stand.
                int k = i;
                while (k < rows.size() && rows.get(k).size() >= 2 && (k == i || adjacent(rows.get(k - 1), rows.get(k)))) {
                    k++;
                }
                f = k - i >= 2 ? table(rows.subList(i, k), 0, lines) : null;
                to = k;
            }
            if (f != null) {
                out.add(f);
                i = Math.max(i + 1, to);
                done = i;
            } else {
                i = Math.max(i + 1, lastMulti + 1);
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
        // Rows may overlap: a short cell sits beside the middle of a wrapped one.
        return bottom - top <= 1.6 * h && top < rowTop(upper);
    }

    private static double rowTop(List<Line> row) {
        return row.stream().mapToDouble(Line::top).max().orElse(0);
    }

    /**
     * A table from baseline rows, or null. Rows of one piece count only as further lines of a cell: set closer
     * under (or over) a piece of their column than the rows of the table are to each other, and inside one column.
     * {@code region} holds the lines of the text block the rows stand in.
     */
    private static Found table(List<List<Line>> baseRows, int leading, List<Line> region) {
        // The pitch of the table's rows, between two neighbouring rows of two or more pieces: the least (lines
        // of one cell stand closer), and the usual (a row of one piece stands that far from its neighbours).
        List<Double> pitches = new ArrayList<>();
        for (int k = 1; k < baseRows.size(); k++) {
            if (baseRows.get(k - 1).size() >= 2 && baseRows.get(k).size() >= 2) {
                pitches.add(rowTop(baseRows.get(k - 1)) - rowTop(baseRows.get(k)));
            }
        }
        pitches.sort(Double::compare);
        double pitch = pitches.isEmpty() ? Double.POSITIVE_INFINITY : pitches.get(0);
        double usual = pitches.isEmpty() ? Double.POSITIVE_INFINITY : pitches.get(pitches.size() / 2);
        // Columns of the rows of two or more pieces.
        List<double[]> multiCols = merge(baseRows.stream().filter(r -> r.size() >= 2).flatMap(List::stream).toList());
        List<Line> all = baseRows.stream().flatMap(List::stream).toList();
        int first = 0;
        int last = baseRows.size();
        for (int k = 0; k < baseRows.size(); k++) {
            List<Line> row = baseRows.get(k);
            if (row.size() >= 2) {
                continue;
            }
            boolean continues = Double.isFinite(pitch) && continuesCell(row.get(0), all, multiCols, pitch);
            boolean inner = k > 0 && k < baseRows.size() - 1 && baseRows.subList(0, k).stream().anyMatch(r -> r.size() >= 2)
                    && baseRows.subList(k + 1, baseRows.size()).stream().anyMatch(r -> r.size() >= 2);
            if (!continues && !(inner && Double.isFinite(pitch) && rowOfItsOwn(baseRows, k, multiCols, usual))) {
                if (k < leading) {
                    first = k + 1;
                } else if (baseRows.subList(k, baseRows.size()).stream().allMatch(r -> r.size() == 1)) {
                    last = k;
                    break;
                } else {
                    return null;
                }
            }
        }
        List<List<Line>> rowsIn = baseRows.subList(first, last);
        if (rowsIn.stream().filter(r -> r.size() >= 2).count() < 2) {
            return null;
        }
        if (marginNotes(rowsIn, region) || displayMath(rowsIn)) {
            return null;
        }
        List<Line> pieces = rowsIn.stream().flatMap(List::stream).toList();
        List<double[]> merged = merge(pieces);
        int n = merged.size();
        if (n < 2) {
            return null;
        }
        double left = merged.get(0)[0];
        double right = merged.get(n - 1)[1];
        double span = right - left;
        // Each baseline row has at most one piece per column.
        for (List<Line> row : rowsIn) {
            int prev = -1;
            for (Line l : row) {
                int c = column(merged, l);
                if (c <= prev) {
                    return null;
                }
                prev = c;
            }
        }
        List<Double> widths = new ArrayList<>(pieces.stream().map(l -> l.box.width()).toList());
        widths.sort(Double::compare);
        if (widths.get(widths.size() / 2) > 0.3 * span) {
            return null; // long pieces: columns of text, not cells
        }
        List<List<Line>> rows = tableRows(rowsIn, merged, pitch);
        boolean wide = n >= 3;
        if (rows.size() < 3 && !(wide && rows.size() >= 2)) {
            return null;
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
        if (labelColumn(cells)) {
            return null; // a list whose items are set apart from their labels
        }
        if (2 * loneColumns(cells) >= n) {
            return null; // pieces that happen to stand apart (formulas, code), not columns
        }
        return new Found(new RuledTables.Grid(xs, ys, new Box(left, ys[rn], right, ys[0])), cells, used);
    }

    /**
     * Whether the rows hold two or more pieces only by a note set flush with the right edge of the text block
     * (a definition's category, an equation's number): without those notes, fewer than two rows keep two pieces.
     * An equation number there makes the rows display math in any case. The edge is the rightmost end that two
     * other lines of the block share (justified text), so that a table without such text beside it keeps a column
     * aligned at its right.
     */
    private static boolean marginNotes(List<List<Line>> rows, List<Line> region) {
        java.util.Set<Line> in = java.util.Collections.newSetFromMap(new java.util.IdentityHashMap<>());
        rows.forEach(in::addAll);
        List<Double> ends = new ArrayList<>(region.stream().filter(l -> !in.contains(l)).map(l -> -l.box.x1())
                .toList());
        ends.sort(Double::compare);
        double edge = Double.NaN;
        for (int k = 1; k < ends.size() && Double.isNaN(edge); k++) {
            if (ends.get(k) - ends.get(k - 1) <= 1) {
                edge = -ends.get(k - 1);
            }
        }
        int multi = 0;
        for (List<Line> row : rows) {
            Line last = row.get(row.size() - 1);
            boolean note = row.size() >= 2 && Math.abs(last.box.x1() - edge) <= 1;
            if (note && EQUATION_NUMBER.matcher(last.text()).matches()) {
                return true;
            }
            if (row.size() - (note ? 1 : 0) >= 2) {
                multi++;
            }
        }
        return multi < 2;
    }

    private static final java.util.regex.Pattern EQUATION_NUMBER =
            java.util.regex.Pattern.compile("\\(\\d+(\\.\\d+)*[a-z]?\\)");

    /**
     * Whether some pieces of the rows of two or more are much smaller than the usual text of those rows: the
     * scripts and limits of a displayed formula, which a table's cells do not have beside them.
     */
    private static boolean displayMath(List<List<Line>> rows) {
        List<Double> sizes = new ArrayList<>(rows.stream().filter(r -> r.size() >= 2).flatMap(List::stream)
                .map(l -> l.size).toList());
        sizes.sort(Double::compare);
        double usual = sizes.get(sizes.size() / 2);
        return sizes.get(0) < 0.75 * usual;
    }

    /** How many columns hold something in fewer than two rows. */
    private static int loneColumns(List<List<List<Line>>> cells) {
        int lone = 0;
        for (int c = 0; c < cells.get(0).size(); c++) {
            int col = c;
            if (cells.stream().filter(r -> !r.get(col).isEmpty()).count() < 2) {
                lone++;
            }
        }
        return lone;
    }

    /**
     * Whether the first column holds list labels alone: one in the first row and in every row that has something
     * there (a row without one continues the item above). An empty first cell at the top is a table's corner.
     */
    private static boolean labelColumn(List<List<List<Line>>> cells) {
        if (cells.get(0).get(0).isEmpty()) {
            return false;
        }
        return cells.stream().map(r -> r.get(0)).allMatch(c -> c.isEmpty() || (c.size() == 1 && Blocks.labelOnly(c.get(0))));
    }

    /**
     * The horizontal extents of the pieces, merged where they overlap, left to right. A piece that reaches over
     * the left edge of a column (where pieces of two or more rows start) counts only up to that edge: the text of
     * two cells set close together can be one operator.
     */
    private static List<double[]> merge(List<Line> pieces) {
        double[] starts = pieces.stream().mapToDouble(l -> l.box.x0()).sorted().toArray();
        List<Double> edges = new ArrayList<>();
        for (double x : starts) {
            if (linesStartingAt(starts, x) >= 2 && (edges.isEmpty() || x > edges.get(edges.size() - 1) + 1.5)) {
                edges.add(x);
            }
        }
        List<double[]> cols = new ArrayList<>();
        for (Line l : pieces) {
            double x1 = l.box.x1();
            for (double e : edges) {
                if (e > l.box.x0() + 1.5 && e < x1) {
                    x1 = e - 1;
                }
            }
            cols.add(new double[] {l.box.x0(), x1});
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
        return merged;
    }

    /**
     * Whether the lone piece of row {@code k} is a row whose other cells are empty: it starts where its column
     * starts, and stands from the rows beside it about as far as the table's rows stand from each other.
     */
    private static boolean rowOfItsOwn(List<List<Line>> rows, int k, List<double[]> cols, double pitch) {
        Line p = rows.get(k).get(0);
        double h = p.box.height();
        if (cols.stream().noneMatch(c -> Math.abs(c[0] - p.box.x0()) <= 1.5) || !inOneColumn(p, cols)) {
            return false;
        }
        double above = rowTop(rows.get(k - 1)) - p.top();
        double below = p.top() - rowTop(rows.get(k + 1));
        return above >= pitch - 0.3 * h && below >= pitch - 0.3 * h && Math.min(above, below) <= 1.5 * pitch;
    }

    /** Whether a lone piece lies in one column and closer to another piece over it than rows are apart. */
    private static boolean continuesCell(Line p, List<Line> all, List<double[]> cols, double pitch) {
        if (!inOneColumn(p, cols)) {
            return false;
        }
        double nearest = Double.POSITIVE_INFINITY;
        for (Line q : all) {
            if (q != p && q.box.x1() > p.box.x0() && q.box.x0() < p.box.x1()) {
                nearest = Math.min(nearest, Math.abs(q.top() - p.top()));
            }
        }
        return nearest < pitch - 0.2 * p.box.height();
    }

    /** Whether a piece starts in a column and ends before the next one starts. */
    private static boolean inOneColumn(Line p, List<double[]> cols) {
        for (int k = 0; k < cols.size(); k++) {
            double[] c = cols.get(k);
            if (p.box.x0() >= c[0] - 2 && p.box.x0() < c[1]) {
                return k == cols.size() - 1 || p.box.x1() < cols.get(k + 1)[0];
            }
        }
        return false;
    }

    /**
     * The table's rows: in each column, lines closer than the row pitch are one cell; cells that overlap
     * vertically, across columns, are one row (a short cell sits beside the middle or top of a wrapped one).
     */
    private static List<List<Line>> tableRows(List<List<Line>> baseRows, List<double[]> cols, double pitch) {
        List<List<Line>> blocks = new ArrayList<>();
        for (int c = 0; c < cols.size(); c++) {
            List<Line> block = null;
            for (List<Line> row : baseRows) {
                for (Line l : row) {
                    if (column(cols, l) != c) {
                        continue;
                    }
                    Line prev = block == null ? null : block.get(block.size() - 1);
                    if (prev != null && Double.isFinite(pitch) && prev.top() - l.top() < pitch - 0.2 * l.box.height()) {
                        block.add(l);
                    } else {
                        block = new ArrayList<>(List.of(l));
                        blocks.add(block);
                    }
                }
            }
        }
        blocks.sort(Comparator.comparingDouble(b -> -b.get(0).top()));
        List<List<Line>> rows = new ArrayList<>();
        List<double[]> spans = new ArrayList<>();
        for (List<Line> b : blocks) {
            double top = b.get(0).top();
            double bottom = b.get(b.size() - 1).bottom();
            double h = b.get(0).box.height();
            int at = -1;
            for (int k = 0; k < rows.size(); k++) {
                double overlap = Math.min(top, spans.get(k)[0]) - Math.max(bottom, spans.get(k)[1]);
                if (overlap >= 0.3 * h) {
                    at = k;
                    break;
                }
            }
            if (at < 0) {
                rows.add(new ArrayList<>(b));
                spans.add(new double[] {top, bottom});
            } else {
                rows.get(at).addAll(b);
                spans.get(at)[0] = Math.max(spans.get(at)[0], top);
                spans.get(at)[1] = Math.min(spans.get(at)[1], bottom);
            }
        }
        return rows;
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
