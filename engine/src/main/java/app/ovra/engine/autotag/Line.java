package app.ovra.engine.autotag;

import app.ovra.engine.content.Box;
import java.util.ArrayList;
import java.util.List;

/**
 * A line of text: text-showing operators on one baseline, consecutive in content order. Its style is the one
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

    /** Groups text operators into lines in content order. */
    static List<Line> build(List<PageModel.Paint> textItems) {
        List<Line> out = new ArrayList<>();
        Line cur = null;
        for (PageModel.Paint p : textItems) {
            if (cur != null && cur.continuedBy(p)) {
                cur.add(p);
            } else {
                cur = new Line(p);
                out.add(cur);
            }
        }
        return out;
    }
}
