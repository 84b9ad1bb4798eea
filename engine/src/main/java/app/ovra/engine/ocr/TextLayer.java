package app.ovra.engine.ocr;

import app.ovra.engine.analysis.PageGeometry;
import app.ovra.engine.edits.ArtifactConverter;
import java.io.IOException;
import java.util.ArrayList;
import java.util.List;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDPageContentStream;
import org.apache.pdfbox.pdmodel.PDResources;
import org.apache.pdfbox.pdmodel.graphics.state.RenderingMode;
import org.apache.pdfbox.util.Matrix;

/**
 * Places recognised lines on a page as invisible text (render mode 3): each line in its own
 * marked-content sequence with a fresh MCID, in the given order, its glyphs stretched to fill the
 * line's box. Boxes are fractions of the page as displayed (CropBox turned by /Rotate, as the
 * page image was rendered), so the text runs along the displayed line whatever the rotation.
 *
 * <p>The page's existing content is enclosed in q … Q (two new streams around it) and left byte
 * for byte as it was; the text layer is a new content stream after it. Nothing visible is drawn, so the page renders exactly as
 * before. The caller makes the structure elements that own the MCIDs (see {@link OcrStructure}).
 */
public final class TextLayer {
    /**
     * A placed line: the recognised line, the text written (uncovered characters left out), and its parts in
     * order, each in a marked-content sequence of its own (one part unless the line was given cuts).
     */
    public record Placed(RecognisedLine line, String text, List<Part> parts) {
        /** The MCID of the line's (first) part. */
        public int mcid() {
            return parts.get(0).mcid();
        }
    }

    /** A part of a placed line: characters {@code from} to {@code to} of the recognised text, and its MCID. */
    public record Part(int from, int to, int mcid) {}

    /** The tag of each line's marked-content sequence. */
    static final COSName TAG = COSName.getPDFName("Span");

    private TextLayer() {}

    /**
     * Writes {@code lines} onto {@code page} with {@code fonts}. Lines with nothing to show (no
     * character any font covers) are left out. Returns the placed lines in order; an empty list
     * leaves the page unchanged.
     */
    public static List<Placed> place(PDDocument doc, PDPage page, List<RecognisedLine> lines, TextLayerFonts fonts)
            throws IOException {
        return place(doc, page, lines, new int[lines.size()][], fonts);
    }

    /**
     * As {@link #place(PDDocument, PDPage, List, TextLayerFonts)}, with line i cut at the character offsets
     * {@code cuts[i]} (ascending; null or empty for none) into parts of their own marked content, so that
     * different elements can own them (a list label, the cells of a table row). The glyphs stand where they
     * would stand uncut.
     */
    public static List<Placed> place(PDDocument doc, PDPage page, List<RecognisedLine> lines, int[][] cuts,
            TextLayerFonts fonts) throws IOException {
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

        // Lay out first: the page is only touched when at least one line has something to show.
        record Segment(int from, int to, List<TextLayerFonts.Run> runs) {}
        record Layout(RecognisedLine line, List<Segment> segments, String text, float size, float scale, Matrix matrix) {}
        List<Layout> layouts = new ArrayList<>(lines.size());
        double[] bands = glyphBands(lines);
        for (int li = 0; li < lines.size(); li++) {
            RecognisedLine line = lines.get(li);
            String all = line.text();
            List<Segment> segments = new ArrayList<>();
            double advance = 0;
            StringBuilder text = new StringBuilder();
            int from = 0;
            int[] at = cuts[li] == null ? new int[0] : cuts[li];
            for (int k = 0; k <= at.length; k++) {
                int to = k < at.length ? Math.min(Math.max(at[k], from), all.length()) : all.length();
                if (to == from) {
                    continue;
                }
                List<TextLayerFonts.Run> runs = fonts.runs(all.substring(from, to));
                StringBuilder written = new StringBuilder();
                for (TextLayerFonts.Run r : runs) {
                    advance += r.font().getStringWidth(r.text());
                    written.append(r.text());
                }
                if (!runs.isEmpty() && (segments.isEmpty() || !written.toString().isBlank())) {
                    segments.add(new Segment(from, to, runs));
                } else if (!runs.isEmpty()) {
                    // Only white space: it goes with the part before.
                    Segment last = segments.remove(segments.size() - 1);
                    List<TextLayerFonts.Run> joined = new ArrayList<>(last.runs());
                    joined.addAll(runs);
                    segments.add(new Segment(last.from(), to, joined));
                }
                text.append(written);
                from = to;
            }
            if (segments.isEmpty() || !(advance > 0) || text.toString().isBlank()) {
                continue;
            }
            double band = bands[li];
            double size = band * heightPt * 1000 / (ascent - descent);
            double scale = 100 * line.width() * widthPt * 1000 / (advance * size);
            if (!(size > 0) || !Double.isFinite(size) || !(scale > 0) || !Double.isFinite(scale)) {
                continue;
            }
            // The glyphs fill the band, centred in the box; the baseline sits above the band's
            // bottom by the font's descent.
            double top = line.y() + (line.height() - band) / 2;
            double baseY = top + band * (ascent / (ascent - descent));
            double[] origin = geo.userPoint(line.x(), baseY);
            Matrix m = new Matrix((float) cos, (float) sin, (float) -sin, (float) cos, (float) origin[0], (float) origin[1]);
            layouts.add(new Layout(line, segments, text.toString(), (float) size, (float) scale, m));
        }
        if (layouts.isEmpty()) {
            return List.of();
        }
        int mcid = ArtifactConverter.highestMcid(doc, page) + 1;
        ownResources(page);
        List<Placed> placed = new ArrayList<>(layouts.size());
        // Appended after the page's content, which resetContext encloses in q … Q, so whatever
        // graphics state the page leaves behind does not move the text layer.
        try (PDPageContentStream cs = new PDPageContentStream(doc, page, PDPageContentStream.AppendMode.APPEND, true, true)) {
            for (Layout l : layouts) {
                boolean split = l.segments().size() > 1;
                if (!split) {
                    cs.beginMarkedContent(TAG, mcid);
                }
                cs.beginText();
                cs.setRenderingMode(RenderingMode.NEITHER);
                cs.setHorizontalScaling(l.scale());
                cs.setTextMatrix(l.matrix());
                List<Part> parts = new ArrayList<>();
                for (Segment sg : l.segments()) {
                    // All parts in one text object, so that each goes on from where the one before ends.
                    if (split) {
                        cs.beginMarkedContent(TAG, mcid);
                    }
                    show(cs, sg.runs(), l.size());
                    if (split) {
                        cs.endMarkedContent();
                    }
                    parts.add(new Part(sg.from(), sg.to(), mcid++));
                }
                cs.endText();
                if (!split) {
                    cs.endMarkedContent();
                }
                placed.add(new Placed(l.line(), l.text(), List.copyOf(parts)));
            }
        }
        return placed;
    }

    private static void show(PDPageContentStream cs, List<TextLayerFonts.Run> runs, float size) throws IOException {
        for (TextLayerFonts.Run r : runs) {
            // Through the content stream, so the font's subset (and its ToUnicode map) gets these glyphs.
            cs.setFont(r.font(), size);
            cs.showText(r.text());
        }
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

    /**
     * Gives the page its own resources when it inherits them, so other pages keep theirs as they
     * were: a copy whose sub-dictionaries (/Font, …) are copied too, as the text layer adds to them.
     */
    private static void ownResources(PDPage page) {
        COSDictionary pageDict = page.getCOSObject();
        if (pageDict.getDictionaryObject(COSName.RESOURCES) instanceof COSDictionary) {
            return;
        }
        PDResources inherited = page.getResources();
        COSDictionary own = new COSDictionary();
        if (inherited != null) {
            for (java.util.Map.Entry<COSName, org.apache.pdfbox.cos.COSBase> e : inherited.getCOSObject().entrySet()) {
                org.apache.pdfbox.cos.COSBase v = e.getValue() instanceof org.apache.pdfbox.cos.COSObject o
                        ? o.getObject() : e.getValue();
                if (v instanceof COSDictionary d && !(v instanceof org.apache.pdfbox.cos.COSStream)) {
                    COSDictionary copy = new COSDictionary();
                    copy.addAll(d);
                    own.setItem(e.getKey(), copy);
                } else {
                    own.setItem(e.getKey(), e.getValue());
                }
            }
        }
        // Through setResources, which also replaces the page's cached resources object.
        page.setResources(new PDResources(own));
    }
}
