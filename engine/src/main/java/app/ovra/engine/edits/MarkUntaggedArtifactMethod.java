package app.ovra.engine.edits;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.base.MethodHandler;
import app.ovra.engine.content.ContentPass;
import app.ovra.engine.content.PageScan;
import app.ovra.engine.content.UntaggedRun;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.IOException;
import java.util.List;
import org.apache.pdfbox.contentstream.operator.Operator;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;

/**
 * "markUntaggedArtifact": wraps every run of untagged content that the content pass finds (on one
 * page, or on every page when "page" is null) in /Artifact BMC … EMC. Only those two operators
 * are added; every other byte of the content stays as it was, so the page renders identically.
 */
public final class MarkUntaggedArtifactMethod implements MethodHandler {

    @Override
    public JsonNode handle(JsonNode params) throws Exception {
        JsonNode pageNode = params.get("page");
        Integer page = null;
        if (pageNode != null && !pageNode.isNull()) {
            if (!pageNode.isIntegralNumber() || !pageNode.canConvertToInt()) {
                throw new EngineException("Invalid parameter \"page\" (expected a page number or null)");
            }
            page = pageNode.intValue();
        }
        ObjectNode r = Json.object();
        try (EditDocument ed = EditDocument.open(params)) {
            PDDocument doc = ed.pdf();
            int pageCount = doc.getNumberOfPages();
            if (page != null && (page < 1 || page > pageCount)) {
                throw new EngineException("Page " + page + " does not exist: the document has " + pageCount
                        + (pageCount == 1 ? " page." : " pages."));
            }
            ed.requireStructTree("Marking untagged content as /Artifact");
            int wrapped = 0;
            int from = page == null ? 1 : page;
            int to = page == null ? pageCount : page;
            for (int p = from; p <= to; p++) {
                wrapped += wrapPage(doc, doc.getPage(p - 1), p);
            }
            ed.save();
            r.put("wrappedCount", wrapped);
        }
        return r;
    }

    /** Wraps the untagged runs of one page; returns how many. */
    static int wrapPage(PDDocument doc, PDPage page, int pageNumber) throws IOException, EngineException {
        PageScan scan = ContentPass.scan(page, pageNumber);
        List<UntaggedRun> runs = scan.untaggedRuns();
        if (runs.isEmpty()) {
            return 0;
        }
        ContentRewriter rw = new ContentRewriter(PageContent.read(page));
        List<ContentRewriter.Instruction> ins = rw.instructions();
        checkAligned(page, pageNumber, ins, scan.complete());
        for (UntaggedRun run : runs) {
            if (run.firstOperator() < 0 || run.lastOperator() >= ins.size() || run.firstOperator() > run.lastOperator()) {
                throw new EngineException("Page " + pageNumber + ": the untagged content could not be located in the page's "
                        + "content stream; nothing was changed.");
            }
            rw.insertAt(ins.get(run.firstOperator()).start(), "/Artifact BMC");
            rw.insertAt(ins.get(run.lastOperator()).end(), "EMC");
        }
        PageContent.write(doc, page, rw.apply());
        return runs.size();
    }

    /**
     * The rewriter's operators must be the ones the content pass counted, in the same order;
     * otherwise wrapping by operator index could cover the wrong content. When the pass could not
     * read the page to its end, its operators need only be a prefix of the rewriter's: the runs
     * it reports all lie before the damage.
     */
    private static void checkAligned(PDPage page, int pageNumber, List<ContentRewriter.Instruction> ins,
            boolean complete) throws IOException, EngineException {
        List<Object> tokens = new java.util.ArrayList<>();
        if (page.hasContents()) {
            // Token by token, so that damaged content still yields the part before the damage.
            org.apache.pdfbox.pdfparser.PDFStreamParser parser = new org.apache.pdfbox.pdfparser.PDFStreamParser(page);
            try {
                Object t;
                while ((t = parser.parseNextToken()) != null) {
                    tokens.add(t);
                }
            } catch (IOException | RuntimeException e) {
                if (complete) {
                    throw new EngineException("Page " + pageNumber + ": the content stream could not be read; nothing was changed.");
                }
            }
        }
        int k = 0;
        boolean same = true;
        for (Object t : tokens) {
            if (t instanceof Operator op) {
                if (k >= ins.size() || !ins.get(k).operator().equals(op.getName())) {
                    same = false;
                    break;
                }
                k++;
            }
        }
        if (!same || (complete ? k != ins.size() : k > ins.size())) {
            throw new EngineException("Page " + pageNumber + ": the content stream could not be matched operator for operator, "
                    + "so its untagged content was not wrapped (nothing was changed).");
        }
    }
}
