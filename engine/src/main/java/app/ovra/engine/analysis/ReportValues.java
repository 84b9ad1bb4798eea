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
        s = collapseSpaces(s).strip();
        if (s.length() <= n) {
            return s;
        }
        int end = n;
        if (Character.isHighSurrogate(s.charAt(end - 1))) {
            end--;
        }
        return s.substring(0, end) + "…";
    }

    /**
     * Every run of ASCII whitespace (space, tab, line feed, vertical tab, form feed, carriage return) as one
     * space; {@code s} itself when there is nothing to change. A plain scan: this runs for every preview.
     */
    static String collapseSpaces(String s) {
        int len = s.length();
        int i = 0;
        for (; i < len; i++) {
            char c = s.charAt(i);
            if (isAsciiSpace(c) && (c != ' ' || i + 1 < len && isAsciiSpace(s.charAt(i + 1)))) {
                break;
            }
        }
        if (i == len) {
            return s;
        }
        StringBuilder b = new StringBuilder(len);
        b.append(s, 0, i);
        while (i < len) {
            char c = s.charAt(i++);
            if (isAsciiSpace(c)) {
                b.append(' ');
                while (i < len && isAsciiSpace(s.charAt(i))) {
                    i++;
                }
            } else {
                b.append(c);
            }
        }
        return b.toString();
    }

    private static boolean isAsciiSpace(char c) {
        return c == ' ' || c >= '\t' && c <= '\r';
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
