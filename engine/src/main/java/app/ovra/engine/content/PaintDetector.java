package app.ovra.engine.content;

import java.awt.geom.Point2D;
import java.awt.geom.Rectangle2D;
import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.util.ArrayList;
import java.util.Collections;
import java.util.EnumMap;
import java.util.IdentityHashMap;
import java.util.LinkedHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.apache.pdfbox.contentstream.PDFGraphicsStreamEngine;
import org.apache.pdfbox.contentstream.operator.Operator;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDResources;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.apache.pdfbox.pdmodel.documentinterchange.markedcontent.PDPropertyList;
import org.apache.pdfbox.pdmodel.font.PDFont;
import org.apache.pdfbox.pdmodel.font.PDType3Font;
import org.apache.pdfbox.pdmodel.graphics.form.PDFormXObject;
import org.apache.pdfbox.pdmodel.graphics.form.PDTransparencyGroup;
import org.apache.pdfbox.pdmodel.graphics.image.PDImage;
import org.apache.pdfbox.pdmodel.graphics.state.PDGraphicsState;
import org.apache.pdfbox.pdmodel.graphics.state.PDTextState;
import org.apache.pdfbox.util.Matrix;
import org.apache.pdfbox.util.Vector;

/**
 * The PDFBox engine of a content pass: counts the page's top-level operators and their tokens, keeps the
 * marked-content stack, and works out what each operator paints (kind, box in default user space, text) and in
 * which marked-content context. Per operator it fills a {@link TopOperator} for the {@link RunTracker} and the
 * listener; per MCID it sums what was painted; per page it counts glyphs, images and the recoveries from damage.
 */
final class PaintDetector extends PDFGraphicsStreamEngine {
    record McEntry(String tag, int mcid, boolean artifact, boolean nested) {}

    private static final class McidAcc {
        final Bounds box = new Bounds();
        final StringBuilder text = new StringBuilder();
        int paints;
    }

    private final ContentPass.Listener listener;
    private final RunTracker runs;
    private final PDRectangle cropBox;
    final List<McEntry> mcStack = new ArrayList<>();
    private MarkedContext context;
    int formDepth;
    private int operatorNesting;
    boolean complete = true;
    final Map<ContentPass.Problem, Integer> recoveries = new EnumMap<>(ContentPass.Problem.class);

    // top-level operator bookkeeping
    private final TopOperator top = new TopOperator();
    private int tokenCursor;

    // current path (already in default user space)
    private final Bounds pathBox = new Bounds();
    private boolean hasCurrentPoint;
    private float currentX;
    private float currentY;

    /** The box of the glyph or image being painted. */
    private final Bounds painted = new Bounds();

    // page results
    private final Map<Integer, McidAcc> mcids = new LinkedHashMap<>();
    private int glyphs;
    private int images;
    private double imageArea;
    private final Set<String> fontsWithoutToUnicode = new LinkedHashSet<>();
    private final Map<PDFont, FontGlyphs> fontGlyphs = new IdentityHashMap<>();
    private PDFont lastFont;
    private FontGlyphs lastFontGlyphs;

    /** Shows all text PDFBox's own way (to check that both ways agree). */
    boolean pdfboxTextShowing;

    // scratch matrices of text showing: text space to the page, then the glyph's rendering matrix
    private final float[] textSpace = new float[9];
    private final float[] glyphSpace = new float[9];

    PaintDetector(PDPage page, ContentPass.Listener listener, RunTracker runs) {
        super(page);
        this.listener = listener;
        this.runs = runs;
        this.cropBox = page.getCropBox();
        for (ContentPass.Problem p : ContentPass.Problem.values()) {
            recoveries.put(p, 0);
        }
        ColourOperators.install(this);
    }

    // ---- operator dispatch -----------------------------------------------------------------

    @Override
    protected void processOperator(Operator operator, List<COSBase> operands) throws IOException {
        // PDFBox runs some operators through others (TD through TL and Td, ' through T*, " through
        // Tw, Tc and '); only the operators of the page's own streams count.
        boolean isTop = formDepth == 0 && operatorNesting == 0;
        operatorNesting++;
        try {
            processCounted(operator, operands, isTop);
        } finally {
            operatorNesting--;
        }
    }

    private void processCounted(Operator operator, List<COSBase> operands, boolean isTop) throws IOException {
        String name = operator.getName();
        if (isTop) {
            int first = tokenCursor;
            int token = tokenCursor + operands.size();
            tokenCursor = token + 1;
            top.start(name, top.index + 1, first, token);
        }
        switch (name) {
            case "BMC" -> beginMarked(operands, false);
            case "BDC" -> beginMarked(operands, true);
            case "EMC" -> endMarked();
            default -> {
                if (isTop) {
                    runs.beforeOperator(top);
                }
                super.processOperator(operator, operands);
            }
        }
        if (isTop) {
            afterTopOperator();
        }
    }

    @Override
    protected void operatorException(Operator operator, List<COSBase> operands, IOException e) {
        ContentPass.recover(ContentPass.Problem.BAD_OPERANDS, this);
    }

    @Override
    protected void unsupportedOperator(Operator operator, List<COSBase> arguments) {
        // Unknown operators paint nothing.
    }

    // ---- marked content --------------------------------------------------------------------

    private void beginMarked(List<COSBase> operands, boolean withProperties) {
        if (operands.isEmpty() || !(operands.get(0) instanceof COSName tag)) {
            ContentPass.recover(ContentPass.Problem.BAD_MARKED_CONTENT_OPERANDS, this);
            return;
        }
        int mcid = -1;
        if (withProperties) {
            COSDictionary props = null;
            COSBase p = operands.size() > 1 ? operands.get(1) : null;
            if (p instanceof COSObject o) {
                p = o.getObject();
            }
            if (p instanceof COSDictionary d) {
                props = d;
            } else if (p instanceof COSName n) {
                PDResources res = getResources();
                PDPropertyList list = res == null ? null : res.getProperties(n);
                props = list == null ? null : list.getCOSObject();
            }
            if (props != null) {
                mcid = props.getInt(COSName.MCID, -1);
            }
        }
        pushMarked(new McEntry(tag.getName(), mcid, "Artifact".equals(tag.getName()), formDepth > 0));
    }

    /** Opens a marked-content sequence; every change to the stack goes through here or {@link #clearMarked}. */
    void pushMarked(McEntry e) {
        mcStack.add(e);
        context = null;
    }

    void clearMarked() {
        mcStack.clear();
        context = null;
    }

    private void endMarked() {
        if (mcStack.isEmpty()) {
            ContentPass.recover(ContentPass.Problem.UNBALANCED_EMC, this);
            return;
        }
        mcStack.remove(mcStack.size() - 1);
        context = null;
    }

    /** Where painting sits now; worked out again only after the marked-content stack changed. */
    private MarkedContext context() {
        MarkedContext c = context;
        if (c == null) {
            c = stackContext();
            context = c;
        }
        return c;
    }

    private MarkedContext stackContext() {
        boolean tagged = false;
        boolean artifact = false;
        int mcid = -1;
        int depth = 0;
        for (McEntry e : mcStack) {
            if (e.mcid >= 0) {
                tagged = true;
                if (!e.nested) {
                    mcid = e.mcid;
                }
            }
            if (e.artifact) {
                artifact = true;
            }
            if (!e.nested) {
                depth++;
            }
        }
        return new MarkedContext(tagged, artifact, mcid, depth);
    }

    // ---- painting --------------------------------------------------------------------------

    private void paint(PaintKind kind, Bounds box, String text) {
        MarkedContext ctx = context();
        if (ctx.untagged()) {
            top.paintsUntagged = true;
        } else {
            top.paintsCovered = true;
        }
        if (formDepth > 0) {
            top.kind = PaintKind.FORM;
        } else if (top.kind == null) {
            top.kind = kind;
        }
        top.box.include(box);
        if (text != null) {
            StringBuilder t = top.text;
            if (top.pendingSpace && t.length() > 0 && !Character.isWhitespace(t.charAt(t.length() - 1))) {
                t.append(' ');
            }
            top.pendingSpace = false;
            if (t.length() < ContentPass.MAX_RUN_TEXT) {
                t.append(text);
            }
        }
        if (ctx.mcid() >= 0 && !ctx.artifact()) {
            McidAcc acc = mcids.computeIfAbsent(ctx.mcid(), k -> new McidAcc());
            acc.box.include(box);
        }
    }

    /**
     * PDFBox's text showing with the same arithmetic, glyph for glyph, but without the two matrices it allocates
     * per glyph, and with each font's displacements and text asked once per code. Vertical and Type 3 fonts, and
     * text without a font, go PDFBox's own way.
     */
    @Override
    protected void showText(byte[] string) throws IOException {
        PDGraphicsState state = getGraphicsState();
        PDTextState textState = state.getTextState();
        PDFont font = textState.getFont();
        if (font == null || font instanceof PDType3Font || font.isVertical() || pdfboxTextShowing) {
            super.showText(string);
            return;
        }
        FontGlyphs fontGlyphs = fontGlyphs(font);
        float fontSize = textState.getFontSize();
        float horizontalScaling = textState.getHorizontalScaling() / 100f;
        float charSpacing = textState.getCharacterSpacing();
        float[] parameters = {fontSize * horizontalScaling, 0, 0, 0, fontSize, 0, 0, textState.getRise(), 1};
        Matrix textMatrix = state.getTextMatrix();
        ByteArrayInputStream in = new ByteArrayInputStream(string);
        while (in.available() > 0) {
            int before = in.available();
            int code = font.readCode(in);
            int codeLength = before - in.available();
            float wordSpacing = 0;
            if (codeLength == 1 && code == 32) {
                wordSpacing += textState.getWordSpacing();
            }
            Matrix ctm = state.getCurrentTransformationMatrix();
            multiply(parameters, textMatrix, textSpace);
            multiply(textSpace, ctm, glyphSpace);
            Vector w = fontGlyphs.displacement(code);
            float[] t = glyphSpace;
            glyph(t[0], t[1], t[3], t[4], t[6], t[7], font, fontGlyphs, code, w);
            float tx = (w.getX() * fontSize + charSpacing + wordSpacing) * horizontalScaling;
            textMatrix.translate(tx, 0);
        }
    }

    /**
     * {@code out = a × m} as {@link Matrix#multiply} works it out, term for term in float, and failing as it does
     * when a value is not finite.
     */
    private static void multiply(float[] a, Matrix m, float[] out) {
        float b0 = m.getValue(0, 0);
        float b1 = m.getValue(0, 1);
        float b2 = m.getValue(0, 2);
        float b3 = m.getValue(1, 0);
        float b4 = m.getValue(1, 1);
        float b5 = m.getValue(1, 2);
        float b6 = m.getValue(2, 0);
        float b7 = m.getValue(2, 1);
        float b8 = m.getValue(2, 2);
        for (int row = 0; row < 9; row += 3) {
            float x = a[row];
            float y = a[row + 1];
            float z = a[row + 2];
            out[row] = x * b0 + y * b3 + z * b6;
            out[row + 1] = x * b1 + y * b4 + z * b7;
            out[row + 2] = x * b2 + y * b5 + z * b8;
        }
        for (float v : out) {
            if (!Float.isFinite(v)) {
                throw new IllegalArgumentException("Multiplying two matrices produces illegal values");
            }
        }
    }

    @Override
    protected void showGlyph(Matrix trm, PDFont font, int code, Vector displacement) {
        glyph(trm.getScaleX(), trm.getShearY(), trm.getShearX(), trm.getScaleY(), trm.getTranslateX(),
                trm.getTranslateY(), font, fontGlyphs(font), code, displacement);
    }

    /** A glyph shown under the text rendering matrix [a b c d e f]. */
    private void glyph(float a, float b, float c, float d, float e, float f, PDFont font, FontGlyphs fontGlyphs,
            int code, Vector displacement) {
        glyphs++;
        float[] m = fontGlyphs.metrics;
        if (m == null) {
            m = fontGlyphs.measure();
            if (ContentPass.lacksUnicode(font)) {
                String n = font.getName();
                fontsWithoutToUnicode.add(n == null || n.isBlank() ? "(unnamed font)" : n);
            }
        }
        double w = displacement == null ? 0.5 : displacement.getX();
        if (!Double.isFinite(w) || w <= 0) {
            w = 0.0;
        }
        transformed(a, b, c, d, e, f, 0, m[1], w, m[0]);
        if (top.style == null && formDepth == 0) {
            top.style = fontGlyphs.style(Math.hypot(c, d));
        }
        String unicode = fontGlyphs.text(code);
        paint(PaintKind.TEXT, painted, unicode == null ? "" : unicode);
    }

    private FontGlyphs fontGlyphs(PDFont font) {
        if (font != lastFont) {
            lastFont = font;
            lastFontGlyphs = fontGlyphs.computeIfAbsent(font, FontGlyphs::new);
        }
        return lastFontGlyphs;
    }

    @Override
    protected void applyTextAdjustment(float tx, float ty) {
        super.applyTextAdjustment(tx, ty);
        float size = getGraphicsState().getTextState().getFontSize();
        if (size != 0 && Math.abs(tx / size) > 0.2f) {
            top.pendingSpace = true;
        }
    }

    /**
     * Sets {@link #painted} to the bounds of a rectangle's four corners under {@code t}, corners that are not
     * finite left out; empty when none is. Runs once per glyph, so it keeps to plain arithmetic.
     */
    private void transformed(double a, double b, double c, double d, double e, double f,
            double x0, double y0, double x1, double y1) {
        double minX = Double.POSITIVE_INFINITY;
        double minY = Double.POSITIVE_INFINITY;
        double maxX = Double.NEGATIVE_INFINITY;
        double maxY = Double.NEGATIVE_INFINITY;
        boolean any = false;
        for (int corner = 0; corner < 4; corner++) {
            double px = (corner & 1) == 0 ? x0 : x1;
            double py = (corner & 2) == 0 ? y0 : y1;
            double x = a * px + c * py + e;
            double y = b * px + d * py + f;
            if (Double.isFinite(x) && Double.isFinite(y)) {
                minX = Math.min(minX, x);
                minY = Math.min(minY, y);
                maxX = Math.max(maxX, x);
                maxY = Math.max(maxY, y);
                any = true;
            }
        }
        painted.clear();
        if (any) {
            painted.include(minX, minY, maxX, maxY);
        }
    }

    @Override
    public void drawImage(PDImage image) {
        images++;
        Matrix ctm = getGraphicsState().getCurrentTransformationMatrix();
        transformed(ctm.getScaleX(), ctm.getShearY(), ctm.getShearX(), ctm.getScaleY(), ctm.getTranslateX(),
                ctm.getTranslateY(), 0, 0, 1, 1);
        Box box = painted.box();
        if (box != null && cropBox != null) {
            imageArea += box.overlapArea(cropBoxBox());
        }
        if (top.imageWidth == 0) {
            try {
                top.imageWidth = Math.max(0, image.getWidth());
                top.imageHeight = Math.max(0, image.getHeight());
            } catch (RuntimeException e) {
                top.imageWidth = 0;
            }
        }
        paint(PaintKind.IMAGE, painted, null);
    }

    private Box cropBoxBox() {
        return Box.of(cropBox.getLowerLeftX(), cropBox.getLowerLeftY(), cropBox.getUpperRightX(), cropBox.getUpperRightY());
    }

    @Override
    public void appendRectangle(Point2D p0, Point2D p1, Point2D p2, Point2D p3) {
        pathBox.includePoint(p0.getX(), p0.getY());
        pathBox.includePoint(p1.getX(), p1.getY());
        pathBox.includePoint(p2.getX(), p2.getY());
        pathBox.includePoint(p3.getX(), p3.getY());
        setCurrentPoint((float) p0.getX(), (float) p0.getY());
    }

    private void setCurrentPoint(float x, float y) {
        hasCurrentPoint = true;
        currentX = x;
        currentY = y;
    }

    @Override
    public void clip(int windingRule) {
        // The clip takes effect with the next path-painting operator; nothing is painted.
    }

    @Override
    public void moveTo(float x, float y) {
        pathBox.includePoint(x, y);
        setCurrentPoint(x, y);
    }

    @Override
    public void lineTo(float x, float y) {
        pathBox.includePoint(x, y);
        setCurrentPoint(x, y);
    }

    @Override
    public void curveTo(float x1, float y1, float x2, float y2, float x3, float y3) {
        pathBox.includePoint(x1, y1);
        pathBox.includePoint(x2, y2);
        pathBox.includePoint(x3, y3);
        setCurrentPoint(x3, y3);
    }

    @Override
    public Point2D getCurrentPoint() {
        return hasCurrentPoint ? new Point2D.Float(currentX, currentY) : null;
    }

    @Override
    public void closePath() {
    }

    @Override
    public void endPath() {
        resetPath();
    }

    @Override
    public void strokePath() {
        paintPath();
    }

    @Override
    public void fillPath(int windingRule) {
        paintPath();
    }

    @Override
    public void fillAndStrokePath(int windingRule) {
        paintPath();
    }

    private void paintPath() {
        if (formDepth == 0) {
            runs.pathPainted();
        }
        paint(PaintKind.PATH, pathBox, null);
        resetPath();
    }

    private void resetPath() {
        pathBox.clear();
        hasCurrentPoint = false;
        if (formDepth == 0) {
            runs.pathEnded();
        }
    }

    @Override
    public void shadingFill(COSName shadingName) {
        painted.clear();
        try {
            Rectangle2D r = getGraphicsState().getCurrentClippingPath().getBounds2D();
            painted.include(Box.of(r.getMinX(), r.getMinY(), r.getMaxX(), r.getMaxY()));
        } catch (RuntimeException e) {
            painted.clear();
        }
        paint(PaintKind.PATH, painted, null);
    }

    @Override
    public void showForm(PDFormXObject form) throws IOException {
        formDepth++;
        try {
            super.showForm(form);
        } finally {
            formDepth--;
        }
    }

    @Override
    public void showTransparencyGroup(PDTransparencyGroup form) throws IOException {
        formDepth++;
        try {
            super.showTransparencyGroup(form);
        } finally {
            formDepth--;
        }
    }

    // ---- after each top-level operator -----------------------------------------------------

    private void afterTopOperator() {
        boolean marked = "BMC".equals(top.name) || "BDC".equals(top.name) || "EMC".equals(top.name);
        if (!marked && top.painted()) {
            if (listener != null) {
                listener.onPaint(new PaintEvent(top.index, top.token, top.kind == null ? PaintKind.PATH : top.kind,
                        top.box.box(), top.text.toString(), context(), top.style));
            }
            MarkedContext ctx = context();
            if (ctx.mcid() >= 0 && !ctx.artifact()) {
                McidAcc acc = mcids.computeIfAbsent(ctx.mcid(), k -> new McidAcc());
                if (top.text.length() > 0) {
                    ContentPass.appendCapped(acc.text, top.text, ContentPass.MAX_MCID_TEXT);
                }
                acc.paints++;
            }
        }
        runs.afterOperator(top);
    }

    /** The page's summary once the pass is over. */
    PageScan result(int pageNumber) {
        Map<Integer, McidContent> out = new LinkedHashMap<>();
        for (Map.Entry<Integer, McidAcc> e : mcids.entrySet()) {
            McidAcc a = e.getValue();
            out.put(e.getKey(), new McidContent(e.getKey(), a.box.box(), a.text.toString().strip(), a.paints));
        }
        double pageArea = cropBox == null ? 0 : (double) cropBox.getWidth() * cropBox.getHeight();
        double coverage = pageArea > 0 ? Math.min(1.0, imageArea / pageArea) : 0;
        if (!Double.isFinite(coverage)) {
            coverage = 0;
        }
        return new PageScan(pageNumber, top.index + 1, complete, Collections.unmodifiableList(runs.runs()),
                Collections.unmodifiableMap(out), glyphs, images, coverage,
                Collections.unmodifiableSet(fontsWithoutToUnicode), Collections.unmodifiableMap(recoveries));
    }
}
