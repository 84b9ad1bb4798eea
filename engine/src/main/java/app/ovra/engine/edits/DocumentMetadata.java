package app.ovra.engine.edits;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.LanguageTag;
import app.ovra.engine.pdf.XmpPacket;
import java.io.IOException;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.interactive.viewerpreferences.PDViewerPreferences;

/**
 * The document-level entries a reader announces a document by: its title, its language and whether the title is
 * shown. The metadata editor, the automatic repairs and the taggers all set them here.
 */
public final class DocumentMetadata {

    private DocumentMetadata() {}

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
