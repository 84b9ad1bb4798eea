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
            for (Entry e : order) {
                if (!(e instanceof Blocks.Block b)) {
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
