package app.ovra.engine.autotag;

import app.ovra.engine.content.Box;
import app.ovra.engine.content.PaintKind;
import app.ovra.engine.content.TextStyle;

/** Text operators and lines for layout tests: 11-point body text, 12 points high. */
final class TextLines {
    private static int op;

    private TextLines() {}

    static PageModel.Paint text(String t, double x0, double top, double x1) {
        return text(t, x0, top, x1, "Body");
    }

    static PageModel.Paint text(String t, double x0, double top, double x1, String font) {
        return text(t, x0, top, x1, font, 11);
    }

    /** An operator in another size than the body's, as high as the size and a point. */
    static PageModel.Paint text(String t, double x0, double top, double x1, String font, double size) {
        return new PageModel.Paint(op++, PaintKind.TEXT, new Box(x0, top - size - 1, x1, top), t,
                new TextStyle(size, false, false, font));
    }

    /**
     * A line whose top is at {@code top}, of operators written "text@x0-x1" (or "text@x0-x1@Font" in another font
     * than the body's, "text@x0-x1@Font@size" in another size too) and separated by ";".
     */
    static Line line(double top, String spec) {
        Line l = null;
        for (String w : spec.split(";")) {
            String[] p = w.split("@");
            String[] x = p[1].split("-");
            PageModel.Paint paint = text(p[0], Double.parseDouble(x[0]), top, Double.parseDouble(x[1]),
                    p.length > 2 ? p[2] : "Body", p.length > 3 ? Double.parseDouble(p[3]) : 11);
            if (l == null) {
                l = new Line(paint);
            } else {
                l.add(paint);
            }
        }
        return l;
    }
}
