package app.ovra.engine.edits;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.common.PDStream;

/** Reading and replacing the decoded content of a page or a form XObject. */
public final class PageContent {
    private PageContent() {}

    /**
     * The page's content streams decoded and joined. Stream boundaries are token boundaries, so a
     * line feed between them changes nothing for a reader and keeps every token intact.
     */
    public static byte[] read(PDPage page) throws IOException {
        COSBase contents = page.getCOSObject().getDictionaryObject(COSName.CONTENTS);
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        if (contents instanceof COSStream s) {
            append(out, s);
        } else if (contents instanceof COSArray arr) {
            boolean first = true;
            for (int i = 0; i < arr.size(); i++) {
                if (arr.getObject(i) instanceof COSStream s) {
                    if (!first) {
                        out.write('\n');
                    }
                    append(out, s);
                    first = false;
                }
            }
        }
        return out.toByteArray();
    }

    private static void append(ByteArrayOutputStream out, COSStream s) throws IOException {
        try (InputStream in = s.createInputStream()) {
            in.transferTo(out);
        }
    }

    /** Gives the page one new Flate-compressed content stream (shared streams are left alone). */
    public static void write(PDDocument doc, PDPage page, byte[] content) throws IOException {
        PDStream stream = new PDStream(doc);
        try (OutputStream os = stream.createOutputStream(COSName.FLATE_DECODE)) {
            os.write(content);
        }
        page.getCOSObject().setItem(COSName.CONTENTS, stream.getCOSObject());
    }

    public static byte[] read(COSStream form) throws IOException {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        append(out, form);
        return out.toByteArray();
    }

    /** Replaces a form XObject's data in place, keeping its dictionary (BBox, Resources, …). */
    public static void write(COSStream form, byte[] content) throws IOException {
        form.removeItem(COSName.DECODE_PARMS);
        try (OutputStream os = form.createOutputStream(COSName.FLATE_DECODE)) {
            os.write(content);
        }
    }
}
