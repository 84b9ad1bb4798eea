package app.ovra.engine.content;

import java.util.Locale;
import org.apache.pdfbox.pdmodel.font.PDFont;
import org.apache.pdfbox.pdmodel.font.PDFontDescriptor;

/**
 * How the first glyph of a text-showing operator is set: its size on the page and the weight and slant of its
 * font, as layout analysis needs them to tell headings from body text.
 *
 * @param size the glyph's height in default user space (font size times the text and current matrices' vertical scale)
 * @param bold the font is bold or heavier (by name, weight or the force-bold flag)
 * @param italic the font is italic or oblique (by name or italic angle)
 * @param fontName the font's base name without a subset prefix, "" when unknown
 */
public record TextStyle(double size, boolean bold, boolean italic, String fontName) {

    static TextStyle of(PDFont font, double size) {
        String name = font.getName() == null ? "" : font.getName();
        int plus = name.indexOf('+');
        if (plus == 6) {
            name = name.substring(7);
        }
        String lower = name.toLowerCase(Locale.ROOT);
        boolean bold = lower.contains("bold") || lower.contains("black") || lower.contains("heavy")
                || lower.contains("semibold") || lower.contains("demi");
        boolean italic = lower.contains("italic") || lower.contains("oblique");
        PDFontDescriptor fd = font.getFontDescriptor();
        if (fd != null) {
            bold |= fd.isForceBold() || fd.getFontWeight() >= 600;
            italic |= fd.isItalic() || Math.abs(fd.getItalicAngle()) > 1;
        }
        return new TextStyle(Double.isFinite(size) ? size : 0, bold, italic, name);
    }
}
