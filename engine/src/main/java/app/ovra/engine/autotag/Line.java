package app.ovra.engine.autotag;

import app.ovra.engine.content.Box;
import java.util.ArrayList;
import java.util.List;

/**
 * A line of text: text-showing operators on one baseline, side by side. Its style is the one
 * that sets most of its characters; its text joins the operators' text with a space wherever the gap between
 * them is wide enough to read as one.
 */
final class Line {
    final List<PageModel.Paint> items = new ArrayList<>();
    Box box;
    final StringBuilder text = new StringBuilder();
    double size;
    boolean bold;
    boolean italic;
    /** Whether it also has text in another face (code within a sentence rather than a line of a code block). */
    boolean withText;
    /** The size of its code, rounded as {@link #size} is; 0 without code. */
    private double codeSize;
    private double boldChars;
    private double italicChars;
    private double chars;
    private final java.util.Map<Double, Double> sizeChars = new java.util.HashMap<>();

    Line(PageModel.Paint first) {
        add(first);
    }

    void add(PageModel.Paint p) {
        if (box != null && p.box().x0() - box.x1() > 0.15 * Math.max(size, 1) && text.length() > 0
                && !Character.isWhitespace(text.charAt(text.length() - 1)) && !p.text().isEmpty()
                && !Character.isWhitespace(p.text().charAt(0))) {
            text.append(' ');
        }
        text.append(p.text());
        items.add(p);
        box = Box.union(box, p.box());
        int n = Math.max(1, p.text().strip().length());
        double s = p.style() == null ? p.box().height() : p.style().size();
        double key = Math.round(s * 2) / 2.0;
        sizeChars.merge(key, (double) n, Double::sum);
        chars += n;
        if (p.style() != null && p.style().bold()) {
            boldChars += n;
        }
        if (p.style() != null && p.style().italic()) {
            italicChars += n;
        }
        if (monospaced(p)) {
            codeSize = key;
        } else if (!p.text().isBlank()) {
            withText = true;
        }
        double best = -1;
        for (var e : sizeChars.entrySet()) {
            if (e.getValue() > best || (e.getValue() == best && e.getKey() > size)) {
                best = e.getValue();
                size = e.getKey();
            }
        }
        bold = boldChars >= 0.6 * chars;
        italic = italicChars >= 0.6 * chars;
    }

    /** Whether its size is that of the code it holds (code set smaller or larger than text sets the line's size). */
    boolean sizedByCode() {
        return codeSize > 0 && size == codeSize;
    }

    /** Whether an operator's face is monospaced, by its name. */
    static boolean monospaced(PageModel.Paint p) {
        return p.style() != null && p.style().fontName() != null
                && p.style().fontName().matches("(?i).*(mono|courier|consol|code).*");
    }

    String text() {
        return text.toString().strip();
    }

    double top() {
        return box.y1();
    }

    double bottom() {
        return box.y0();
    }

    /** Whether {@code p}, the next text operator in content order, continues this line. */
    boolean continuedBy(PageModel.Paint p) {
        Box b = p.box();
        double h = Math.min(b.height(), box.height());
        double overlap = Math.min(b.y1(), box.y1()) - Math.max(b.y0(), box.y0());
        if (h <= 0 || overlap < 0.5 * h) {
            return false;
        }
        double em = Math.max(size, p.style() == null ? b.height() : p.style().size());
        double gap = b.x0() - box.x1();
        return gap > -0.5 * em && gap < 2.5 * em;
    }

    /**
     * Groups text operators into lines: first the runs that follow each other in content order, then, by
     * position alone, the pieces of one line that the content drew apart (a stream need not run in reading order).
     */
    static List<Line> build(List<PageModel.Paint> textItems) {
        List<Line> runs = new ArrayList<>();
        Line cur = null;
        for (PageModel.Paint p : textItems) {
            if (cur != null && cur.continuedBy(p)) {
                cur.add(p);
            } else {
                cur = new Line(p);
                runs.add(cur);
            }
        }
        return joinPieces(runs);
    }

    /**
     * Runs on one baseline joined left to right where the gap between them reads as a space: at most one em, or
     * as far as a label stands from its text when the left run is a list label alone. The result is in the order
     * the lines first appeared.
     */
    private static List<Line> joinPieces(List<Line> runs) {
        List<Line> byX = new ArrayList<>(runs);
        byX.sort(java.util.Comparator.comparingDouble(l -> l.box.x0()));
        java.util.Map<Line, Line> joinedInto = new java.util.IdentityHashMap<>();
        java.util.Map<Line, Integer> firstSeen = new java.util.IdentityHashMap<>();
        for (int i = 0; i < runs.size(); i++) {
            firstSeen.put(runs.get(i), i);
        }
        List<Line> open = new ArrayList<>();
        for (Line r : byX) {
            Line best = null;
            double bestGap = Double.POSITIVE_INFINITY;
            for (Line l : open) {
                double gap = Math.max(0, r.box.x0() - l.box.x1());
                boolean fits = r.box.x0() - l.box.x1() > -0.5 * Math.max(1, l.size) || fitsBetween(l, r);
                if (gap < bestGap && fits && gap <= reach(l) && sameBaseline(l, r)) {
                    best = l;
                    bestGap = gap;
                }
            }
            if (best == null) {
                open.add(r);
                continue;
            }
            // Left to right; a run that filled a gap in the other goes where it was drawn.
            List<PageModel.Paint> items = new ArrayList<>(best.items);
            items.addAll(r.items);
            items.sort(java.util.Comparator.comparingDouble(p -> p.box().x0()));
            Line merged = new Line(items.get(0));
            for (int k = 1; k < items.size(); k++) {
                merged.add(items.get(k));
            }
            open.set(open.indexOf(best), merged);
            firstSeen.put(merged, Math.min(firstSeen.get(best), firstSeen.get(r)));
            joinedInto.put(best, merged);
            joinedInto.put(r, merged);
        }
        if (joinedInto.isEmpty()) {
            return runs;
        }
        open.sort(java.util.Comparator.comparingInt(firstSeen::get));
        return open;
    }

    /** How far to the right of this run the next piece of its line may start. */
    private static double reach(Line l) {
        double em = Math.max(1, l.size);
        return Blocks.labelOnly(l) ? 4 * em : em;
    }

    /** Whether run {@code r} lies in a gap between the operators of {@code l} (the content joined around it). */
    private static boolean fitsBetween(Line l, Line r) {
        if (r.box.x1() > l.box.x1() + 0.5 * Math.max(1, l.size)) {
            return false;
        }
        for (PageModel.Paint p : l.items) {
            double overlap = Math.min(p.box().x1(), r.box.x1()) - Math.max(p.box().x0(), r.box.x0());
            if (overlap > 0.25 * Math.min(p.box().width(), r.box.width())) {
                return false;
            }
        }
        return true;
    }

    private static boolean sameBaseline(Line a, Line b) {
        double h = Math.min(a.box.height(), b.box.height());
        double overlap = Math.min(a.box.y1(), b.box.y1()) - Math.max(a.box.y0(), b.box.y0());
        return h > 0 && overlap >= 0.5 * h && Math.abs(a.box.y0() - b.box.y0()) <= 0.35 * Math.max(a.size, b.size);
    }
}
