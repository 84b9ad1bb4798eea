package app.ovra.engine.autotag;

import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * Lines in reading order grouped into blocks: paragraphs joined across lines (a line ending in a hyphen always
 * continues its paragraph), headings, list items with their continuation lines, and captions.
 */
final class Blocks {
    /** What a block is. */
    enum Role { PARAGRAPH, HEADING, LIST_ITEM, CAPTION, TOC_ENTRY }

    /** A table-of-contents entry: a title, dot leaders, and a page number at the end. */
    private static final Pattern TOC_ENTRY = Pattern.compile(".*\\p{L}.*?(\\s*[.\\u00b7\\u2026_]{4,}\\s*)\\d{1,4}");

    /**
     * A list label at the start of a line: bullets and dashes, or numbers and letters with a dot or parenthesis.
     * Symbol fonts' bullets often map to private-use characters (OpenSymbol's to U+E000.., Symbol's and
     * Wingdings' to U+F000..), so the whole private-use area counts as bullets.
     */
    static final Pattern LABEL = Pattern.compile(
            "^\\s*([\\u2022\\u2023\\u2043\\u2219\\u25aa\\u25ab\\u25cf\\u25cb\\u25a0\\u25a1\\u25e6\\u25b8\\u25ba\\u27a2"
                    + "\\u2713\\u2714\\u2013\\u2014\\u00b7\\ue000-\\uf8ff\\-*o]"
                    + "|\\(?\\d{1,3}[.)]|\\(?[a-zA-Z][.)]|\\(?[ivxlcdmIVXLCDM]{1,6}[.)])(\\s+|$)");

    private static final Pattern CAPTION = Pattern.compile(
            "^(figure|fig\\.|illustration|image|photo|chart|diagram|drawing|table|abbildung|abb\\.|tabelle|"
                    + "figura|tabla|tableau|grafik|listing)\\s*(\\d+|[IVX]+)([.\\-]\\d+)*\\s*([:.\\-\\u2013\\u2014]|\\s|$).*",
            Pattern.CASE_INSENSITIVE | Pattern.DOTALL);

    static final class Block implements Layout.Entry {
        final List<Line> lines = new ArrayList<>();
        Role role = Role.PARAGRAPH;
        int level;
        /** The (first) label operator of a list item (null when the label shares an operator with the text). */
        PageModel.Paint label;
        /** How many operators the label takes at the start of the first line (several when drawn glyph by glyph). */
        int labelOps;
        double labelX;
        double bodyX;

        Line first() {
            return lines.get(0);
        }

        Line last() {
            return lines.get(lines.size() - 1);
        }

        double size() {
            return first().size;
        }

        boolean bold() {
            return first().bold;
        }

        String text() {
            StringBuilder b = new StringBuilder();
            for (Line l : lines) {
                String t = l.text();
                if (b.length() > 0) {
                    if (b.charAt(b.length() - 1) == '-' && !t.isEmpty() && Character.isLowerCase(t.charAt(0))) {
                        b.setLength(b.length() - 1);
                    } else {
                        b.append(' ');
                    }
                }
                b.append(t);
            }
            return b.toString();
        }

        double maxX1() {
            double m = Double.NEGATIVE_INFINITY;
            for (Line l : lines) {
                m = Math.max(m, l.box.x1());
            }
            return m;
        }

        double minX0() {
            double m = Double.POSITIVE_INFINITY;
            for (Line l : lines) {
                m = Math.min(m, l.box.x0());
            }
            return m;
        }
    }

    private Blocks() {}

    static boolean isCaptionText(String text) {
        return CAPTION.matcher(text.strip()).matches();
    }

    /**
     * Whether a line starts a list item, and with what label: returns the label operator (or the line's first
     * operator when the label shares it with text) or null.
     */
    static PageModel.Paint listLabel(Line l) {
        if (l.items.isEmpty()) {
            return null;
        }
        if (labelOps(l) > 0) {
            return l.items.get(0);
        }
        PageModel.Paint first = l.items.get(0);
        String t = first.text().strip();
        Matcher m = LABEL.matcher(t);
        if (!m.find() || t.length() == m.group(1).length() || symbolFont(first)) {
            // No label; a label alone that touches its text; a symbol glyph with text in the same operator (text
            // set in that font).
            return null;
        }
        String label = m.group(1);
        // "o", "-" and "*" also begin ordinary words and sentences; they count only as labels of their own.
        if (label.equals("o") || label.equals("-") || label.equals("*")) {
            return null;
        }
        return first;
    }

    /**
     * How many of a line's first operators hold its list label and nothing else, with text after them at a
     * distance: one for a label drawn as an operator of its own, more for one drawn glyph by glyph ("1", "."),
     * as some browsers draw text; 0 when there is none, or the label shares an operator with text.
     */
    static int labelOps(Line l) {
        StringBuilder text = new StringBuilder();
        for (int k = 0; k < Math.min(4, l.items.size() - 1); k++) {
            PageModel.Paint p = l.items.get(k);
            text.append(p.text());
            String t = text.toString().strip();
            Matcher m = LABEL.matcher(t);
            boolean label = (m.find() && m.group(1).length() == t.length())
                    || (k == 0 && t.codePointCount(0, t.length()) == 1 && symbolFont(p));
            if (!label) {
                continue;
            }
            PageModel.Paint next = l.items.get(k + 1);
            double em = Math.max(1, l.size);
            // A label drawn with its following space ("1. ", as browsers draw markers) holds the distance itself.
            boolean spaced = !p.text().isEmpty() && Character.isWhitespace(p.text().charAt(p.text().length() - 1));
            return next.box().x0() - p.box().x1() >= (spaced ? -0.1 : 0.2) * em ? k + 1 : 0;
        }
        return 0;
    }

    /**
     * Whether an operator is set in a symbol font (Symbol, Wingdings, Webdings, Zapf Dingbats, OpenSymbol): a
     * glyph of one of these alone before text is a bullet whatever character its font maps it to ("l" is a disc
     * in Wingdings, "\u00a7" a square).
     */
    static boolean symbolFont(PageModel.Paint p) {
        return p.style() != null && p.style().fontName() != null
                && p.style().fontName().matches("(?i).*(symbol|wingding|webding|dingbat).*");
    }

    /** Whether an operator holds a list label and nothing else. */
    static boolean labelAlone(PageModel.Paint p) {
        String t = p.text() == null ? "" : p.text().strip();
        Matcher m = LABEL.matcher(t);
        return (m.find() && t.length() == m.group(1).length()) || (t.codePointCount(0, t.length()) == 1 && symbolFont(p));
    }

    /** Whether a line holds a list label and nothing else (drawn glyph by glyph, or in one operator). */
    static boolean labelOnly(Line l) {
        String t = l.text();
        Matcher m = LABEL.matcher(t);
        return (m.find() && t.length() == m.group(1).length())
                || (l.items.size() == 1 && labelAlone(l.items.get(0)));
    }

    /** Groups lines (already in reading order, one page) into blocks. */
    static List<Block> group(List<Line> lines) {
        List<Block> out = new ArrayList<>();
        Block cur = null;
        for (Line l : lines) {
            if (isTocEntry(l)) {
                cur = new Block();
                cur.lines.add(l);
                cur.role = Role.TOC_ENTRY;
                out.add(cur);
                cur = null;
                continue;
            }
            PageModel.Paint label = listLabel(l);
            if (cur != null && (label == null || wrappedNumber(out, cur, label)) && continues(cur, l)) {
                cur.lines.add(l);
                continue;
            }
            cur = new Block();
            cur.lines.add(l);
            if (label != null) {
                cur.role = Role.LIST_ITEM;
                int ops = labelOps(l);
                cur.label = ops > 0 ? label : null;
                cur.labelOps = ops;
                cur.labelX = label.box().x0();
                cur.bodyX = ops > 0 ? l.items.get(ops).box().x0() : l.box.x0();
            }
            out.add(cur);
        }
        return out;
    }

    /**
     * Whether a number that starts a line is rather a number of the running text that wrapped there ("... a
     * multiple of 8 or / 16. This is ..."): the line before ends mid-sentence, and no item before it in these
     * blocks carries the number before it (a list starts at 1 or continues its own sequence).
     */
    private static boolean wrappedNumber(List<Block> before, Block cur, PageModel.Paint label) {
        Matcher m = Pattern.compile("^\\(?(\\d{1,3})[.)]").matcher(label.text().strip());
        if (!m.find() || Integer.parseInt(m.group(1)) <= 1 || cur.role == Role.TOC_ENTRY
                || cur.last().text().matches(".*[.:;!?)\\]]$")) {
            return false;
        }
        String previous = String.valueOf(Integer.parseInt(m.group(1)) - 1);
        for (Block b : before) {
            if (b.role == Role.LIST_ITEM && b.first().items.get(0).text().strip().matches("^\\(?" + previous + "[.)].*")) {
                return false;
            }
        }
        return true;
    }

    /** Whether a line is an entry of a table of contents: it ends in a page number after dot leaders. */
    static boolean isTocEntry(Line l) {
        String t = l.text();
        // Only a line ending in a digit can match; the pattern backtracks a long way on every other line.
        return !t.isEmpty() && t.charAt(t.length() - 1) >= '0' && t.charAt(t.length() - 1) <= '9'
                && TOC_ENTRY.matcher(t).matches();
    }

    /**
     * Whether a line and a block differ in size only because code within a sentence sets one of them: a
     * monospaced face is often set smaller than the text around it (browsers scale it by 13/16), and a line of a
     * paragraph that holds little but a long identifier and the sentence's punctuation, or a line of text after
     * one, stays in the paragraph; a line all in code is one of a code block. The line spacing decides the rest.
     */
    private static boolean codeInText(Block b, Line l) {
        boolean code = false;
        for (Line x : List.of(l, b.last(), b.first())) {
            if (x.sizedByCode()) {
                if (!x.withText) {
                    return false;
                }
                code = true;
            }
        }
        double ratio = Math.min(l.size, b.size()) / Math.max(l.size, b.size());
        return code && ratio >= 0.7 && !l.bold && !b.last().bold;
    }

    /** A section number of two levels or more at the start of a line ("2.1. Building"): an entry of its own. */
    static final Pattern SECTION_NUMBER = Pattern.compile("^\\d{1,3}(\\.\\d{1,3})+\\.?\\s.*");

    /** How wide a line's first word is, at the line's mean width per character. */
    private static double firstWordWidth(Line l) {
        String t = l.text();
        int end = 0;
        while (end < t.length() && !Character.isWhitespace(t.charAt(end))) {
            end++;
        }
        return t.isEmpty() ? 0 : l.box.width() * end / t.length();
    }

    /**
     * Whether a line is a block set under a list item's text: it starts at or right of where the item's text does
     * (a code block, a quotation or a further paragraph of the item, in the item's face or a smaller one), no more
     * than a paragraph's spacing below (a code block's margin with it). Text after a list starts at the margin,
     * left of the items' text; a numbered sub-entry under an entry of a contents list is an entry of its own.
     */
    private static boolean underItem(Block b, Line l) {
        return b.role == Role.LIST_ITEM && b.bodyX - b.labelX >= 0.5 * b.size()
                && setUnder(b.last(), b.size(), b.bodyX, l);
    }

    /**
     * Whether line {@code l} is set under the text of a list item whose text starts at {@code bodyX}, is set in
     * {@code size} and whose last line so far is {@code last} (see {@link #underItem}).
     */
    static boolean setUnder(Line last, double size, double bodyX, Line l) {
        return l.box.x0() >= bodyX - 0.3 * size && last.bottom() - l.top() <= 2 * size
                && l.top() <= last.top() + 0.2 * size && l.size <= size + Math.max(0.6, 0.08 * size)
                && l.bold == last.bold && !SECTION_NUMBER.matcher(l.text()).matches();
    }

    private static boolean continues(Block b, Line l) {
        Line last = b.last();
        double size = b.size();
        if (underItem(b, l)) {
            return true;
        }
        if (Math.abs(l.size - size) > Math.max(0.6, 0.08 * size) && !codeInText(b, l)) {
            return false;
        }
        if (l.bold != last.bold && last.bottom() - l.top() > 0.35 * size) {
            // A change of weight with room around it starts a new block (a bold heading); a tightly set line
            // that is mostly bold (a bold phrase or lead-in) stays in its paragraph.
            return false;
        }
        if (l.top() > last.top() + 0.2 * size) {
            return false; // moved up: another column or region
        }
        double gap = last.bottom() - l.top();
        if (b.role == Role.LIST_ITEM && b.bodyX - b.labelX >= 0.5 * size && Math.abs(l.box.x0() - b.bodyX) <= 0.3 * size
                && gap <= 1.5 * size) {
            // A further paragraph of a list item starts where the item's text does, right of its label, after
            // no more than a paragraph's spacing; text that follows the list starts at the margin.
            return true;
        }
        if (b.lines.size() >= 2) {
            Line prev = b.lines.get(b.lines.size() - 2);
            double pitch = prev.bottom() - last.bottom();
            double d = last.bottom() - l.bottom();
            if (d > pitch * 1.3 + 0.5) {
                return false;
            }
        } else if (gap > 0.7 * size) {
            return false;
        }
        if (l.box.x0() > last.box.x1() || l.box.x1() < last.box.x0()) {
            return false;
        }
        String prevText = last.text();
        boolean hyphenated = prevText.endsWith("-") && prevText.length() > 1
                && Character.isLetter(prevText.charAt(prevText.length() - 2));
        if (b.role == Role.LIST_ITEM) {
            return Math.abs(l.box.x0() - b.bodyX) <= 1.2 * size || hyphenated;
        }
        if (hyphenated) {
            return true;
        }
        double centreShift = Math.abs((l.box.x0() + l.box.x1()) / 2 - (last.box.x0() + last.box.x1()) / 2);
        boolean aligned = Math.abs(l.box.x0() - last.box.x0()) <= 1.0 * size
                || (b.lines.size() == 1 && last.box.x0() > l.box.x0() && last.box.x0() - l.box.x0() <= 4 * size)
                || centreShift <= 1.0 * size;
        if (!aligned) {
            return false;
        }
        // A short line that ends a sentence ends its paragraph, unless the next line's first word would not have
        // fitted in the room left on it (a long identifier goes to the next line and leaves the line short).
        double room = b.maxX1() - last.box.x1();
        if (b.lines.size() >= 2 && prevText.matches(".*[.!?:]['\"\\u201d\\u2019)]?$") && room > 3 * size
                && room > firstWordWidth(l) + 0.5 * size) {
            return false;
        }
        return true;
    }
}
