package app.ovra.engine.ocr;

import app.ovra.engine.base.Json;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.awt.Color;
import java.awt.Font;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDPageContentStream;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.apache.pdfbox.pdmodel.graphics.image.LosslessFactory;
import org.apache.pdfbox.pdmodel.graphics.image.PDImageXObject;
import org.apache.pdfbox.rendering.PDFRenderer;
import org.apache.pdfbox.util.Matrix;

/**
 * Image-only PDFs made for the OCR tests: each page's lines are drawn with Java2D onto an image of
 * the page as displayed, and that image is placed on the page so that it shows upright whatever
 * the page's /Rotate and CropBox. The lines' boxes are known, so they stand in for what a
 * recogniser would report.
 */
final class ScanFixtures {
    /** A line to draw and report: text and box as fractions of the displayed page. */
    /** @param pieces [code points, x, width] per piece the recogniser saw the line's words in, or null */
    record Line(String text, double x, double y, double w, double h, double[] pieces) {
        Line(String text, double x, double y, double w, double h) {
            this(text, x, y, w, h, null);
        }
    }

    /** A scanned page: displayed size in points, /Rotate, whether a CropBox cuts a margin off the MediaBox, lines. */
    record Page(double widthPt, double heightPt, int rotate, boolean cropped, List<Line> lines) {
        Page(List<Line> lines) {
            this(300, 200, 0, false, lines);
        }
    }

    private ScanFixtures() {}

    /** Draws the pages and saves them as {@code name} in {@code dir}. */
    static Path write(Path dir, String name, List<Page> pages) throws IOException {
        try (PDDocument doc = new PDDocument()) {
            for (Page p : pages) {
                addPage(doc, p);
            }
            Path out = dir.resolve(name);
            doc.save(out.toFile());
            return out;
        }
    }

    static void addPage(PDDocument doc, Page p) throws IOException {
        boolean turned = p.rotate() % 180 != 0;
        float w = (float) (turned ? p.heightPt() : p.widthPt());
        float h = (float) (turned ? p.widthPt() : p.heightPt());
        // A cropped page has a MediaBox larger than what shows, offset from the origin.
        float margin = p.cropped() ? 40 : 0;
        float ox = p.cropped() ? 15 : 0;
        float oy = p.cropped() ? 25 : 0;
        PDPage page = new PDPage(new PDRectangle(ox - margin, oy - margin, w + 2 * margin, h + 2 * margin));
        if (p.cropped()) {
            page.setCropBox(new PDRectangle(ox, oy, w, h));
        }
        page.setRotation(p.rotate());
        doc.addPage(page);
        BufferedImage img = draw(p);
        PDImageXObject x = LosslessFactory.createFromImage(doc, img);
        try (PDPageContentStream cs = new PDPageContentStream(doc, page)) {
            // Image space's unit square onto the displayed page: bottom-left, bottom-right and
            // top-left corners of the image go to those corners of the page as shown.
            float[] bl = displayed(p.rotate(), ox, oy, w, h, 0, 1);
            float[] br = displayed(p.rotate(), ox, oy, w, h, 1, 1);
            float[] tl = displayed(p.rotate(), ox, oy, w, h, 0, 0);
            cs.drawImage(x, new Matrix(br[0] - bl[0], br[1] - bl[1], tl[0] - bl[0], tl[1] - bl[1], bl[0], bl[1]));
        }
    }

    /**
     * The user-space point shown at (nx, ny) of the displayed page, written out per rotation (a
     * page turned clockwise by /Rotate shows its left edge at the top for 90).
     */
    static float[] displayed(int rotate, float ox, float oy, float w, float h, double nx, double ny) {
        return switch (rotate) {
            case 90 -> new float[] {(float) (ox + ny * w), (float) (oy + nx * h)};
            case 180 -> new float[] {(float) (ox + w - nx * w), (float) (oy + ny * h)};
            case 270 -> new float[] {(float) (ox + w - ny * w), (float) (oy + h - nx * h)};
            default -> new float[] {(float) (ox + nx * w), (float) (oy + h - ny * h)};
        };
    }

    /** The displayed page at 2 pixels per point (less for huge pages), black text on white, each line filling its box. */
    static BufferedImage draw(Page p) {
        double scale = Math.min(2, 2000 / Math.max(p.widthPt(), p.heightPt()));
        int iw = (int) Math.round(p.widthPt() * scale);
        int ih = (int) Math.round(p.heightPt() * scale);
        BufferedImage img = new BufferedImage(iw, ih, BufferedImage.TYPE_INT_RGB);
        Graphics2D g = img.createGraphics();
        g.setColor(Color.WHITE);
        g.fillRect(0, 0, iw, ih);
        g.setColor(Color.BLACK);
        g.setRenderingHint(RenderingHints.KEY_TEXT_ANTIALIASING, RenderingHints.VALUE_TEXT_ANTIALIAS_ON);
        for (Line l : p.lines()) {
            int boxH = (int) Math.round(l.h() * ih);
            g.setFont(new Font(Font.SANS_SERIF, Font.PLAIN, Math.max(4, (int) (boxH * 0.8))));
            g.drawString(l.text(), (int) Math.round(l.x() * iw), (int) Math.round((l.y() + l.h() * 0.8) * ih));
        }
        g.dispose();
        return img;
    }

    /** The "pages" value of a request for these pages (page numbers from 1). */
    static ArrayNode request(List<Page> pages) {
        ArrayNode arr = Json.array();
        for (int i = 0; i < pages.size(); i++) {
            arr.add(pageJson(i + 1, pages.get(i).lines()));
        }
        return arr;
    }

    /** The parameters of an "ocrTag" call for PDF/UA-1 in US English. */
    static ObjectNode ocrTagParams(Path in, Path out, JsonNode pages, boolean rebuildAll) {
        ObjectNode p = Json.object();
        p.put("flavour", "ua1");
        p.put("inputPath", in.toString());
        p.put("language", "en-US");
        p.put("outputPath", out.toString());
        p.set("pages", pages);
        p.put("rebuildAll", rebuildAll);
        return p;
    }

    static ObjectNode pageJson(int page, List<Line> lines) {
        ObjectNode o = Json.object();
        ArrayNode ls = o.putArray("lines");
        for (Line l : lines) {
            ObjectNode lo = ls.addObject();
            lo.putArray("box").add(l.x()).add(l.y()).add(l.w()).add(l.h());
            lo.put("confidence", 0.9);
            lo.put("text", l.text());
            if (l.pieces() != null) {
                ArrayNode pieces = lo.putArray("pieces");
                java.util.Arrays.stream(l.pieces()).forEach(pieces::add);
            }
        }
        o.put("page", page);
        return o;
    }

    /** Every page rendered by PDFBox at 1.5 pixels per point, as displayed. */
    static List<BufferedImage> render(Path pdf) throws IOException {
        try (PDDocument doc = org.apache.pdfbox.Loader.loadPDF(pdf.toFile())) {
            PDFRenderer r = new PDFRenderer(doc);
            List<BufferedImage> out = new ArrayList<>();
            for (int i = 0; i < doc.getNumberOfPages(); i++) {
                out.add(r.renderImage(i, 1.5f));
            }
            return out;
        }
    }

    /** How many pixels differ between two renders of the same pages (a size mismatch counts every pixel). */
    static long changedPixels(List<BufferedImage> a, List<BufferedImage> b) {
        long changed = 0;
        for (int i = 0; i < Math.max(a.size(), b.size()); i++) {
            if (i >= a.size() || i >= b.size()) {
                changed += Integer.MAX_VALUE;
                continue;
            }
            BufferedImage x = a.get(i);
            BufferedImage y = b.get(i);
            if (x.getWidth() != y.getWidth() || x.getHeight() != y.getHeight()) {
                changed += (long) x.getWidth() * x.getHeight();
                continue;
            }
            for (int py = 0; py < x.getHeight(); py++) {
                for (int px = 0; px < x.getWidth(); px++) {
                    if (x.getRGB(px, py) != y.getRGB(px, py)) {
                        changed++;
                    }
                }
            }
        }
        return changed;
    }
}
