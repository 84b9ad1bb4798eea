package app.ovra.engine.autotag;

import app.ovra.engine.content.Box;
import app.ovra.engine.content.ContentPass;
import app.ovra.engine.content.ContentTokens;
import app.ovra.engine.content.PageScan;
import app.ovra.engine.content.PaintEvent;
import app.ovra.engine.content.PaintKind;
import app.ovra.engine.content.TextStyle;
import app.ovra.engine.edits.ContentRewriter;
import app.ovra.engine.edits.PageContent;
import java.io.IOException;
import java.util.ArrayList;
import java.util.List;
import org.apache.pdfbox.contentstream.operator.Operator;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.common.PDRectangle;

/**
 * One page as layout analysis sees it: the painting operators that are neither tagged nor artifacts, with their
 * boxes, text and style, and, for the rewrite, the page's instructions and the text object each operator sits
 * in. A page whose content the pass could not read to its end, or whose instructions do not line up with the
 * pass's operators, is not {@link #usable()}: tagging by operator index could then mark the wrong content.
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
    final Box crop;
    final List<Paint> paints = new ArrayList<>();
    final byte[] content;
    final List<ContentRewriter.Instruction> instructions;
    /** Per instruction: the index of the BT instruction of the text object it lies in, or -1. */
    final int[] textObject;
    /** Per instruction: whether it opens or closes marked content. */
    final boolean[] markedContent;
    /** Per instruction: whether it paints content that is neither tagged nor an artifact. */
    final boolean[] paintsUntagged;
    private final boolean usable;

    PageModel(PDPage page, int pageNumber) throws IOException {
        this.page = page;
        this.pageNumber = pageNumber;
        PDRectangle c = page.getCropBox();
        Box b = Box.of(c.getLowerLeftX(), c.getLowerLeftY(), c.getUpperRightX(), c.getUpperRightY());
        this.crop = b == null || b.width() <= 0 || b.height() <= 0 ? new Box(0, 0, 612, 792) : b;
        List<PaintEvent> events = new ArrayList<>();
        PageScan scan = ContentPass.scan(page, pageNumber, events::add);
        this.content = PageContent.read(page);
        ContentRewriter rw = new ContentRewriter(content);
        this.instructions = rw.instructions();
        int n = instructions.size();
        textObject = new int[n];
        markedContent = new boolean[n];
        paintsUntagged = new boolean[n];
        int bt = -1;
        for (int i = 0; i < n; i++) {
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
        this.usable = scan.complete() && scan.operatorCount() == n && sameOperators(page, instructions);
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
            paints.add(new Paint(e.operatorIndex(), e.kind(), e.box(), e.text(), e.style()));
        }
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

    /** Whether the operators PDFBox parses from the page are the rewriter's instructions, in order. */
    private static boolean sameOperators(PDPage page, List<ContentRewriter.Instruction> ins) {
        List<Object> tokens;
        try {
            tokens = ContentTokens.parse(page);
        } catch (IOException | RuntimeException e) {
            return false;
        }
        int k = 0;
        for (Object t : tokens) {
            if (t instanceof Operator op) {
                if (k >= ins.size() || !ins.get(k).operator().equals(op.getName())) {
                    return false;
                }
                k++;
            }
        }
        return k == ins.size();
    }
}
