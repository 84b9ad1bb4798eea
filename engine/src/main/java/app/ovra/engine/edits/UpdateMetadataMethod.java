package app.ovra.engine.edits;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.base.LanguageTag;
import app.ovra.engine.base.MethodHandler;
import app.ovra.engine.pdf.XmpPacket;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import org.apache.pdfbox.pdmodel.PDDocument;

/**
 * "updateMetadata": title (Info and XMP dc:title), catalog /Lang (and XMP dc:language), DisplayDocTitle and the
 * PDF/UA identification. A null or absent value leaves that entry as it is. The XMP packet is always well-formed:
 * characters XML cannot hold are left out of it.
 */
public final class UpdateMetadataMethod implements MethodHandler {

    @Override
    public JsonNode handle(JsonNode params) throws Exception {
        String title = Json.optString(params, "title");
        String language = Json.optString(params, "language");
        Boolean displayDocTitle = Json.optBoolean(params, "displayDocTitle");
        String targetPart = Json.optString(params, "targetPart");
        if (targetPart != null && !targetPart.equals("1") && !targetPart.equals("2")) {
            throw new EngineException("Invalid parameter \"targetPart\": expected \"1\" or \"2\", got \"" + targetPart + "\"");
        }
        ObjectNode r = Json.object();
        try (EditDocument ed = EditDocument.open(params)) {
            PDDocument doc = ed.pdf();
            XmpPacket xmp = XmpPacket.of(doc);
            if (title != null) {
                DocumentMetadata.setTitle(doc, xmp, title);
            }
            if (language != null) {
                DocumentMetadata.setLanguage(doc, language);
            }
            if (displayDocTitle != null) {
                DocumentMetadata.setDisplayDocTitle(doc, displayDocTitle);
            }
            if (targetPart != null) {
                xmp.setPdfUaPart(targetPart);
            }
            if (title == null && targetPart != null && xmp.isFresh()) {
                // A new packet must not lose the title the document information already has.
                String infoTitle = doc.getDocumentInformation().getTitle();
                if (infoTitle != null && !infoTitle.isBlank()) {
                    xmp.setTitle(infoTitle.strip());
                }
            }
            // A packet that is written, or one the document already has, names the same language as /Lang.
            boolean writeXmp = title != null || targetPart != null || language != null && !xmp.isFresh();
            if (language != null && writeXmp) {
                xmp.setLanguage(doc.getDocumentCatalog().getLanguage());
            }
            if (writeXmp) {
                xmp.writeTo(doc);
            }
            ed.save();
        }
        r.put("titleUpdated", title != null);
        r.put("languageUpdated", language != null);
        r.put("displayDocTitleUpdated", displayDocTitle != null);
        r.put("pdfUaPartUpdated", targetPart != null);
        return r;
    }
}
