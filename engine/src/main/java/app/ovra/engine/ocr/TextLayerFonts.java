package app.ovra.engine.ocr;

import app.ovra.engine.base.EngineException;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;
import org.apache.fontbox.ttf.TTFParser;
import org.apache.fontbox.ttf.TrueTypeCollection;
import org.apache.fontbox.ttf.TrueTypeFont;
import org.apache.fontbox.ttf.CmapLookup;
import org.apache.pdfbox.io.RandomAccessReadBuffer;
import org.apache.pdfbox.io.RandomAccessReadBufferedFile;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.font.PDType0Font;

/**
 * The fonts of an invisible text layer, embedded as subsets in one document: a Latin font
 * (DejaVu Sans, which also covers Greek and Cyrillic, or the Liberation Sans that PDFBox carries
 * when DejaVu is not installed) and, loaded only when a line needs them, fallback fonts for the
 * CJK scripts. Each character is written in the first font that has a glyph for it. The font
 * programs stay open until the document has been saved (subsets are made on save); close this
 * afterwards.
 */
public final class TextLayerFonts {
    /** Latin fonts, best first; the last resort is inside PDFBox's own jar. */
    static final List<Path> LATIN = List.of(
            Path.of("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    static final String BUNDLED_LATIN = "/org/apache/pdfbox/resources/ttf/LiberationSans-Regular.ttf";
    /**
     * Fonts for the scripts the Latin font lacks, tried in this order when a character needs one:
     * TrueType outlines only (PDFBox embeds and subsets those as CIDFontType2; the CFF-based Noto
     * CJK fonts it cannot embed). Droid Sans Fallback (fonts-droid-fallback) covers Chinese and
     * Japanese; Korean needs one of the Hangul fonts (fonts-nanum, fonts-unfonts-core) or
     * WenQuanYi Zen Hei (fonts-wqy-zenhei), which covers all three.
     */
    static final List<Path> FALLBACKS = List.of(
            Path.of("/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"),
            Path.of("/usr/share/fonts/truetype/droid/DroidSansFallback.ttf"),
            Path.of("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"),
            Path.of("/usr/share/fonts/truetype/nanum/NanumGothic.ttf"),
            Path.of("/usr/share/fonts/truetype/unfonts-core/UnDotum.ttf"),
            Path.of("/usr/share/fonts/truetype/baekmuk/gulim.ttf"));

    /** One loaded font: the program, its Unicode lookup, and the PDF font once a line used it. */
    static final class Face {
        final TrueTypeFont ttf;
        final CmapLookup cmap;
        final String name;
        private final PDDocument doc;
        private PDType0Font font;

        /** Takes the font over: it is closed with the document. */
        Face(PDDocument doc, TrueTypeFont ttf) throws IOException {
            this.doc = doc;
            this.ttf = ttf;
            doc.registerTrueTypeFontForClosing(ttf);
            this.cmap = ttf.getUnicodeCmapLookup(false);
            String n = ttf.getName();
            this.name = n == null || n.isBlank() ? "unnamed font" : n;
        }

        boolean has(int codePoint) {
            return cmap != null && cmap.getGlyphId(codePoint) > 0;
        }

        PDType0Font font() throws IOException {
            if (font == null) {
                font = PDType0Font.load(doc, ttf, true);
            }
            return font;
        }
    }

    /** A stretch of a line's text written in one font. */
    public record Run(PDType0Font font, String text) {}

    private final PDDocument doc;
    private final List<Path> latinCandidates;
    private final List<Path> fallbacks;
    private final List<Face> faces = new ArrayList<>();
    private final Set<String> used = new LinkedHashSet<>();
    /** How many of the fallbacks have been tried (loaded or found unusable). */
    private int fallbacksTried;
    private int droppedChars;

    private TextLayerFonts(PDDocument doc, List<Path> latin, List<Path> fallbacks) {
        this.doc = doc;
        this.latinCandidates = latin;
        this.fallbacks = fallbacks;
    }

    /** The fonts found on this machine, for {@code doc}. */
    public static TextLayerFonts forDocument(PDDocument doc) throws EngineException {
        return forDocument(doc, LATIN, FALLBACKS);
    }

    /** As {@link #forDocument(PDDocument)} with other candidate files (tests use missing ones). */
    static TextLayerFonts forDocument(PDDocument doc, List<Path> latin, List<Path> fallbacks) throws EngineException {
        TextLayerFonts f = new TextLayerFonts(doc, latin, fallbacks);
        try {
            f.faces.add(f.loadLatin());
        } catch (IOException e) {
            throw new EngineException("No font for the text layer could be loaded: " + e.getMessage(), e);
        }
        return f;
    }

    private Face loadLatin() throws IOException {
        for (Path p : latinCandidates) {
            Face face = tryLoad(p);
            if (face != null) {
                return face;
            }
        }
        try (InputStream in = PDDocument.class.getResourceAsStream(BUNDLED_LATIN)) {
            if (in == null) {
                throw new IOException("the font bundled with PDFBox is missing");
            }
            return new Face(doc, new TTFParser().parse(new RandomAccessReadBuffer(in)));
        }
    }

    /**
     * The font in a file (the first font of a collection), or null when it cannot be used. A
     * collection is read into memory, so that nothing but the font itself needs closing.
     */
    private Face tryLoad(Path p) {
        if (!Files.isRegularFile(p)) {
            return null;
        }
        TrueTypeFont ttf = null;
        try {
            if (p.getFileName().toString().toLowerCase(java.util.Locale.ROOT).endsWith(".ttc")) {
                try (InputStream in = Files.newInputStream(p)) {
                    TrueTypeCollection ttc = new TrueTypeCollection(in);
                    TrueTypeFont[] first = new TrueTypeFont[1];
                    ttc.processAllFonts(f -> {
                        if (first[0] == null) {
                            first[0] = f;
                        }
                    });
                    ttf = first[0];
                }
            } else {
                ttf = new TTFParser().parse(new RandomAccessReadBufferedFile(p.toFile()));
            }
            return ttf == null ? null : new Face(doc, ttf);
        } catch (IOException | RuntimeException e) {
            if (ttf != null) {
                try {
                    ttf.close();
                } catch (IOException ignored) {
                    // a font we could not use anyway
                }
            }
            return null;
        }
    }

    /** The face that has a glyph for the character, loading further fallbacks as needed; null when none has. */
    private Face faceFor(int cp) {
        for (Face f : faces) {
            if (f.has(cp)) {
                return f;
            }
        }
        while (fallbacksTried < fallbacks.size()) {
            Face face = tryLoad(fallbacks.get(fallbacksTried++));
            if (face != null) {
                faces.add(face);
                if (face.has(cp)) {
                    return face;
                }
            }
        }
        return null;
    }

    /**
     * The line's text cut into runs of one font each. Characters that no font covers (and control
     * characters) are left out and counted in {@link #droppedCharacters()}; white space that no
     * font covers becomes a plain space.
     */
    public List<Run> runs(String text) throws IOException {
        List<Run> out = new ArrayList<>();
        Face current = null;
        StringBuilder sb = new StringBuilder();
        int i = 0;
        while (i < text.length()) {
            int cp = text.codePointAt(i);
            i += Character.charCount(cp);
            if (Character.isISOControl(cp)) {
                droppedChars++;
                continue;
            }
            Face f = faceFor(cp);
            if (f == null && Character.isWhitespace(cp) || f == null && Character.isSpaceChar(cp)) {
                cp = ' ';
                f = faceFor(cp);
            }
            if (f == null) {
                droppedChars++;
                continue;
            }
            if (f != current && sb.length() > 0) {
                out.add(new Run(current.font(), sb.toString()));
                used.add(current.name);
                sb.setLength(0);
            }
            current = f;
            sb.appendCodePoint(cp);
        }
        if (sb.length() > 0) {
            out.add(new Run(current.font(), sb.toString()));
            used.add(current.name);
        }
        return out;
    }

    /** The Latin font's ascent and descent (thousandths of the font size; descent negative). */
    double[] verticalMetrics() throws IOException {
        Face latin = faces.get(0);
        float upm = latin.ttf.getUnitsPerEm();
        double asc = 0.9;
        double desc = -0.25;
        if (latin.ttf.getHorizontalHeader() != null && upm > 0) {
            asc = latin.ttf.getHorizontalHeader().getAscender() / upm;
            desc = latin.ttf.getHorizontalHeader().getDescender() / upm;
        }
        if (!(asc > 0) || !(desc <= 0) || !(asc - desc > 0.5) || asc - desc > 3) {
            asc = 0.9;
            desc = -0.25;
        }
        return new double[] {asc * 1000, desc * 1000};
    }

    /** The names of the fonts that text was written in, in first use order, joined by " + "; "" when none. */
    public String fontUsed() {
        return String.join(" + ", used);
    }

    /** How many characters no font could show (left out of the text layer). */
    public int droppedCharacters() {
        return droppedChars;
    }

}
