package app.ovra.engine.edits;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.base.LanguageTag;
import app.ovra.engine.base.MethodHandler;
import app.ovra.engine.pdf.XmpPacket;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.IOException;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.interactive.viewerpreferences.PDViewerPreferences;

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
                setTitle(doc, xmp, title);
            }
            if (language != null) {
                setLanguage(doc, language);
            }
            if (displayDocTitle != null) {
                setDisplayDocTitle(doc, displayDocTitle);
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

    /** Sets the title in the document information dictionary and in the XMP packet (not yet written). */
    public static void setTitle(PDDocument doc, XmpPacket xmp, String title) {
        doc.getDocumentInformation().setTitle(title);
        xmp.setTitle(title);
    }

    public static void setLanguage(PDDocument doc, String language) throws EngineException {
        String lang = language.trim();
        if (!LanguageTag.isWellFormed(lang)) {
            throw new EngineException("Invalid language tag \"" + language + "\" (expected a BCP 47 tag such as en-US)");
        }
        doc.getDocumentCatalog().setLanguage(lang);
    }

    public static void setDisplayDocTitle(PDDocument doc, boolean value) throws IOException {
        PDViewerPreferences prefs = doc.getDocumentCatalog().getViewerPreferences();
        if (prefs == null) {
            prefs = new PDViewerPreferences(new org.apache.pdfbox.cos.COSDictionary());
            doc.getDocumentCatalog().setViewerPreferences(prefs);
        }
        prefs.setDisplayDocTitle(value);
    }
}
