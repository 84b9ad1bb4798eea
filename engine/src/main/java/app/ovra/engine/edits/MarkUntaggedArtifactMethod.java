package app.ovra.engine.edits;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.base.MethodHandler;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import org.apache.pdfbox.pdmodel.PDDocument;

/**
 * "markUntaggedArtifact": marks as /Artifact, on one page or on every page when "page" is null,
 * all the content that a validator finds neither tagged nor an artifact ({@link UntaggedContent}).
 * "wrappedCount" says how many runs and sequences were marked; "warnings" names the forms and
 * pages that were left as they were, and why.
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
            ArrayNode warnings = Json.array();
            int wrapped = UntaggedContent.wrapUntagged(doc, page == null ? 1 : page, page == null ? pageCount : page,
                    warnings, false);
            ed.save();
            r.put("wrappedCount", wrapped);
            r.set("warnings", warnings);
        }
        return r;
    }
}
