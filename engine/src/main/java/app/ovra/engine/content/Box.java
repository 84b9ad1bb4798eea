package app.ovra.engine.content;

/**
 * An axis-aligned rectangle in a page's default user space (PDF points, origin bottom-left,
 * before CropBox and /Rotate are applied). Only finite coordinates are ever stored.
 */
public record Box(double x0, double y0, double x1, double y1) {

    /** A box spanning two points, or null when a coordinate is not finite. */
    public static Box of(double ax, double ay, double bx, double by) {
        if (!Double.isFinite(ax) || !Double.isFinite(ay) || !Double.isFinite(bx) || !Double.isFinite(by)) {
            return null;
        }
        return new Box(Math.min(ax, bx), Math.min(ay, by), Math.max(ax, bx), Math.max(ay, by));
    }

    /** The smallest box holding both; either may be null. */
    public static Box union(Box a, Box b) {
        if (a == null) {
            return b;
        }
        if (b == null) {
            return a;
        }
        return new Box(Math.min(a.x0, b.x0), Math.min(a.y0, b.y0), Math.max(a.x1, b.x1), Math.max(a.y1, b.y1));
    }

    public double width() {
        return x1 - x0;
    }

    public double height() {
        return y1 - y0;
    }

    /** Area of the part of this box inside {@code clip}; 0 when they do not overlap. */
    public double overlapArea(Box clip) {
        double w = Math.min(x1, clip.x1) - Math.max(x0, clip.x0);
        double h = Math.min(y1, clip.y1) - Math.max(y0, clip.y0);
        return w > 0 && h > 0 ? w * h : 0;
    }
}
