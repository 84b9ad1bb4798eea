package app.ovra.engine.analysis;

import app.ovra.engine.structure.StructElements;
import java.awt.image.BufferedImage;
import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDResources;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.apache.pdfbox.pdmodel.common.PDStream;
import org.apache.pdfbox.pdmodel.documentinterchange.logicalstructure.PDMarkInfo;
import org.apache.pdfbox.pdmodel.documentinterchange.logicalstructure.PDStructureTreeRoot;
import org.apache.pdfbox.pdmodel.font.PDType1Font;
import org.apache.pdfbox.pdmodel.font.Standard14Fonts;
import org.apache.pdfbox.pdmodel.graphics.image.LosslessFactory;
import org.apache.pdfbox.pdmodel.graphics.image.PDImageXObject;

/** Builds small PDFs for tests: pages from raw content text and structure trees from plain COS objects. */
public final class Fixtures implements AutoCloseable {
    public final PDDocument doc = new PDDocument();
    private PDStructureTreeRoot root;

    /** A US Letter page with the given content; /F1 is Helvetica, /F2 Helvetica-Bold, /F3 Helvetica-BoldOblique, /Im1 a small grey image. */
    public PDPage page(String content) throws IOException {
        return page(PDRectangle.LETTER, null, 0, content);
    }

    /** A page with a MediaBox, an optional CropBox, /Rotate and content. */
    public PDPage page(PDRectangle media, PDRectangle crop, int rotate, String content) throws IOException {
        PDPage page = new PDPage(media);
        if (crop != null) {
            page.setCropBox(crop);
        }
        if (rotate != 0) {
            page.setRotation(rotate);
        }
        PDResources res = new PDResources();
        res.put(COSName.getPDFName("F1"), new PDType1Font(Standard14Fonts.FontName.HELVETICA));
        res.put(COSName.getPDFName("F2"), new PDType1Font(Standard14Fonts.FontName.HELVETICA_BOLD));
        res.put(COSName.getPDFName("F3"), new PDType1Font(Standard14Fonts.FontName.HELVETICA_BOLD_OBLIQUE));
        BufferedImage img = new BufferedImage(8, 6, BufferedImage.TYPE_INT_RGB);
        PDImageXObject x = LosslessFactory.createFromImage(doc, img);
        res.put(COSName.getPDFName("Im1"), x);
        page.setResources(res);
        PDStream s = new PDStream(doc, new ByteArrayInputStream(content.getBytes(StandardCharsets.ISO_8859_1)));
        page.setContents(s);
        doc.addPage(page);
        return page;
    }

    /** The structure tree root's dictionary, created (with /MarkInfo /Marked true) on first use. */
    public COSDictionary root() {
        if (root == null) {
            root = new PDStructureTreeRoot();
            root.getCOSObject().setItem(COSName.K, new COSArray());
            doc.getDocumentCatalog().setStructureTreeRoot(root);
            PDMarkInfo mi = new PDMarkInfo();
            mi.setMarked(true);
            doc.getDocumentCatalog().setMarkInfo(mi);
        }
        return root.getCOSObject();
    }

    /** A structure element of {@code type} appended to {@code parent}'s /K, with MCID kids on {@code page}. */
    public COSDictionary elem(String type, COSDictionary parent, PDPage page, int... mcids) {
        COSDictionary e = StructElements.append(type, parent, page);
        COSArray k = e.getCOSArray(COSName.K);
        for (int m : mcids) {
            k.add(COSInteger.get(m));
        }
        return e;
    }

    /** The /K array of an element or of the root (made an array when needed). */
    public static COSArray kids(COSDictionary parent) {
        return StructElements.kids(parent);
    }

    /** An attribute dictionary (owner {@code owner}) on an element. */
    public static COSDictionary attr(COSDictionary elem, String owner) {
        COSDictionary a = new COSDictionary();
        a.setItem(COSName.O, COSName.getPDFName(owner));
        elem.setItem(COSName.A, a);
        return a;
    }

    /** An array of numbers. */
    public static COSArray nums(float... v) {
        COSArray a = new COSArray();
        for (float f : v) {
            a.add(new org.apache.pdfbox.cos.COSFloat(f));
        }
        return a;
    }

    /** An array of objects. */
    public static COSArray arr(COSBase... v) {
        COSArray a = new COSArray();
        for (COSBase b : v) {
            a.add(b);
        }
        return a;
    }

    public Path save(Path dir, String name) throws IOException {
        Path p = dir.resolve(name);
        doc.save(p.toFile());
        return p;
    }

    @Override
    public void close() throws IOException {
        doc.close();
    }
}
