package app.ovra.engine.autotag;

import app.ovra.engine.content.Box;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.function.Function;

/**
 * Reading order of the units of a page (lines, figures, tables) by recursive cuts.
 *
 * <p>A region is first cut at its widest vertical gap (a gutter no unit crosses): everything left of it is read
 * before everything right of it. A region without such a gap is cut into horizontal bands at every vertical gap
 * between units; neighbouring bands that share a gutter (with units on both sides of it) are read together, so
 * two columns whose lines happen to sit on the same rows are still read column by column, while a heading that
 * spans both columns stays a band of its own. Units of one band are read top to bottom, then left to right.
 * With {@code columns} false no vertical cut is made: rows top to bottom only.
 */
final class ReadingOrder {
    private ReadingOrder() {}

    static <T> List<T> order(List<T> units, Function<T, Box> boxOf, boolean columns, double minGutter) {
        List<T> out = new ArrayList<>(units.size());
        new Cutter<>(boxOf, columns, minGutter, out).region(new ArrayList<>(units), 0);
        return out;
    }

    private record Gap(double x0, double x1) {
        double width() {
            return x1 - x0;
        }
    }

    private static final class Cutter<T> {
        private final Function<T, Box> boxOf;
        private final boolean columns;
        private final double minGutter;
        private final List<T> out;

        Cutter(Function<T, Box> boxOf, boolean columns, double minGutter, List<T> out) {
            this.boxOf = boxOf;
            this.columns = columns;
            this.minGutter = minGutter;
            this.out = out;
        }

        void region(List<T> units, int depth) {
            if (units.size() <= 1 || depth > 200) {
                leaf(units);
                return;
            }
            List<List<T>> bands = bands(units);
            if (columns) {
                Gap g = widestGap(units);
                if (g != null && (bands.size() == 1 || twoSided(bands, g) >= 2)) {
                    double cut = (g.x0 + g.x1) / 2;
                    List<T> left = new ArrayList<>();
                    List<T> right = new ArrayList<>();
                    for (T u : units) {
                        (boxOf.apply(u).x1() <= cut ? left : right).add(u);
                    }
                    region(left, depth + 1);
                    region(right, depth + 1);
                    return;
                }
            }
            if (bands.size() <= 1) {
                leaf(units);
                return;
            }
            if (!columns) {
                bands.forEach(this::leaf);
                return;
            }
            // Neighbouring bands that share a gutter are read as one region, when at least two of them have
            // units on both sides of it (columns, not a centred caption beside a heading).
            int i = 0;
            while (i < bands.size()) {
                List<T> group = new ArrayList<>(bands.get(i));
                int j = i + 1;
                while (j < bands.size()) {
                    List<T> candidate = new ArrayList<>(group);
                    candidate.addAll(bands.get(j));
                    if (widestGap(candidate) == null) {
                        break;
                    }
                    group = candidate;
                    j++;
                }
                if (j - i >= 2 && twoSided(bands.subList(i, j), widestGap(group)) >= 2) {
                    region(group, depth + 1);
                    i = j;
                } else {
                    leaf(bands.get(i));
                    i++;
                }
            }
        }

        /** How many of the bands have units on both sides of the gap. */
        private int twoSided(List<List<T>> bands, Gap g) {
            int n = 0;
            for (List<T> band : bands) {
                boolean left = false;
                boolean right = false;
                for (T u : band) {
                    Box b = boxOf.apply(u);
                    left |= b.x1() <= g.x0 + 0.01;
                    right |= b.x0() >= g.x1 - 0.01;
                }
                if (left && right) {
                    n++;
                }
            }
            return n;
        }

        private void leaf(List<T> units) {
            units.sort(Comparator.comparingDouble((T u) -> -boxOf.apply(u).y1()).thenComparingDouble(u -> boxOf.apply(u).x0()));
            // Units that overlap vertically read left to right.
            List<T> sorted = new ArrayList<>(units);
            for (int k = 1; k < sorted.size(); k++) {
                T cur = sorted.get(k);
                int m = k;
                while (m > 0 && sameRow(boxOf.apply(sorted.get(m - 1)), boxOf.apply(cur))
                        && boxOf.apply(sorted.get(m - 1)).x0() > boxOf.apply(cur).x0()) {
                    sorted.set(m, sorted.get(m - 1));
                    m--;
                }
                sorted.set(m, cur);
            }
            out.addAll(sorted);
        }

        private static boolean sameRow(Box a, Box b) {
            double h = Math.min(a.height(), b.height());
            double overlap = Math.min(a.y1(), b.y1()) - Math.max(a.y0(), b.y0());
            return h > 0 && overlap >= 0.5 * h;
        }

        /** The widest gap in the units' horizontal projection with units on both sides; null when none is wide enough. */
        private Gap widestGap(List<T> units) {
            List<Box> boxes = new ArrayList<>(units.size());
            for (T u : units) {
                boxes.add(boxOf.apply(u));
            }
            boxes.sort(Comparator.comparingDouble(Box::x0));
            Gap best = null;
            double reach = boxes.get(0).x1();
            for (int k = 1; k < boxes.size(); k++) {
                Box b = boxes.get(k);
                if (b.x0() - reach >= minGutter && (best == null || b.x0() - reach > best.width())) {
                    best = new Gap(reach, b.x0());
                }
                reach = Math.max(reach, b.x1());
            }
            return best;
        }

        /** The units split at every vertical gap, top band first. */
        private List<List<T>> bands(List<T> units) {
            List<T> sorted = new ArrayList<>(units);
            sorted.sort(Comparator.comparingDouble((T u) -> -boxOf.apply(u).y1()));
            List<List<T>> out = new ArrayList<>();
            List<T> cur = new ArrayList<>();
            double floor = Double.POSITIVE_INFINITY;
            for (T u : sorted) {
                Box b = boxOf.apply(u);
                // A unit joins the band when it reaches well above the band's lowest point: lines set tightly
                // overlap by their ascenders and descenders, and still make bands of their own.
                if (!cur.isEmpty() && b.y1() - floor < 0.3 * b.height()) {
                    out.add(cur);
                    cur = new ArrayList<>();
                    floor = Double.POSITIVE_INFINITY;
                }
                cur.add(u);
                floor = Math.min(floor, b.y0());
            }
            if (!cur.isEmpty()) {
                out.add(cur);
            }
            return out;
        }
    }
}
