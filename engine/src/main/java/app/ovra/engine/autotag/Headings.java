package app.ovra.engine.autotag;

import app.ovra.engine.autotag.Layout.Entry;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;

/** Headings among the blocks of a document, and their levels. */
final class Headings {

    private Headings() {}

    /**
     * Headings by size and weight relative to the body; levels by the rank of their whole style (size, weight,
     * slant and typeface) in the document: larger first, then bold before regular, and among styles of the same
     * size and weight (a bold italic and a bold heading of one size) the one the document uses first ranks higher,
     * as a document opens a section before its subsections. One style keeps one level throughout.
     */
    static void classify(List<List<Entry>> pageOrder, BodyStyle body) {
        Map<String, Style> styles = new LinkedHashMap<>();
        // The document's blocks in reading order, null where a table or figure stands between them.
        List<Blocks.Block> seq = new ArrayList<>();
        pageOrder.forEach(order -> order.forEach(e -> seq.add(e instanceof Blocks.Block b ? b : null)));
        int at = -1;
        for (List<Entry> order : pageOrder) {
            List<Line> pageLines = new ArrayList<>();
            order.forEach(e -> {
                if (e instanceof Blocks.Block b) {
                    pageLines.addAll(b.lines);
                }
            });
            for (Entry e : order) {
                at++;
                if (!(e instanceof Blocks.Block b) || (b.lines.size() == 1 && inTableRow(b.lines.get(0), pageLines))) {
                    continue;
                }
                if (b.role == Blocks.Role.PARAGRAPH && isHeading(b, body) && !boldOnlyButNoHeading(seq, at, body)) {
                    b.role = Blocks.Role.HEADING;
                } else if (b.role == Blocks.Role.LIST_ITEM && isHeading(b, body) && b.size() >= body.size() * 1.12) {
                    // "1. Introduction" set large is a numbered heading, not a list.
                    b.role = Blocks.Role.HEADING;
                } else {
                    continue;
                }
                Style st = Style.of(b, styles.size());
                styles.putIfAbsent(st.key(), st);
            }
        }
        // A heading in a monospaced face takes the level of the heading style it otherwise matches: of its size,
        // or else the nearest a little larger, as monospaced faces are often set smaller than the text's (browsers
        // scale them by 13/16).
        Map<String, String> alias = new HashMap<>();
        for (Style st : styles.values()) {
            if (st.family().isEmpty()) {
                Style match = null;
                for (Style other : styles.values()) {
                    if (!other.family().isEmpty() && other.bold() == st.bold() && other.italic() == st.italic()
                            && other.size() >= st.size() && other.size() <= st.size() * 1.3
                            && (match == null || other.size() < match.size())) {
                        match = other;
                    }
                }
                if (match != null) {
                    alias.put(st.key(), match.key());
                }
            }
        }
        List<Style> ranks = new ArrayList<>(styles.values());
        ranks.removeIf(st -> alias.containsKey(st.key()));
        ranks.sort(Comparator.comparingDouble(Style::size).reversed().thenComparing(Style::bold, Comparator.reverseOrder())
                .thenComparingInt(Style::first));
        Map<String, Integer> level = new HashMap<>();
        for (int i = 0; i < ranks.size(); i++) {
            level.put(ranks.get(i).key(), Math.min(6, i + 1));
        }
        alias.forEach((from, to) -> level.put(from, level.get(to)));
        for (List<Entry> order : pageOrder) {
            for (Entry e : order) {
                if (e instanceof Blocks.Block b && b.role == Blocks.Role.HEADING) {
                    b.level = level.get(Style.of(b, 0).key());
                }
            }
        }
        contentsEntries(pageOrder, body);
    }

    /** A numbered title: a section number ("2.1." or "3"), perhaps after "Chapter" and the like, then words. */
    private static final java.util.regex.Pattern NUMBERED =
            java.util.regex.Pattern.compile("^((chapter|section|part|appendix)\\s+)?\\d{1,3}(\\.\\d{1,3})*\\.?\\s+(.*\\p{L}.*)$");

    /**
     * Lines that repeat a later heading with its number ("2.1. NAME" above the heading "2.1. NAME", "1.
     * Introduction" above "Chapter 1. Introduction") are the entries of a table of contents, though they carry no
     * page numbers: not a numbered list, nor a paragraph when they were read as one.
     */
    static void contentsEntries(List<List<Entry>> pageOrder, BodyStyle body) {
        Map<String, Integer> headingAt = new HashMap<>();
        int at = 0;
        for (List<Entry> order : pageOrder) {
            for (Entry e : order) {
                String key = e instanceof Blocks.Block b && b.role == Blocks.Role.HEADING ? numberedKey(b.text()) : null;
                if (key != null) {
                    headingAt.put(key, at);
                }
                at++;
            }
        }
        at = 0;
        for (List<Entry> order : pageOrder) {
            for (int i = 0; i < order.size(); i++, at++) {
                if (!(order.get(i) instanceof Blocks.Block b)
                        || (b.role != Blocks.Role.PARAGRAPH && b.role != Blocks.Role.LIST_ITEM)) {
                    continue;
                }
                int here = at;
                boolean entries = b.lines.stream().allMatch(l -> {
                    String key = numberedKey(l.text());
                    return key != null && headingAt.getOrDefault(key, -1) > here;
                });
                if (!entries) {
                    continue;
                }
                List<Blocks.Block> split = new ArrayList<>();
                for (Line l : b.lines) {
                    Blocks.Block entry = new Blocks.Block();
                    entry.lines.add(l);
                    entry.role = Blocks.Role.TOC_ENTRY;
                    split.add(entry);
                }
                order.remove(i);
                order.addAll(i, split);
                i += split.size() - 1;
            }
        }
        // A bold line at the body's size over the entries is the contents' title, not a section's heading.
        Blocks.Block before = null;
        for (List<Entry> order : pageOrder) {
            for (Entry e : order) {
                Blocks.Block b = e instanceof Blocks.Block x ? x : null;
                if (b != null && b.role == Blocks.Role.TOC_ENTRY && before != null && before.role == Blocks.Role.HEADING
                        && before.size() < body.size() * 1.12) {
                    before.role = Blocks.Role.PARAGRAPH;
                }
                before = b;
            }
        }
    }

    /** A numbered title's number and words, in lower case and without "Chapter" and the like; null for other text. */
    private static String numberedKey(String text) {
        // A no-break space after the number (as an office suite sets a numbered heading) is a space here too.
        String t = text.replace("\u00b6", "").replaceAll("[\\s\u00a0]+", " ").strip().toLowerCase(Locale.ROOT);
        java.util.regex.Matcher m = NUMBERED.matcher(t);
        return m.matches() ? t.substring(m.group(1) == null ? 0 : m.group(1).length()) : null;
    }

    /** A heading style: size to the half point, weight, slant and typeface; {@code first} orders first uses. */
    private record Style(double size, boolean bold, boolean italic, String family, int first) {
        static Style of(Blocks.Block b, int first) {
            Line l = b.first();
            return new Style(Math.round(l.size * 2) / 2.0, l.bold, l.italic, family(l), first);
        }

        String key() {
            return size + "|" + bold + "|" + italic + "|" + family;
        }

        /**
         * The typeface of a line's first styled operator, without its weight and slant ("Arial-BoldMT": "arial");
         * a monospaced face is code set in a heading, not a heading style of its own, and counts as none.
         */
        private static String family(Line l) {
            for (PageModel.Paint p : l.items) {
                if (p.style() != null && p.style().fontName() != null) {
                    if (Line.monospaced(p)) {
                        return "";
                    }
                    String n = p.style().fontName().toLowerCase(Locale.ROOT);
                    int cut = n.indexOf('-') >= 0 ? n.indexOf('-') : n.indexOf(',');
                    n = cut > 0 ? n.substring(0, cut) : n;
                    return n.replaceAll("(bold|italic|oblique|regular|semibold|mt|ps)+$", "");
                }
            }
            return "";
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

    /**
     * Whether block {@code i}, a heading by its weight alone (bold at the body's size), is rather one of a run of
     * such lines (the entries of a contents list, a list of links) or the term of a definition list, whose
     * description follows indented: a heading stands alone, with the text it heads below it at its own margin.
     */
    static boolean boldOnlyButNoHeading(List<Blocks.Block> seq, int i, BodyStyle body) {
        Blocks.Block b = seq.get(i);
        // Set larger than the text at all, a bold line is a heading even where the text below it is indented:
        // a manual page's NAME and OPTIONS at 11 points over text at 10. Terms of a definition list are set at
        // the text's size.
        if (b.size() >= body.size() * 1.05) {
            return false;
        }
        for (int k : new int[] {i - 1, i + 1}) {
            Blocks.Block n = k < 0 || k >= seq.size() ? null : seq.get(k);
            if (n != null && n.lines.stream().allMatch(l -> l.bold && l.italic == b.first().italic)
                    && Math.abs(n.size() - b.size()) < 0.5 && n.role != Blocks.Role.CAPTION) {
                return true;
            }
        }
        Blocks.Block next = i + 1 < seq.size() ? seq.get(i + 1) : null;
        return next != null && next.role == Blocks.Role.PARAGRAPH && !next.bold()
                && next.first().top() < b.last().bottom() && next.minX0() > b.minX0() + 1.5 * body.size();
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
        if (size >= body.size() * 1.05 && b.lines.size() == 1 && Blocks.SECTION_NUMBER.matcher(t).matches()) {
            return true; // "3.5.1. Interpreter name" set a little larger than the text: a subsection's title
        }
        // A bold line at the body's size that ends in a colon leads into what follows ("or like this:").
        return b.bold() && !body.bold() && b.lines.size() == 1 && t.length() < 120 && size >= body.size() * 0.9
                && !t.endsWith(".") && !t.endsWith(",") && !t.endsWith(":");
    }
}
