package app.ovra.engine.autofix;

import app.ovra.engine.pdf.XmpPacket;
import java.io.IOException;
import java.util.ArrayList;
import java.util.List;
import org.apache.pdfbox.pdmodel.PDDocument;

/** What the repairs of one Auto-Fix run share: the document, the options and the XMP packet being edited. */
final class RepairContext {
    final PDDocument doc;
    /** The PDF/UA part to claim: "1" or "2". */
    final String pdfUaPart;
    /** The document language to set when it is missing (a BCP 47 tag); null to take it from the text. */
    final String language;
    /** The original file name, used as a last-resort title; may be null. */
    final String sourceFileName;
    final List<String> warnings = new ArrayList<>();
    private XmpPacket xmp;
    private boolean xmpDirty;

    RepairContext(PDDocument doc, String pdfUaPart, String language, String sourceFileName) {
        this.doc = doc;
        this.pdfUaPart = pdfUaPart;
        this.language = language;
        this.sourceFileName = sourceFileName;
    }

    /** The packet to edit; marks it for writing back. */
    XmpPacket xmp() {
        if (xmp == null) {
            xmp = XmpPacket.of(doc);
        }
        xmpDirty = true;
        return xmp;
    }

    /** The packet for reading only. */
    XmpPacket xmpForReading() {
        if (xmp == null) {
            xmp = XmpPacket.of(doc);
        }
        return xmp;
    }

    void writeXmp() throws IOException {
        if (xmpDirty) {
            xmp.writeTo(doc);
        }
    }
}
