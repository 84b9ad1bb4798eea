package app.ovra.engine.analysis;

import app.ovra.engine.pdf.XmpPacket;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Locale;
import org.apache.pdfbox.cos.COSBoolean;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSString;
import org.apache.pdfbox.pdmodel.PDDocument;

/**
 * Document-level facts: size, version, title, language and the flags readers look at.
 *
 * @param pageCount pages the page tree declares
 * @param pdfVersion the version as "1.7"
 * @param fileSizeBytes the file's size, 0 when it cannot be read
 * @param title the document information title, else the XMP dc:title; null when neither has one
 * @param language the catalog's /Lang, or null
 * @param displayDocTitle /ViewerPreferences /DisplayDocTitle
 * @param marked /MarkInfo /Marked
 * @param pdfUaPart the XMP pdfuaid:part, or null
 */
record DocumentFacts(int pageCount, String pdfVersion, long fileSizeBytes, String title, String language,
        boolean displayDocTitle, boolean marked, String pdfUaPart) {

    static DocumentFacts read(PDDocument doc, Path path) {
        COSDictionary catalog = doc.getDocumentCatalog().getCOSObject();
        long size;
        try {
            size = Files.size(path);
        } catch (IOException e) {
            size = 0;
        }
        XmpPacket xmp = XmpPacket.read(doc);
        String title = doc.getDocumentInformation().getTitle();
        if (title == null || title.isBlank()) {
            title = xmp == null ? null : xmp.title();
            title = title == null || title.isBlank() ? null : title.strip();
        }
        String lang = catalog.getDictionaryObject(COSName.LANG) instanceof COSString s ? s.getString() : null;
        COSDictionary viewerPrefs = catalog.getCOSDictionary(COSName.VIEWER_PREFERENCES);
        boolean displayDocTitle = viewerPrefs != null
                && viewerPrefs.getDictionaryObject(COSName.getPDFName("DisplayDocTitle")) instanceof COSBoolean b
                && b.getValue();
        COSDictionary markInfo = catalog.getCOSDictionary(COSName.MARK_INFO);
        boolean marked = markInfo != null
                && markInfo.getDictionaryObject(COSName.getPDFName("Marked")) instanceof COSBoolean m && m.getValue();
        return new DocumentFacts(doc.getNumberOfPages(), String.format(Locale.ROOT, "%.1f", doc.getVersion()), size,
                title, lang, displayDocTitle, marked, xmp == null ? null : xmp.pdfUaPart());
    }
}
