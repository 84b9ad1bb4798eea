package app.ovra.engine.autotag;

import app.ovra.engine.content.Box;
import app.ovra.engine.content.PaintKind;
import app.ovra.engine.content.TextStyle;

/** Text operators and lines for layout tests: 11-point body text, 12 points high. */
final class TextLines {
    private static int op;

    private TextLines() {}

    static PageModel.Paint text(String t, double x0, double top, double x1) {
        return new PageModel.Paint(op++, PaintKind.TEXT, new Box(x0, top - 12, x1, top), t,
                new TextStyle(11, false, false, "Body"));
    }

    /** A line whose top is at {@code top}, of operators written "text@x0-x1" and separated by ";". */
    static Line line(double top, String spec) {
        Line l = null;
        for (String w : spec.split(";")) {
            String[] p = w.split("@");
            String[] x = p[1].split("-");
            PageModel.Paint paint = text(p[0], Double.parseDouble(x[0]), top, Double.parseDouble(x[1]));
            if (l == null) {
                l = new Line(paint);
            } else {
                l.add(paint);
            }
        }
        return l;
    }
}
