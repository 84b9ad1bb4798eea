package app.ovra.engine.content;

import java.awt.geom.Point2D;
import java.awt.geom.Rectangle2D;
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
import org.apache.pdfbox.pdmodel.font.PDFontDescriptor;
import org.apache.pdfbox.pdmodel.graphics.form.PDFormXObject;
import org.apache.pdfbox.pdmodel.graphics.form.PDTransparencyGroup;
import org.apache.pdfbox.pdmodel.graphics.image.PDImage;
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
    private final Map<COSDictionary, float[]> fontMetrics = new IdentityHashMap<>();

    PaintDetector(PDPage page, ContentPass.Listener listener, RunTracker runs) {
        super(page);
        this.listener = listener;
        this.runs = runs;
        this.cropBox = page.getCropBox();
        for (ContentPass.Problem p : ContentPass.Problem.values()) {
            recoveries.put(p, 0);
        }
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
        mcStack.add(new McEntry(tag.getName(), mcid, "Artifact".equals(tag.getName()), formDepth > 0));
    }

    private void endMarked() {
        if (mcStack.isEmpty()) {
            ContentPass.recover(ContentPass.Problem.UNBALANCED_EMC, this);
            return;
        }
        mcStack.remove(mcStack.size() - 1);
    }

    private MarkedContext context() {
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

    @Override
    protected void showGlyph(Matrix trm, PDFont font, int code, Vector displacement) {
        glyphs++;
        float[] m = metrics(font);
        double w = displacement == null ? 0.5 : displacement.getX();
        if (!Double.isFinite(w) || w <= 0) {
            w = 0.0;
        }
        transformed(trm, 0, m[1], w, m[0]);
        if (top.style == null && formDepth == 0) {
            top.style = TextStyle.of(font, Math.hypot(trm.getShearX(), trm.getScaleY()));
        }
        String unicode = null;
        try {
            unicode = font.toUnicode(code);
        } catch (RuntimeException e) {
            unicode = null;
        }
        paint(PaintKind.TEXT, painted, unicode == null ? "" : unicode);
    }

    @Override
    protected void applyTextAdjustment(float tx, float ty) {
        super.applyTextAdjustment(tx, ty);
        float size = getGraphicsState().getTextState().getFontSize();
        if (size != 0 && Math.abs(tx / size) > 0.2f) {
            top.pendingSpace = true;
        }
    }

    private float[] metrics(PDFont font) {
        COSDictionary key = font.getCOSObject();
        float[] m = fontMetrics.get(key);
        if (m != null) {
            return m;
        }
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
        m = new float[] {ascent, descent};
        fontMetrics.put(key, m);
        if (ContentPass.lacksUnicode(font)) {
            String n = font.getName();
            fontsWithoutToUnicode.add(n == null || n.isBlank() ? "(unnamed font)" : n);
        }
        return m;
    }

    /**
     * Sets {@link #painted} to the bounds of a rectangle's four corners under {@code t}, corners that are not
     * finite left out; empty when none is. Runs once per glyph, so it keeps to plain arithmetic.
     */
    private void transformed(Matrix t, double x0, double y0, double x1, double y1) {
        double a = t.getScaleX();
        double b = t.getShearY();
        double c = t.getShearX();
        double d = t.getScaleY();
        double e = t.getTranslateX();
        double f = t.getTranslateY();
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
        transformed(ctm, 0, 0, 1, 1);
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
