package app.ovra.engine.content;

/**
 * A {@link Box} that grows in place: the union of everything included so far, empty until something finite is.
 * Content passes grow boxes glyph by glyph and point by point; this keeps that free of allocation and gives
 * the same coordinates as a chain of {@link Box#union} calls.
 */
public final class Bounds {
    private double x0;
    private double y0;
    private double x1;
    private double y1;
    private boolean empty = true;

    /** Includes the box spanning two corners, as {@link Box#union}; the caller ensures they are finite and ordered. */
    void include(double ax0, double ay0, double ax1, double ay1) {
        if (empty) {
            x0 = ax0;
            y0 = ay0;
            x1 = ax1;
            y1 = ay1;
            empty = false;
        } else {
            x0 = Math.min(x0, ax0);
            y0 = Math.min(y0, ay0);
            x1 = Math.max(x1, ax1);
            y1 = Math.max(y1, ay1);
        }
    }

    /** Includes a box; null adds nothing. */
    public void include(Box b) {
        if (b != null) {
            include(b.x0(), b.y0(), b.x1(), b.y1());
        }
    }

    /** Includes what another holds. */
    void include(Bounds b) {
        if (!b.empty) {
            include(b.x0, b.y0, b.x1, b.y1);
        }
    }

    /** Includes a point; one that is not finite adds nothing. */
    void includePoint(double x, double y) {
        if (Double.isFinite(x) && Double.isFinite(y)) {
            include(x, y, x, y);
        }
    }

    /** Empties it for reuse. */
    public void clear() {
        empty = true;
    }

    /** What it holds as a box; null when empty. */
    public Box box() {
        return empty ? null : new Box(x0, y0, x1, y1);
    }
}
