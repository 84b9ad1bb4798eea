package app.ovra.engine.ocr;

import app.ovra.engine.analysis.PageGeometry;
import app.ovra.engine.edits.ArtifactConverter;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDResources;
import org.apache.pdfbox.pdmodel.common.PDStream;
import org.apache.pdfbox.pdmodel.font.PDType0Font;

/**
 * Places recognised lines on a page as invisible text (render mode 3): each line in its own
 * marked-content sequence with a fresh MCID, in the given order, its glyphs stretched to fill the
 * line's box. Boxes are fractions of the page as displayed (CropBox turned by /Rotate, as the
 * page image was rendered), so the text runs along the displayed line whatever the rotation.
 *
 * <p>The page's existing content is enclosed in q … Q and left byte for byte as it was; the text
 * layer is a new content stream after it. Nothing visible is drawn, so the page renders exactly as
 * before. The caller makes the structure elements that own the MCIDs (see {@link OcrStructure}).
 */
public final class TextLayer {
    /** A placed line: the recognised line, the MCID of its marked content, and the text written (uncovered characters left out). */
    public record Placed(RecognisedLine line, int mcid, String text) {}

    /** The tag of each line's marked-content sequence. */
    static final String TAG = "Span";

    private TextLayer() {}

    /**
     * Writes {@code lines} onto {@code page} with {@code fonts}. Lines with nothing to show (no
     * character any font covers) are left out. Returns the placed lines in order; an empty list
     * leaves the page unchanged.
     */
    public static List<Placed> place(PDDocument doc, PDPage page, List<RecognisedLine> lines, TextLayerFonts fonts)
            throws IOException {
        PageGeometry geo = PageGeometry.of(page);
        double widthPt = geo.widthPt();
        double heightPt = geo.heightPt();
        if (lines.isEmpty() || !(widthPt > 0) || !(heightPt > 0)) {
            return List.of();
        }
        double[] vm = fonts.verticalMetrics();
        double ascent = vm[0];
        double descent = vm[1];
        // The baseline runs along the displayed x axis: a page shown turned clockwise by /Rotate
        // needs its text turned counter-clockwise by as much in user space.
        double theta = Math.toRadians(90.0 * geo.quarterTurns());
        double cos = Math.rint(Math.cos(theta));
        double sin = Math.rint(Math.sin(theta));

        int mcid = ArtifactConverter.highestMcid(doc, page) + 1;
        PDResources res = resources(page);
        Map<PDType0Font, COSName> names = new HashMap<>();
        StringBuilder cs = new StringBuilder(lines.size() * 96 + 16);
        cs.append("Q\n");
        List<Placed> placed = new ArrayList<>(lines.size());
        double[] bands = glyphBands(lines);
        for (int li = 0; li < lines.size(); li++) {
            RecognisedLine line = lines.get(li);
            List<TextLayerFonts.Run> runs = fonts.runs(line.text());
            double advance = 0;
            StringBuilder text = new StringBuilder();
            for (TextLayerFonts.Run r : runs) {
                advance += r.font().getStringWidth(r.text());
                text.append(r.text());
            }
            if (runs.isEmpty() || !(advance > 0) || text.toString().isBlank()) {
                continue;
            }
            double band = bands[li];
            double boxW = line.width() * widthPt;
            double size = band * heightPt * 1000 / (ascent - descent);
            double scale = 100 * boxW * 1000 / (advance * size);
            if (!(size > 0) || !Double.isFinite(size) || !(scale > 0) || !Double.isFinite(scale)) {
                continue;
            }
            // The glyphs fill the band, centred in the box; the baseline sits above the band's
            // bottom by the font's descent.
            double top = line.y() + (line.height() - band) / 2;
            double baseY = top + band * (ascent / (ascent - descent));
            double[] origin = geo.userPoint(line.x(), baseY);
            cs.append('/').append(TAG).append(" <</MCID ").append(mcid).append(">> BDC\nBT\n3 Tr\n");
            cs.append(num(scale)).append(" Tz\n");
            cs.append(num(cos)).append(' ').append(num(sin)).append(' ').append(num(-sin)).append(' ').append(num(cos))
                    .append(' ').append(num(origin[0])).append(' ').append(num(origin[1])).append(" Tm\n");
            for (TextLayerFonts.Run r : runs) {
                COSName name = names.get(r.font());
                if (name == null) {
                    name = res.add(r.font());
                    names.put(r.font(), name);
                }
                cs.append('/').append(name.getName()).append(' ').append(num(size)).append(" Tf\n<");
                for (byte b : r.font().encode(r.text())) {
                    cs.append(Character.forDigit((b >> 4) & 0xF, 16)).append(Character.forDigit(b & 0xF, 16));
                }
                cs.append("> Tj\n");
            }
            cs.append("ET\nEMC\n");
            placed.add(new Placed(line, mcid, text.toString()));
            mcid++;
        }
        if (placed.isEmpty()) {
            return List.of();
        }
        appendContent(doc, page, cs.toString().getBytes(StandardCharsets.US_ASCII));
        return placed;
    }

    /**
     * The height of each line's glyphs, as a fraction of the displayed page height: the box's
     * height, but no more than 95 % of the distance down to the top of the next line below that
     * shares some of its width. On a skewed scan each box also holds the slope of its line, so
     * boxes of neighbouring lines overlap; text as tall as those boxes would run into the next
     * line, and readers of the text layer would join the two lines.
     */
    static double[] glyphBands(List<RecognisedLine> lines) {
        int n = lines.size();
        Integer[] byTop = new Integer[n];
        for (int i = 0; i < n; i++) {
            byTop[i] = i;
        }
        java.util.Arrays.sort(byTop, (a, b) -> Double.compare(lines.get(a).y(), lines.get(b).y()));
        double[] out = new double[n];
        for (int k = 0; k < n; k++) {
            RecognisedLine a = lines.get(byTop[k]);
            double band = a.height();
            for (int m = k + 1; m < n; m++) {
                RecognisedLine b = lines.get(byTop[m]);
                double pitch = b.y() - a.y();
                if (pitch >= band / 0.95) {
                    break;
                }
                boolean shared = b.x() < a.x() + a.width() && a.x() < b.x() + b.width();
                if (shared && pitch > 0.25 * a.height()) {
                    band = Math.min(band, 0.95 * pitch);
                }
            }
            out[byTop[k]] = band;
        }
        return out;
    }

    /** The page's resources, given to the page itself when it had none of its own. */
    private static PDResources resources(PDPage page) {
        COSDictionary pageDict = page.getCOSObject();
        if (!(pageDict.getDictionaryObject(COSName.RESOURCES) instanceof COSDictionary)) {
            // Inherited resources are copied rather than changed, so other pages keep theirs as they were.
            PDResources inherited = page.getResources();
            COSDictionary own = new COSDictionary();
            if (inherited != null) {
                own.addAll(inherited.getCOSObject());
            }
            pageDict.setItem(COSName.RESOURCES, own);
        }
        return page.getResources();
    }

    /**
     * Encloses the existing content in q … Q (a new stream before it; {@code content} starts with
     * the Q) and appends {@code content}, so whatever graphics state the page leaves behind does
     * not move the text layer.
     */
    private static void appendContent(PDDocument doc, PDPage page, byte[] content) throws IOException {
        COSDictionary pageDict = page.getCOSObject();
        COSBase old = pageDict.getDictionaryObject(COSName.CONTENTS);
        COSArray arr = new COSArray();
        arr.add(stream(doc, "q\n".getBytes(StandardCharsets.US_ASCII)));
        if (old instanceof COSStream s) {
            arr.add(s);
        } else if (old instanceof COSArray a) {
            for (int i = 0; i < a.size(); i++) {
                if (a.getObject(i) instanceof COSStream) {
                    arr.add(a.get(i));
                }
            }
        }
        arr.add(stream(doc, content));
        pageDict.setItem(COSName.CONTENTS, arr);
    }

    private static COSStream stream(PDDocument doc, byte[] bytes) throws IOException {
        PDStream s = new PDStream(doc);
        try (OutputStream os = s.createOutputStream(COSName.FLATE_DECODE)) {
            os.write(bytes);
        }
        return s.getCOSObject();
    }

    /** A number in content-stream syntax: plain decimal, at most five places, no exponent. */
    static String num(double v) {
        if (v == Math.rint(v) && Math.abs(v) < 1e9) {
            return Long.toString((long) v);
        }
        String s = String.format(Locale.ROOT, "%.5f", v);
        int end = s.length();
        while (s.charAt(end - 1) == '0') {
            end--;
        }
        if (s.charAt(end - 1) == '.') {
            end--;
        }
        s = s.substring(0, end);
        return s.equals("-0") ? "0" : s;
    }
}
