package app.ovra.engine.analysis;

import app.ovra.engine.content.Box;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNumber;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.common.PDRectangle;

/**
 * A page's visible area as pdfium shows it: the CropBox (within the MediaBox; the MediaBox when
 * the CropBox is empty) turned by /Rotate in quarter turns. It is the one place where a region in
 * default user space becomes a {@code normBox} [x, y, w, h] in fractions of the displayed page
 * with the origin at the top left.
 */
public final class PageGeometry {
    private final double x0;
    private final double y0;
    private final double w;
    private final double h;
    private final int quarterTurns;

    private PageGeometry(double x0, double y0, double w, double h, int quarterTurns) {
        this.x0 = x0;
        this.y0 = y0;
        this.w = w;
        this.h = h;
        this.quarterTurns = quarterTurns;
    }

    /** The geometry of a page. */
    public static PageGeometry of(PDPage page) {
        PDRectangle media = rawBox(page, COSName.MEDIA_BOX);
        if (!usable(media)) {
            // pdfium shows a page without a usable MediaBox as US Letter.
            media = PDRectangle.LETTER;
        }
        PDRectangle crop = rawBox(page, COSName.CROP_BOX);
        crop = usable(crop) ? intersect(crop, media) : media;
        if (!usable(crop)) {
            crop = media;
        }
        return new PageGeometry(crop.getLowerLeftX(), crop.getLowerLeftY(), crop.getWidth(), crop.getHeight(),
                quarterTurns(rawRotate(page)));
    }

    /**
     * A page box as pdfium reads it: inherited through /Parent, an array of exactly four entries
     * (anything else counts as no box; an entry that is not a number counts as 0), normalised.
     * PDFBox would accept any length, so a five-number MediaBox would size the page differently.
     */
    static PDRectangle rawBox(PDPage page, COSName key) {
        COSDictionary node = page.getCOSObject();
        for (int hops = 0; node != null && hops < 64; hops++) {
            COSBase value = node.getDictionaryObject(key);
            if (value != null) {
                if (!(value instanceof COSArray a) || a.size() != 4) {
                    return null;
                }
                float[] v = new float[4];
                for (int i = 0; i < 4; i++) {
                    v[i] = a.getObject(i) instanceof COSNumber n ? n.floatValue() : 0;
                }
                float llx = Math.min(v[0], v[2]);
                float lly = Math.min(v[1], v[3]);
                return new PDRectangle(llx, lly, Math.max(v[0], v[2]) - llx, Math.max(v[1], v[3]) - lly);
            }
            node = node.getCOSDictionary(COSName.PARENT);
        }
        return null;
    }

    private static PDRectangle intersect(PDRectangle a, PDRectangle b) {
        float llx = Math.max(a.getLowerLeftX(), b.getLowerLeftX());
        float lly = Math.max(a.getLowerLeftY(), b.getLowerLeftY());
        float urx = Math.min(a.getUpperRightX(), b.getUpperRightX());
        float ury = Math.min(a.getUpperRightY(), b.getUpperRightY());
        return new PDRectangle(llx, lly, urx - llx, ury - lly);
    }

    private static boolean usable(PDRectangle r) {
        return r != null && r.getWidth() > 0 && r.getHeight() > 0 && Float.isFinite(r.getLowerLeftX())
                && Float.isFinite(r.getLowerLeftY()) && Float.isFinite(r.getWidth()) && Float.isFinite(r.getHeight());
    }

    /** /Rotate as written (inherited through /Parent), without PDFBox's normalisation, the way pdfium reads it. */
    static int rawRotate(PDPage page) {
        COSDictionary node = page.getCOSObject();
        for (int hops = 0; node != null && hops < 64; hops++) {
            COSBase value = node.getDictionaryObject(COSName.ROTATE);
            if (value != null) {
                // The nearest entry decides, even when it is not a number (then: no rotation).
                float f = value instanceof COSNumber n ? n.floatValue() : 0;
                return Float.isFinite(f) && Math.abs(f) < 1e9 ? (int) f : 0;
            }
            node = node.getCOSDictionary(COSName.PARENT);
        }
        return 0;
    }

    /** /Rotate in quarter turns clockwise, 0..3, the way pdfium reads it (truncating division). */
    static int quarterTurns(int rotate) {
        int q = (rotate / 90) % 4;
        return q < 0 ? q + 4 : q;
    }

    /** Displayed width in points. */
    public double widthPt() {
        return quarterTurns % 2 == 0 ? w : h;
    }

    /** Displayed height in points. */
    public double heightPt() {
        return quarterTurns % 2 == 0 ? h : w;
    }

    /**
     * The normBox of a region given in default user space: CropBox origin removed, /Rotate
     * applied, y flipped, clamped to 0..1. Null when the region is unknown, the page has no area,
     * or the region lies wholly outside the visible page.
     */
    public double[] normBox(Box b) {
        if (b == null || !(w > 0) || !(h > 0)) {
            return null;
        }
        double ax = Double.POSITIVE_INFINITY;
        double ay = Double.POSITIVE_INFINITY;
        double bx = Double.NEGATIVE_INFINITY;
        double by = Double.NEGATIVE_INFINITY;
        for (int corner = 0; corner < 2; corner++) {
            double u = (corner == 0 ? b.x0() : b.x1()) - x0;
            double v = (corner == 0 ? b.y0() : b.y1()) - y0;
            double nx;
            double ny;
            switch (quarterTurns) {
                case 1 -> {
                    nx = v / h;
                    ny = u / w;
                }
                case 2 -> {
                    nx = (w - u) / w;
                    ny = v / h;
                }
                case 3 -> {
                    nx = (h - v) / h;
                    ny = (w - u) / w;
                }
                default -> {
                    nx = u / w;
                    ny = (h - v) / h;
                }
            }
            ax = Math.min(ax, nx);
            ay = Math.min(ay, ny);
            bx = Math.max(bx, nx);
            by = Math.max(by, ny);
        }
        if (!Double.isFinite(ax) || !Double.isFinite(ay) || !Double.isFinite(bx) || !Double.isFinite(by)) {
            return null;
        }
        if (bx < 0 || by < 0 || ax > 1 || ay > 1) {
            return null;
        }
        double cx0 = clamp(ax);
        double cy0 = clamp(ay);
        double cx1 = clamp(bx);
        double cy1 = clamp(by);
        return new double[] {round(cx0), round(cy0), round(cx1 - cx0), round(cy1 - cy0)};
    }

    /** /Rotate in quarter turns clockwise, 0..3, as the page is displayed. */
    public int quarterTurns() {
        return quarterTurns;
    }

    /**
     * The point of default user space shown at ({@code nx}, {@code ny}) of the displayed page
     * (fractions, origin at the top left): the inverse of {@link #normBox}, without clamping.
     */
    public double[] userPoint(double nx, double ny) {
        double u;
        double v;
        switch (quarterTurns) {
            case 1 -> {
                v = nx * h;
                u = ny * w;
            }
            case 2 -> {
                u = w - nx * w;
                v = ny * h;
            }
            case 3 -> {
                v = h - nx * h;
                u = w - ny * w;
            }
            default -> {
                u = nx * w;
                v = h - ny * h;
            }
        }
        return new double[] {x0 + u, y0 + v};
    }

    private static double clamp(double v) {
        return v < 0 ? 0 : v > 1 ? 1 : v;
    }

    private static double round(double v) {
        double r = Math.round(v * 1e6) / 1e6;
        return r < 0 ? 0 : r > 1 ? 1 : r;
    }
}
