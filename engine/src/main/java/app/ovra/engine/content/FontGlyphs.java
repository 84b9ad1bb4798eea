package app.ovra.engine.content;

import java.io.IOException;
import java.util.Arrays;
import org.apache.pdfbox.pdmodel.font.PDFont;
import org.apache.pdfbox.pdmodel.font.PDFontDescriptor;
import org.apache.pdfbox.util.Vector;

/**
 * A font's glyph displacements and Unicode text, asked of PDFBox once per code: both are fixed for a font and
 * a code, and looking them up again for every glyph shown costs more than the rest of a glyph's work.
 */
final class FontGlyphs {
    /** Codes beyond this (none for simple fonts, two bytes for composite ones) are not kept. */
    private static final int MAX_CODES = 1 << 16;
    private static final String NO_TEXT = new String();

    private final PDFont font;
    /** The font's ascent and descent as a glyph box uses them; null until {@link #measure}. */
    float[] metrics;
    private Vector[] displacements = new Vector[256];
    private String[] texts = new String[256];
    private TextStyle style;

    FontGlyphs(PDFont font) {
        this.font = font;
    }

    /**
     * Works out {@link #metrics}: the descriptor's ascent and descent in text space units where they are
     * plausible, else 0.8 and -0.2.
     */
    float[] measure() {
        float ascent = 0.8f;
        float descent = -0.2f;
        PDFontDescriptor fd = font.getFontDescriptor();
        if (fd != null) {
            float a = fd.getAscent() / 1000f;
            float d = fd.getDescent() / 1000f;
            if (Float.isFinite(a) && a >= 0.5f && a <= 1.2f) {
                ascent = a;
            }
            if (Float.isFinite(d) && d <= 0f && d >= -0.6f) {
                descent = d;
            }
        }
        metrics = new float[] {ascent, descent};
        return metrics;
    }

    /** {@link PDFont#getDisplacement} of a code. */
    Vector displacement(int code) throws IOException {
        if (code < 0 || code >= MAX_CODES) {
            return font.getDisplacement(code);
        }
        if (code >= displacements.length) {
            displacements = Arrays.copyOf(displacements, capacity(code));
        }
        Vector v = displacements[code];
        if (v == null) {
            v = font.getDisplacement(code);
            displacements[code] = v;
        }
        return v;
    }

    /** {@link PDFont#toUnicode(int)} of a code; null when it has none or the font fails to say. */
    String text(int code) {
        if (code < 0 || code >= MAX_CODES) {
            return toUnicode(code);
        }
        if (code >= texts.length) {
            texts = Arrays.copyOf(texts, capacity(code));
        }
        String t = texts[code];
        if (t == null) {
            try {
                t = font.toUnicode(code);
            } catch (RuntimeException e) {
                // Not kept: the next glyph asks again, as it always did.
                return null;
            }
            texts[code] = t == null ? NO_TEXT : t;
            return t;
        }
        return t == NO_TEXT ? null : t;
    }

    /** {@link TextStyle#of} this font at {@code size}. */
    TextStyle style(double size) {
        TextStyle s = style;
        if (s == null) {
            s = TextStyle.of(font, size);
            style = s;
            return s;
        }
        return new TextStyle(Double.isFinite(size) ? size : 0, s.bold(), s.italic(), s.fontName());
    }

    private String toUnicode(int code) {
        try {
            return font.toUnicode(code);
        } catch (RuntimeException e) {
            return null;
        }
    }

    private static int capacity(int code) {
        return Math.min(MAX_CODES, Integer.highestOneBit(code) << 1);
    }
}
