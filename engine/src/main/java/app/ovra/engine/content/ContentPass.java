package app.ovra.engine.content;

import java.awt.geom.Point2D;
import java.awt.geom.Rectangle2D;
import java.io.IOException;
import java.util.ArrayList;
import java.util.Collections;
import java.util.IdentityHashMap;
import java.util.LinkedHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.apache.pdfbox.contentstream.PDFGraphicsStreamEngine;
import org.apache.pdfbox.contentstream.operator.Operator;
import org.apache.pdfbox.cos.COSArray;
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
import org.apache.pdfbox.pdmodel.font.PDSimpleFont;
import org.apache.pdfbox.pdmodel.font.PDType0Font;
import org.apache.pdfbox.pdmodel.font.PDType3Font;
import org.apache.pdfbox.pdmodel.font.encoding.DictionaryEncoding;
import org.apache.pdfbox.pdmodel.font.encoding.Encoding;
import org.apache.pdfbox.pdmodel.font.encoding.GlyphList;
import org.apache.pdfbox.pdmodel.graphics.form.PDFormXObject;
import org.apache.pdfbox.pdmodel.graphics.form.PDTransparencyGroup;
import org.apache.pdfbox.pdmodel.graphics.image.PDImage;
import org.apache.pdfbox.util.Matrix;
import org.apache.pdfbox.util.Vector;

/**
 * The one pass over a page's content shared by analysis, untagged-content wrapping and
 * auto-tagging.
 *
 * <p>{@link #scan(PDPage, int, Listener)} runs PDFBox's content stream engine over the page's
 * content streams (all of them, in order, as {@link ContentTokens#parse} tokenises them) and
 * keeps, besides the graphics state and CTM that PDFBox tracks, the marked-content stack
 * (BMC/BDC/EMC with MCIDs and /Artifact; property lists named from /Properties are resolved).
 * It reports:
 * <ul>
 *   <li>to the optional {@link Listener}, one {@link PaintEvent} per top-level operator that
 *       paints anything (text, image, path, shading, or a form XObject whose inner painting is
 *       attributed to its Do), with its box in default user space, its text and its
 *       marked-content context;</li>
 *   <li>in the returned {@link PageScan}, the {@link UntaggedRun}s of the page with their operator
 *       and token index ranges, per MCID what it painted, and the numbers behind the scanned-page
 *       test and the fonts without Unicode mapping.</li>
 * </ul>
 *
 * <p>"Top level" means the page's own content streams; operators inside form XObjects and Type 3
 * glyph procedures are never counted as operators of the page. Content is tagged when any open
 * marked-content sequence carries an MCID, an artifact when any is /Artifact; everything else
 * painted is untagged. Operator indices count the page's operators from 0; a token index counts
 * every token of {@link ContentTokens#parse} (operands and operators) from 0.
 *
 * <p>Malformed content never makes the pass fail: every problem goes through {@link #recover}.
 * The pass holds the page only while it runs; the {@link PageScan} keeps no PDFBox object.
 */
public final class ContentPass {
    /** Longest text kept per MCID. */
    public static final int MAX_MCID_TEXT = 200;
    /** Longest text kept per untagged run. */
    public static final int MAX_RUN_TEXT = 200;

    /** Receives the painting operators of a page in content order. */
    @FunctionalInterface
    public interface Listener {
        void onPaint(PaintEvent event);
    }

    /** Kinds of damage the pass recovers from; {@link #recover} says how. */
    public enum Problem {
        /** EMC with no open marked-content sequence. */
        UNBALANCED_EMC,
        /** BMC/BDC without a usable tag or properties. */
        BAD_MARKED_CONTENT_OPERANDS,
        /** An operator whose operands are missing or of the wrong type, or whose resource is missing. */
        BAD_OPERANDS,
        /** Marked-content sequences still open at the end of the page. */
        UNCLOSED_MARKED_CONTENT,
        /** The content could not be parsed to its end. */
        UNREADABLE_CONTENT
    }

    private ContentPass() {}

    /** Runs the pass without a listener. */
    public static PageScan scan(PDPage page, int pageNumber) {
        return scan(page, pageNumber, null);
    }

    /**
     * Runs the pass over one page.
     *
     * @param page the page
     * @param pageNumber its 1-based number (copied into the result)
     * @param listener receives the painting operators; may be null
     * @return the page's summary; never null, never throws for bad content
     */
    public static PageScan scan(PDPage page, int pageNumber, Listener listener) {
        Engine engine = new Engine(page, listener);
        try {
            engine.processPage(page);
        } catch (IOException | RuntimeException e) {
            recover(Problem.UNREADABLE_CONTENT, engine);
        } catch (StackOverflowError e) {
            recover(Problem.UNREADABLE_CONTENT, engine);
        }
        if (!engine.mcStack.isEmpty()) {
            recover(Problem.UNCLOSED_MARKED_CONTENT, engine);
        }
        engine.closeRun();
        return engine.result(pageNumber);
    }

    /**
     * The recovery policy for malformed content, in one place:
     * <ul>
     *   <li>UNBALANCED_EMC: the EMC is ignored (nothing is popped) but still ends the current run;</li>
     *   <li>BAD_MARKED_CONTENT_OPERANDS: the sequence is opened as untagged, non-artifact marked
     *       content so that its EMC stays balanced;</li>
     *   <li>BAD_OPERANDS: the operator's effect is skipped and the pass goes on;</li>
     *   <li>UNCLOSED_MARKED_CONTENT: the open sequences are closed implicitly at the end;</li>
     *   <li>UNREADABLE_CONTENT: the pass stops, keeps what it found before the damage and marks the
     *       page incomplete.</li>
     * </ul>
     */
    static void recover(Problem problem, Engine engine) {
        switch (problem) {
            case UNBALANCED_EMC -> { }
            case BAD_MARKED_CONTENT_OPERANDS -> engine.mcStack.add(new McEntry("", -1, false, engine.formDepth > 0));
            case BAD_OPERANDS -> { }
            case UNCLOSED_MARKED_CONTENT -> engine.mcStack.clear();
            case UNREADABLE_CONTENT -> engine.complete = false;
        }
    }

    record McEntry(String tag, int mcid, boolean artifact, boolean nested) {}

    private static final class McidAcc {
        Box box;
        final StringBuilder text = new StringBuilder();
        int paints;
    }

    private static void appendCapped(StringBuilder to, CharSequence s, int cap) {
        if (to.length() >= cap) {
            return;
        }
        if (to.length() > 0 && s.length() > 0 && !Character.isWhitespace(to.charAt(to.length() - 1))
                && !Character.isWhitespace(s.charAt(0))) {
            to.append(' ');
        }
        int room = cap - to.length();
        to.append(s, 0, Math.min(room, s.length()));
    }

    /** What part of a run painted: its box, text and kinds. */
    private static final class Segment {
        Box box;
        final StringBuilder text = new StringBuilder();
        boolean hasText;
        boolean hasImage;
        int imageW;
        int imageH;

        void merge(Segment o) {
            box = Box.union(box, o.box);
            if (o.text.length() > 0) {
                appendCapped(text, o.text, MAX_RUN_TEXT);
            }
            hasText |= o.hasText;
            if (!hasImage && o.hasImage) {
                imageW = o.imageW;
                imageH = o.imageH;
            }
            hasImage |= o.hasImage;
        }
    }

    private static final class RunAcc {
        int start;
        int startToken;
        int last;
        int lastToken;
        Segment seg = new Segment();
        /** The run's part before a BT that opened inside it; null when there is none. */
        Segment beforeBt;
        int beforeBtLast;
        int beforeBtLastToken;
        /** First painting operator after the current BT, -1 when none yet. */
        int afterBtFirst = -1;
        int afterBtFirstToken;
    }

    /** The PDFBox engine subclass doing the work; package-private for {@link #recover}. */
    static final class Engine extends PDFGraphicsStreamEngine {
        private final Listener listener;
        private final PDRectangle cropBox;
        final List<McEntry> mcStack = new ArrayList<>();
        int formDepth;
        private int operatorNesting;
        boolean complete = true;

        // top-level operator bookkeeping
        private int opIndex = -1;
        private int tokenCursor;
        private int opToken;
        private int opFirstToken;
        private boolean topPaintUncovered;
        private boolean topPaintCovered;
        private PaintKind topKind;
        private Box topBox;
        private final StringBuilder topText = new StringBuilder();
        private int topImageW;
        private int topImageH;
        private boolean pendingSpace;

        // graphics objects at top level
        private int btOp = -1;
        private int btToken;
        private int pathStartOp = -1;
        private int pathStartToken;
        private int paintedPathStart = -1;
        private int paintedPathStartToken;
        private int lastBreak = -1;

        // current path (already in default user space)
        private Box pathBox;
        private Point2D.Float currentPoint;

        // results
        private final List<UntaggedRun> runs = new ArrayList<>();
        private RunAcc run;
        private final Map<Integer, McidAcc> mcids = new LinkedHashMap<>();
        private int glyphs;
        private int images;
        private double imageArea;
        private final Set<String> fontsWithoutToUnicode = new LinkedHashSet<>();
        private final Map<COSDictionary, float[]> fontMetrics = new IdentityHashMap<>();

        Engine(PDPage page, Listener listener) {
            super(page);
            this.listener = listener;
            this.cropBox = page.getCropBox();
        }

        // ---- operator dispatch -------------------------------------------------------------

        @Override
        protected void processOperator(Operator operator, List<COSBase> operands) throws IOException {
            // PDFBox runs some operators through others (TD through TL and Td, ' through T*, " through
            // Tw, Tc and '); only the operators of the page's own streams count.
            boolean top = formDepth == 0 && operatorNesting == 0;
            operatorNesting++;
            try {
                processCounted(operator, operands, top);
            } finally {
                operatorNesting--;
            }
        }

        private void processCounted(Operator operator, List<COSBase> operands, boolean top) throws IOException {
            String name = operator.getName();
            if (top) {
                opIndex++;
                opFirstToken = tokenCursor;
                opToken = tokenCursor + operands.size();
                tokenCursor = opToken + 1;
                topPaintUncovered = false;
                topPaintCovered = false;
                topKind = null;
                topBox = null;
                topText.setLength(0);
                topImageW = 0;
                topImageH = 0;
                pendingSpace = false;
            }
            switch (name) {
                case "BMC" -> beginMarked(operands, false);
                case "BDC" -> beginMarked(operands, true);
                case "EMC" -> endMarked();
                default -> {
                    if (top) {
                        trackObjects(name);
                    }
                    super.processOperator(operator, operands);
                }
            }
            if (top) {
                afterTopOperator(name);
                paintedPathStart = -1;
            }
        }

        @Override
        protected void operatorException(Operator operator, List<COSBase> operands, IOException e) {
            recover(Problem.BAD_OPERANDS, this);
        }

        @Override
        protected void unsupportedOperator(Operator operator, List<COSBase> arguments) {
            // Unknown operators paint nothing.
        }

        private void trackObjects(String name) {
            switch (name) {
                case "BT" -> {
                    btOp = opIndex;
                    btToken = opFirstToken;
                    if (run != null) {
                        // Keep what came before this text object apart, in case the run has to be
                        // split when the text object does not end inside it.
                        if (run.beforeBt != null) {
                            run.beforeBt.merge(run.seg);
                        } else {
                            run.beforeBt = run.seg;
                        }
                        run.seg = new Segment();
                        run.beforeBtLast = opIndex - 1;
                        run.beforeBtLastToken = opFirstToken - 1;
                        run.afterBtFirst = -1;
                    }
                }
                case "ET" -> { }
                case "m", "re", "l", "c", "v", "y", "h" -> {
                    if (pathStartOp < 0) {
                        pathStartOp = opIndex;
                        pathStartToken = opFirstToken;
                    }
                }
                default -> { }
            }
        }

        // ---- marked content ----------------------------------------------------------------

        private void beginMarked(List<COSBase> operands, boolean withProperties) {
            if (operands.isEmpty() || !(operands.get(0) instanceof COSName tag)) {
                recover(Problem.BAD_MARKED_CONTENT_OPERANDS, this);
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
                recover(Problem.UNBALANCED_EMC, this);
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

        // ---- painting ----------------------------------------------------------------------

        private void paint(PaintKind kind, Box box, String text) {
            MarkedContext ctx = context();
            if (ctx.untagged()) {
                topPaintUncovered = true;
            } else {
                topPaintCovered = true;
            }
            if (formDepth > 0) {
                topKind = PaintKind.FORM;
            } else if (topKind == null) {
                topKind = kind;
            }
            topBox = Box.union(topBox, box);
            if (text != null) {
                if (pendingSpace && topText.length() > 0 && !Character.isWhitespace(topText.charAt(topText.length() - 1))) {
                    topText.append(' ');
                }
                pendingSpace = false;
                if (topText.length() < MAX_RUN_TEXT) {
                    topText.append(text);
                }
            }
            if (ctx.mcid() >= 0 && !ctx.artifact()) {
                McidAcc acc = mcids.computeIfAbsent(ctx.mcid(), k -> new McidAcc());
                acc.box = Box.union(acc.box, box);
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
            Box box = transformed(trm, 0, m[1], w, m[0]);
            String unicode = null;
            try {
                unicode = font.toUnicode(code);
            } catch (RuntimeException e) {
                unicode = null;
            }
            paint(PaintKind.TEXT, box, unicode == null ? "" : unicode);
        }

        @Override
        protected void applyTextAdjustment(float tx, float ty) {
            super.applyTextAdjustment(tx, ty);
            float size = getGraphicsState().getTextState().getFontSize();
            if (size != 0 && Math.abs(tx / size) > 0.2f) {
                pendingSpace = true;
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
            if (lacksUnicode(font)) {
                String n = font.getName();
                fontsWithoutToUnicode.add(n == null || n.isBlank() ? "(unnamed font)" : n);
            }
            return m;
        }

        private static Box transformed(Matrix t, double x0, double y0, double x1, double y1) {
            Box b = null;
            double[][] pts = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
            for (double[] p : pts) {
                double x = t.getScaleX() * p[0] + t.getShearX() * p[1] + t.getTranslateX();
                double y = t.getShearY() * p[0] + t.getScaleY() * p[1] + t.getTranslateY();
                b = b == null ? Box.of(x, y, x, y) : b.including(x, y);
            }
            return b;
        }

        @Override
        public void drawImage(PDImage image) {
            images++;
            Matrix ctm = getGraphicsState().getCurrentTransformationMatrix();
            Box box = transformed(ctm, 0, 0, 1, 1);
            if (box != null && cropBox != null) {
                imageArea += box.overlapArea(cropBoxBox());
            }
            if (topImageW == 0) {
                try {
                    topImageW = Math.max(0, image.getWidth());
                    topImageH = Math.max(0, image.getHeight());
                } catch (RuntimeException e) {
                    topImageW = 0;
                }
            }
            paint(PaintKind.IMAGE, box, null);
        }

        private Box cropBoxBox() {
            return Box.of(cropBox.getLowerLeftX(), cropBox.getLowerLeftY(), cropBox.getUpperRightX(), cropBox.getUpperRightY());
        }

        @Override
        public void appendRectangle(Point2D p0, Point2D p1, Point2D p2, Point2D p3) {
            addPoint(p0);
            addPoint(p1);
            addPoint(p2);
            addPoint(p3);
            currentPoint = new Point2D.Float((float) p0.getX(), (float) p0.getY());
        }

        private void addPoint(Point2D p) {
            double x = p.getX();
            double y = p.getY();
            pathBox = pathBox == null ? Box.of(x, y, x, y) : pathBox.including(x, y);
        }

        @Override
        public void clip(int windingRule) {
            // The clip takes effect with the next path-painting operator; nothing is painted.
        }

        @Override
        public void moveTo(float x, float y) {
            addPoint(new Point2D.Float(x, y));
            currentPoint = new Point2D.Float(x, y);
        }

        @Override
        public void lineTo(float x, float y) {
            addPoint(new Point2D.Float(x, y));
            currentPoint = new Point2D.Float(x, y);
        }

        @Override
        public void curveTo(float x1, float y1, float x2, float y2, float x3, float y3) {
            addPoint(new Point2D.Float(x1, y1));
            addPoint(new Point2D.Float(x2, y2));
            addPoint(new Point2D.Float(x3, y3));
            currentPoint = new Point2D.Float(x3, y3);
        }

        @Override
        public Point2D getCurrentPoint() {
            return currentPoint;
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
                paintedPathStart = pathStartOp;
                paintedPathStartToken = pathStartToken;
            }
            paint(PaintKind.PATH, pathBox, null);
            resetPath();
        }

        private void resetPath() {
            pathBox = null;
            currentPoint = null;
            if (formDepth == 0) {
                pathStartOp = -1;
            }
        }

        @Override
        public void shadingFill(COSName shadingName) {
            Box box = null;
            try {
                Rectangle2D r = getGraphicsState().getCurrentClippingPath().getBounds2D();
                box = Box.of(r.getMinX(), r.getMinY(), r.getMaxX(), r.getMaxY());
            } catch (RuntimeException e) {
                box = null;
            }
            paint(PaintKind.PATH, box, null);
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

        // ---- runs --------------------------------------------------------------------------

        private void afterTopOperator(String name) {
            if ("BMC".equals(name) || "BDC".equals(name) || "EMC".equals(name)) {
                closeRun();
                lastBreak = opIndex;
                return;
            }
            boolean painted = topPaintUncovered || topPaintCovered;
            if (painted && listener != null) {
                listener.onPaint(new PaintEvent(opIndex, opToken, topKind == null ? PaintKind.PATH : topKind,
                        topBox, topText.toString(), context()));
            }
            if (painted) {
                MarkedContext ctx = context();
                if (ctx.mcid() >= 0 && !ctx.artifact() && topText.length() > 0) {
                    McidAcc acc = mcids.computeIfAbsent(ctx.mcid(), k -> new McidAcc());
                    appendCapped(acc.text, topText, MAX_MCID_TEXT);
                }
                if (ctx.mcid() >= 0 && !ctx.artifact()) {
                    mcids.computeIfAbsent(ctx.mcid(), k -> new McidAcc()).paints++;
                }
            }
            if (painted && topPaintUncovered && !topPaintCovered) {
                extendRun(name);
            } else if (painted) {
                // Content that is already tagged or an artifact (say inside a form) is never wrapped.
                closeRun();
                lastBreak = opIndex;
            } else if ("ET".equals(name)) {
                if (run != null && btOp >= run.start && btOp > lastBreak) {
                    run.last = opIndex;
                    run.lastToken = opToken;
                }
                if (run != null && run.beforeBt != null) {
                    // The text object closed inside the run: nothing to split.
                    run.beforeBt.merge(run.seg);
                    run.seg = run.beforeBt;
                    run.beforeBt = null;
                }
                btOp = -1;
            }
        }

        private void extendRun(String name) {
            if (run == null) {
                run = new RunAcc();
                int start = opIndex;
                int startToken = opFirstToken;
                if (topKind == PaintKind.TEXT && btOp > lastBreak && btOp >= 0) {
                    start = btOp;
                    startToken = btToken;
                } else if (topKind == PaintKind.PATH && paintedPathStart > lastBreak && paintedPathStart >= 0
                        && isPathPaint(name)) {
                    start = paintedPathStart;
                    startToken = paintedPathStartToken;
                }
                run.start = start;
                run.startToken = startToken;
            }
            if (btOp >= 0 && run.afterBtFirst < 0) {
                run.afterBtFirst = opIndex;
                run.afterBtFirstToken = opFirstToken;
            }
            run.last = opIndex;
            run.lastToken = opToken;
            Segment seg = run.seg;
            seg.box = Box.union(seg.box, topBox);
            if (topText.length() > 0) {
                seg.hasText = true;
                appendCapped(seg.text, topText, MAX_RUN_TEXT);
            } else if (topKind == PaintKind.TEXT) {
                seg.hasText = true;
            }
            if (topImageW > 0 && !seg.hasImage) {
                seg.imageW = topImageW;
                seg.imageH = topImageH;
            }
            if (topImageW > 0 || topKind == PaintKind.IMAGE) {
                seg.hasImage = true;
            }
        }

        private static boolean isPathPaint(String name) {
            return switch (name) {
                case "S", "s", "f", "F", "f*", "B", "B*", "b", "b*" -> true;
                default -> false;
            };
        }

        void closeRun() {
            if (run == null) {
                return;
            }
            RunAcc r = run;
            run = null;
            boolean textObjectOpen = btOp >= 0 && btOp >= r.start;
            if (!textObjectOpen) {
                if (r.beforeBt != null) {
                    r.beforeBt.merge(r.seg);
                    r.seg = r.beforeBt;
                }
                emit(r.start, r.startToken, r.last, r.lastToken, r.seg);
                return;
            }
            // A text object opened inside the run is still open: the wrapper must not hold its BT
            // without its ET. Emit the part before the BT, and the part inside the text object
            // from its first painting operator on.
            if (r.beforeBt != null && btOp > r.start) {
                emit(r.start, r.startToken, r.beforeBtLast, r.beforeBtLastToken, r.beforeBt);
            }
            if (r.afterBtFirst >= 0) {
                emit(r.afterBtFirst, r.afterBtFirstToken, r.last, r.lastToken, r.seg);
            }
        }

        private void emit(int start, int startToken, int last, int lastToken, Segment seg) {
            PaintKind kind = seg.hasText ? PaintKind.TEXT : seg.hasImage ? PaintKind.IMAGE : PaintKind.PATH;
            runs.add(new UntaggedRun(runs.size() + 1, start, last, startToken, lastToken, kind, seg.box,
                    seg.text.toString().strip(), seg.imageW, seg.imageH));
        }

        PageScan result(int pageNumber) {
            Map<Integer, McidContent> out = new LinkedHashMap<>();
            for (Map.Entry<Integer, McidAcc> e : mcids.entrySet()) {
                McidAcc a = e.getValue();
                out.put(e.getKey(), new McidContent(e.getKey(), a.box, a.text.toString().strip(), a.paints));
            }
            double pageArea = cropBox == null ? 0 : (double) cropBox.getWidth() * cropBox.getHeight();
            double coverage = pageArea > 0 ? Math.min(1.0, imageArea / pageArea) : 0;
            if (!Double.isFinite(coverage)) {
                coverage = 0;
            }
            return new PageScan(pageNumber, opIndex + 1, complete, Collections.unmodifiableList(runs),
                    Collections.unmodifiableMap(out), glyphs, images, coverage,
                    Collections.unmodifiableSet(fontsWithoutToUnicode));
        }
    }

    /**
     * Whether text in this font cannot be mapped to Unicode: no /ToUnicode and no encoding whose
     * glyph names are all standard.
     */
    static boolean lacksUnicode(PDFont font) {
        COSDictionary d = font.getCOSObject();
        if (d.getDictionaryObject(COSName.TO_UNICODE) != null) {
            return false;
        }
        if (font instanceof PDType3Font) {
            return true;
        }
        if (font instanceof PDType0Font) {
            // A predefined CMap, or one of Adobe's character collections, maps to Unicode by name.
            COSBase enc = d.getDictionaryObject(COSName.ENCODING);
            if (enc instanceof COSName n && !n.getName().startsWith("Identity-")) {
                return false;
            }
            if (d.getDictionaryObject(COSName.DESCENDANT_FONTS) instanceof COSArray desc && desc.size() > 0
                    && desc.getObject(0) instanceof COSDictionary cid
                    && cid.getDictionaryObject(COSName.CIDSYSTEMINFO) instanceof COSDictionary info) {
                String registry = info.getString(COSName.REGISTRY);
                String ordering = info.getString(COSName.ORDERING);
                return !("Adobe".equals(registry) && ordering != null
                        && Set.of("Japan1", "GB1", "CNS1", "Korea1").contains(ordering));
            }
            return true;
        }
        if (font instanceof PDSimpleFont simple) {
            if (simple.isStandard14()) {
                return false;
            }
            Encoding enc = simple.getEncoding();
            if (enc == null) {
                return true;
            }
            if (enc instanceof DictionaryEncoding de) {
                GlyphList gl = GlyphList.getAdobeGlyphList();
                for (String name : de.getDifferences().values()) {
                    if (gl.toUnicode(name) == null) {
                        return true;
                    }
                }
                return false;
            }
            COSBase encObj = d.getDictionaryObject(COSName.ENCODING);
            if (encObj == null) {
                // Built-in font encoding: fine only for a non-symbolic font.
                PDFontDescriptor fd = font.getFontDescriptor();
                return fd != null && fd.isSymbolic();
            }
            return false;
        }
        return true;
    }
}
