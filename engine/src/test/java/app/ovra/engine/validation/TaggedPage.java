package app.ovra.engine.validation;

import app.ovra.engine.structure.StructElements;
import java.io.IOException;
import java.nio.file.Path;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDPageContentStream;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.apache.pdfbox.pdmodel.documentinterchange.logicalstructure.PDStructureTreeRoot;
import org.apache.pdfbox.pdmodel.font.PDFont;
import org.apache.pdfbox.pdmodel.font.PDType1Font;
import org.apache.pdfbox.pdmodel.font.Standard14Fonts;
import org.apache.pdfbox.pdmodel.interactive.action.PDActionURI;
import org.apache.pdfbox.pdmodel.interactive.annotation.PDAnnotationLink;
import org.apache.pdfbox.pdmodel.interactive.annotation.PDBorderStyleDictionary;

/**
 * A one-page tagged document written from the top of the page down: each call tags what it draws under a
 * {@code Document} element, with marked-content ids, a parent tree and (for links) object references.
 */
final class TaggedPage implements AutoCloseable {
    private static final PDFont HELVETICA = new PDType1Font(Standard14Fonts.FontName.HELVETICA);

    final PDDocument doc = new PDDocument();
    final PDPage page = new PDPage(PDRectangle.LETTER);
    final COSDictionary document;
    private final PDPageContentStream cs;
    private final COSArray pageOwners = new COSArray();
    private final COSArray nums = new COSArray();
    private int nextStructParent = 1;
    private float y = 720;

    TaggedPage() throws IOException {
        doc.addPage(page);
        doc.getDocumentCatalog().setLanguage("en-GB");
        PDStructureTreeRoot root = new PDStructureTreeRoot();
        doc.getDocumentCatalog().setStructureTreeRoot(root);
        document = StructElements.append("Document", root.getCOSObject(), page);
        cs = new PDPageContentStream(doc, page);
        nums.add(COSInteger.ZERO);
        nums.add(pageOwners);
        page.getCOSObject().setInt(COSName.STRUCT_PARENTS, 0);
        COSDictionary parentTree = new COSDictionary();
        parentTree.setItem(COSName.NUMS, nums);
        root.getCOSObject().setItem(COSName.PARENT_TREE, parentTree);
    }

    /** An element of {@code type} under {@code parent} showing one line of text in {@code gray} (0 black, 1 white). */
    COSDictionary text(COSDictionary parent, String type, String text, float size, float gray) throws IOException {
        COSDictionary e = StructElements.append(type, parent, page);
        showText(e, text, size, gray);
        return e;
    }

    /** One more line of text, tagged as content of {@code owner}. */
    void showText(COSDictionary owner, String text, float size, float gray) throws IOException {
        y -= Math.max(size, 12) * 1.6f;
        int mcid = beginContent(owner);
        cs.beginText();
        cs.setFont(HELVETICA, size);
        cs.setNonStrokingColor(gray, gray, gray);
        cs.newLineAtOffset(72, y);
        cs.showText(text);
        cs.endText();
        endContent();
        StructElements.kids(owner).add(COSInteger.get(mcid));
    }

    /** An element of {@code type} under {@code parent} with no content. */
    COSDictionary empty(COSDictionary parent, String type) {
        return StructElements.append(type, parent, page);
    }

    /** A Figure with alternate text over a filled rectangle; {@code bbox} adds its Layout bounding box. */
    COSDictionary figure(COSDictionary parent, boolean bbox) throws IOException {
        y -= 110;
        COSDictionary e = StructElements.append("Figure", parent, page);
        e.setString(COSName.ALT, "A grey square");
        int mcid = beginContent(e);
        cs.setNonStrokingColor(0.3f, 0.3f, 0.3f);
        cs.addRect(72, y, 100, 100);
        cs.fill();
        endContent();
        StructElements.kids(e).add(COSInteger.get(mcid));
        if (bbox) {
            COSDictionary layout = new COSDictionary();
            layout.setName(COSName.O, "Layout");
            COSArray box = new COSArray();
            for (float f : new float[] {72, y, 172, y + 100}) {
                box.add(new org.apache.pdfbox.cos.COSFloat(f));
            }
            layout.setItem(COSName.BBOX, box);
            e.setItem(COSName.A, layout);
        }
        return e;
    }

    /**
     * A Link element showing {@code text}, over a URI link annotation (with {@code contents} when not null)
     * that it references.
     */
    COSDictionary link(COSDictionary parent, String text, String contents) throws IOException {
        COSDictionary e = StructElements.append("Link", parent, page);
        showText(e, text, 12, 0);
        PDAnnotationLink annot = new PDAnnotationLink();
        annot.setRectangle(new PDRectangle(70, y - 4, 300, 18));
        PDBorderStyleDictionary border = new PDBorderStyleDictionary();
        border.setWidth(0);
        annot.setBorderStyle(border);
        PDActionURI uri = new PDActionURI();
        uri.setURI("https://example.com/");
        annot.setAction(uri);
        if (contents != null) {
            annot.setContents(contents);
        }
        annot.setPage(page);
        page.getAnnotations().add(annot);
        int key = nextStructParent++;
        annot.setStructParent(key);
        COSDictionary objr = new COSDictionary();
        objr.setItem(COSName.TYPE, COSName.getPDFName("OBJR"));
        objr.setItem(COSName.OBJ, annot.getCOSObject());
        objr.setItem(COSName.PG, page.getCOSObject());
        StructElements.kids(e).add(objr);
        nums.add(COSInteger.get(key));
        nums.add(e);
        page.getCOSObject().setName(COSName.getPDFName("Tabs"), "S");
        return e;
    }

    private int beginContent(COSDictionary owner) throws IOException {
        int mcid = pageOwners.size();
        pageOwners.add(owner);
        cs.beginMarkedContent(owner.getCOSName(COSName.S), mcid);
        return mcid;
    }

    private void endContent() throws IOException {
        cs.endMarkedContent();
    }

    Path save(Path file) throws IOException {
        cs.close();
        doc.getDocumentCatalog().getCOSObject().setItem(COSName.MARK_INFO, markInfo());
        doc.save(file.toFile());
        return file;
    }

    private static COSDictionary markInfo() {
        COSDictionary d = new COSDictionary();
        d.setBoolean(COSName.getPDFName("Marked"), true);
        return d;
    }

    @Override
    public void close() throws IOException {
        doc.close();
    }
}
