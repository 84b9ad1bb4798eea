package app.ovra.engine.validation;

import app.ovra.engine.pdf.PdfFiles;
import java.io.File;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;

/** File attachment annotations, whose file specifications the embedded-file rule checks without naming them. */
final class AttachmentSpecs {
    private AttachmentSpecs() {}

    /**
     * Whether a file attachment annotation's file specification embeds a file without non-empty F and UF
     * entries (the embedded-file rule's test, applied to the annotations' files).
     */
    static boolean lackFileNames(File pdf) {
        try (PDDocument doc = PdfFiles.open(pdf.toPath())) {
            for (PDPage page : doc.getPages()) {
                COSArray annots = page.getCOSObject().getCOSArray(COSName.ANNOTS);
                if (annots == null) {
                    continue;
                }
                for (COSBase a : annots) {
                    COSBase d = a instanceof COSObject o ? o.getObject() : a;
                    if (!(d instanceof COSDictionary annot)
                            || !"FileAttachment".equals(annot.getNameAsString(COSName.SUBTYPE))) {
                        continue;
                    }
                    COSDictionary fs = annot.getCOSDictionary(COSName.FS);
                    if (fs != null && fs.containsKey(COSName.EF)
                            && (isBlank(fs.getString(COSName.F)) || isBlank(fs.getString(COSName.UF)))) {
                        return true;
                    }
                }
            }
        } catch (Exception | StackOverflowError e) {
            // A file PDFBox cannot read keeps the rule table's code.
        }
        return false;
    }

    private static boolean isBlank(String s) {
        return s == null || s.isEmpty();
    }
}
