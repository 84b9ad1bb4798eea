package app.ovra.engine.autotag;

import app.ovra.engine.autotag.Layout.Entry;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.TreeMap;

/** Headings among the blocks of a document, and their levels. */
final class Headings {

    private Headings() {}

    /** Headings by size and weight relative to the body; levels by the rank of their style in the document. */
    static void classify(List<List<Entry>> pageOrder, BodyStyle body) {
        TreeMap<Double, Set<Boolean>> styles = new TreeMap<>();
        for (List<Entry> order : pageOrder) {
            List<Line> pageLines = new ArrayList<>();
            order.forEach(e -> {
                if (e instanceof Blocks.Block b) {
                    pageLines.addAll(b.lines);
                }
            });
            for (Entry e : order) {
                if (!(e instanceof Blocks.Block b) || (b.lines.size() == 1 && inTableRow(b.lines.get(0), pageLines))) {
                    continue;
                }
                if (b.role == Blocks.Role.PARAGRAPH && isHeading(b, body)) {
                    b.role = Blocks.Role.HEADING;
                    styles.computeIfAbsent(b.size(), k -> new HashSet<>()).add(b.bold());
                } else if (b.role == Blocks.Role.LIST_ITEM && isHeading(b, body) && b.size() >= body.size() * 1.12) {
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

    /**
     * Whether a line is a cell of a table row that was not found as a table: it shares its baseline with other
     * short pieces, and a row of short pieces next to it has a piece starting where one of this row's does.
     */
    static boolean inTableRow(Line l, List<Line> lines) {
        List<Line> row = rowOf(l, lines);
        if (row.size() < 2 || !allShort(row)) {
            return false;
        }
        for (Line o : lines) {
            double dy = Math.abs(o.top() - l.top());
            if (row.contains(o) || dy < 0.6 * l.box.height() || dy > 2.5 * l.box.height()) {
                continue;
            }
            List<Line> next = rowOf(o, lines);
            if (next.size() >= 2 && allShort(next) && next.stream()
                    .anyMatch(n -> row.stream().anyMatch(r -> Math.abs(r.box.x0() - n.box.x0()) <= 2))) {
                return true;
            }
        }
        return false;
    }

    /** The lines beside {@code l} on its baseline, and {@code l}. */
    private static List<Line> rowOf(Line l, List<Line> lines) {
        List<Line> row = new ArrayList<>();
        for (Line o : lines) {
            double h = Math.min(o.box.height(), l.box.height());
            double overlap = Math.min(o.top(), l.top()) - Math.max(o.bottom(), l.bottom());
            if (o == l || (h > 0 && overlap >= 0.6 * h && (o.box.x0() >= l.box.x1() || o.box.x1() <= l.box.x0()))) {
                row.add(o);
            }
        }
        return row;
    }

    /** Whether every piece of a row is short against the row's width: cells, not lines of text columns. */
    private static boolean allShort(List<Line> row) {
        double x0 = row.stream().mapToDouble(r -> r.box.x0()).min().orElse(0);
        double x1 = row.stream().mapToDouble(r -> r.box.x1()).max().orElse(0);
        return row.stream().allMatch(r -> r.box.width() <= 0.4 * (x1 - x0));
    }

    private static boolean isHeading(Blocks.Block b, BodyStyle body) {
        String t = b.text();
        if (b.lines.size() > 3 || t.length() > 200 || t.chars().noneMatch(Character::isLetter)) {
            return false;
        }
        double size = b.size();
        if (size >= body.size() * 1.12) {
            return true;
        }
        return b.bold() && !body.bold() && b.lines.size() == 1 && t.length() < 120 && size >= body.size() * 0.9
                && !t.endsWith(".") && !t.endsWith(",");
    }
}
