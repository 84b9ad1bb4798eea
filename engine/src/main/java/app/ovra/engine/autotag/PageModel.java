package app.ovra.engine.autotag;

import app.ovra.engine.content.Box;
import app.ovra.engine.content.ContentPass;
import app.ovra.engine.content.OperatorTrace;
import app.ovra.engine.content.PageScan;
import app.ovra.engine.content.PaintEvent;
import app.ovra.engine.content.PaintKind;
import app.ovra.engine.content.TextStyle;
import app.ovra.engine.edits.ContentRewriter;
import app.ovra.engine.edits.UntaggedContent;
import java.io.IOException;
import java.util.ArrayList;
import java.util.List;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.common.PDRectangle;

/**
 * One page as layout analysis sees it: the painting operators that are neither tagged nor artifacts, with their
 * boxes (in display space: the CropBox turned by /Rotate, origin at the displayed page's lower left, so that "up"
 * is up as the reader sees it), text and style, and, for the rewrite, the page's instructions and the text object each operator sits
 * in. A page whose content the pass could not read to its end, or whose instructions do not line up with the
 * pass's operators, is not {@link #usable()}: tagging by operator index could then mark the wrong content.
 *
 * <p>The content is read once: the content pass parses it, the rewriter's lexing (handed in) gives each
 * instruction's byte span, and what the rewrite needs of both is kept here, so that tagging and the marking of
 * what is left as artifacts read nothing again.
 */
final class PageModel {
    /** A painting operator of untagged content. */
    record Paint(int op, PaintKind kind, Box box, String text, TextStyle style) {
        boolean blank() {
            return text == null || text.isBlank();
        }
    }

    final int pageNumber;
    final PDPage page;
    /** The displayed page in display space: (0, 0) to its displayed width and height. */
    final Box crop;
    /** The CropBox in default user space. */
    private final Box user;
    /** /Rotate as 0, 90, 180 or 270. */
    private final int rotation;
    final List<Paint> paints = new ArrayList<>();
    /** Number of instructions of the page's content. */
    final int instructionCount;
    /** The page's decoded content, which the instructions' byte spans refer to. */
    final byte[] content;
    /** Per instruction: where its first token starts and where its operator ends in {@link #content}. */
    final int[] start;
    final int[] end;
    /** Marked-content sequences still open after the last instruction. */
    final int openAtEnd;
    /** The content pass's record of the operators, for the untagged runs once the page is tagged. */
    final OperatorTrace trace;
    /** Per instruction: the index of the BT instruction of the text object it lies in, or -1. */
    final int[] textObject;
    /** Per instruction: whether it opens or closes marked content. */
    final boolean[] markedContent;
    /** Per instruction: whether it paints content that is neither tagged nor an artifact. */
    final boolean[] paintsUntagged;
    private final boolean usable;

    /** @param lexed the rewriter over the page's current content */
    PageModel(PDPage page, int pageNumber, ContentRewriter lexed) throws IOException {
        this.page = page;
        this.pageNumber = pageNumber;
        this.user = userBox(page);
        this.rotation = rotationOf(page);
        this.crop = displayed(user, rotation);
        List<PaintEvent> events = new ArrayList<>();
        trace = new OperatorTrace();
        PageScan scan = ContentPass.scan(page, pageNumber, events::add, trace);
        List<ContentRewriter.Instruction> instructions = lexed.instructions();
        int n = instructions.size();
        this.instructionCount = n;
        content = lexed.source();
        start = new int[n];
        end = new int[n];
        openAtEnd = UntaggedContent.openAtEnd(instructions);
        textObject = new int[n];
        markedContent = new boolean[n];
        paintsUntagged = new boolean[n];
        int bt = -1;
        for (int i = 0; i < n; i++) {
            start[i] = instructions.get(i).start();
            end[i] = instructions.get(i).end();
            String op = instructions.get(i).operator();
            switch (op) {
                case "BT" -> bt = i;
                case "BMC", "BDC", "EMC" -> markedContent[i] = true;
                default -> { }
            }
            textObject[i] = bt;
            if ("ET".equals(op)) {
                bt = -1;
            }
        }
        this.usable = scan.complete() && scan.operatorCount() == n && sameOperators(trace, instructions);
        if (!usable) {
            return;
        }
        for (PaintEvent e : events) {
            if (!e.context().untagged()) {
                continue;
            }
            paintsUntagged[e.operatorIndex()] = true;
            if (e.box() == null) {
                continue;
            }
            paints.add(new Paint(e.operatorIndex(), e.kind(), toDisplay(e.box()), e.text(), e.style()));
        }
    }

    /**
     * A page whose text was recognised from its image and is not read from its content: its geometry alone, with
     * no operators to tag (not {@link #usable()}).
     */
    PageModel(PDPage page, int pageNumber) {
        this.page = page;
        this.pageNumber = pageNumber;
        this.user = userBox(page);
        this.rotation = rotationOf(page);
        this.crop = displayed(user, rotation);
        this.instructionCount = 0;
        this.content = new byte[0];
        this.start = new int[0];
        this.end = new int[0];
        this.openAtEnd = 0;
        this.trace = new OperatorTrace();
        this.textObject = new int[0];
        this.markedContent = new boolean[0];
        this.paintsUntagged = new boolean[0];
        this.usable = false;
    }

    private static Box userBox(PDPage page) {
        PDRectangle c = page.getCropBox();
        Box b = Box.of(c.getLowerLeftX(), c.getLowerLeftY(), c.getUpperRightX(), c.getUpperRightY());
        return b == null || b.width() <= 0 || b.height() <= 0 ? new Box(0, 0, 612, 792) : b;
    }

    private static int rotationOf(PDPage page) {
        int r = ((page.getRotation() % 360) + 360) % 360;
        return r % 90 == 0 ? r : 0;
    }

    private static Box displayed(Box user, int rotation) {
        return rotation % 180 == 0 ? new Box(0, 0, user.width(), user.height()) : new Box(0, 0, user.height(), user.width());
    }

    /** A box of default user space in display space. */
    Box toDisplay(Box b) {
        double[] a = point(b.x0(), b.y0());
        double[] c = point(b.x1(), b.y1());
        return Box.of(a[0], a[1], c[0], c[1]);
    }

    private double[] point(double x, double y) {
        return switch (rotation) {
            case 90 -> new double[] {y - user.y0(), user.x1() - x};
            case 180 -> new double[] {user.x1() - x, user.y1() - y};
            case 270 -> new double[] {user.y1() - y, x - user.x0()};
            default -> new double[] {x - user.x0(), y - user.y0()};
        };
    }

    /** A box of display space in default user space. */
    Box toUser(Box d) {
        double[] a = userPoint(d.x0(), d.y0());
        double[] c = userPoint(d.x1(), d.y1());
        return Box.of(a[0], a[1], c[0], c[1]);
    }

    private double[] userPoint(double dx, double dy) {
        return switch (rotation) {
            case 90 -> new double[] {user.x1() - dy, dx + user.y0()};
            case 180 -> new double[] {user.x1() - dx, user.y1() - dy};
            case 270 -> new double[] {dy + user.x0(), user.y1() - dx};
            default -> new double[] {dx + user.x0(), dy + user.y0()};
        };
    }

    boolean usable() {
        return usable;
    }

    double width() {
        return crop.width();
    }

    double height() {
        return crop.height();
    }

    /**
     * Whether the operators the content pass ran (those PDFBox parsed from the page, in order) are the rewriter's
     * instructions.
     */
    private static boolean sameOperators(OperatorTrace trace, List<ContentRewriter.Instruction> ins) {
        if (trace.size() != ins.size()) {
            return false;
        }
        for (int k = 0; k < ins.size(); k++) {
            if (!ins.get(k).operator().equals(trace.name(k))) {
                return false;
            }
        }
        return true;
    }
}
