package app.ovra.engine.analysis;

import app.ovra.engine.content.Box;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSNumber;

/** Small conversions the inspection reports share. */
final class ReportValues {
    static final int PREVIEW_CHARS = 160;
    static final int TEXT_CHARS = 300;

    private ReportValues() {}

    /** Whitespace collapsed, stripped, and cut to {@code n} characters with an ellipsis (never inside a pair). */
    static String cap(String s, int n) {
        if (s == null) {
            return "";
        }
        s = s.replaceAll("\\s+", " ").strip();
        if (s.length() <= n) {
            return s;
        }
        int end = n;
        if (Character.isHighSurrogate(s.charAt(end - 1))) {
            end--;
        }
        return s.substring(0, end) + "…";
    }

    /** A rectangle array [x0 y0 x1 y1] as a box; null unless it holds four numbers. */
    static Box box(COSBase value) {
        if (!(value instanceof COSArray a) || a.size() < 4) {
            return null;
        }
        double[] v = new double[4];
        for (int i = 0; i < 4; i++) {
            if (!(a.getObject(i) instanceof COSNumber num)) {
                return null;
            }
            v[i] = num.floatValue();
        }
        return Box.of(v[0], v[1], v[2], v[3]);
    }
}
