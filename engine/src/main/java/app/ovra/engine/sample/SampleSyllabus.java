package app.ovra.engine.sample;

import app.ovra.engine.structure.StructElements;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Calendar;
import java.util.List;
import java.util.TimeZone;
import org.apache.fontbox.ttf.TTFParser;
import org.apache.fontbox.ttf.TrueTypeFont;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.io.RandomAccessReadBufferedFile;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDDocumentCatalog;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDPageContentStream;
import org.apache.pdfbox.pdmodel.PDResources;
import org.apache.pdfbox.pdmodel.common.PDMetadata;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.apache.pdfbox.pdmodel.documentinterchange.logicalstructure.PDMarkInfo;
import org.apache.pdfbox.pdmodel.documentinterchange.logicalstructure.PDStructureTreeRoot;
import org.apache.pdfbox.pdmodel.font.PDFont;
import org.apache.pdfbox.pdmodel.font.PDType0Font;
import org.apache.pdfbox.pdmodel.font.PDType1Font;
import org.apache.pdfbox.pdmodel.font.Standard14Fonts;
import org.apache.pdfbox.pdmodel.interactive.annotation.PDAnnotationWidget;
import org.apache.pdfbox.pdmodel.interactive.annotation.PDAppearanceDictionary;
import org.apache.pdfbox.pdmodel.interactive.annotation.PDAppearanceStream;
import org.apache.pdfbox.pdmodel.interactive.documentnavigation.destination.PDPageXYZDestination;
import org.apache.pdfbox.pdmodel.interactive.documentnavigation.outline.PDDocumentOutline;
import org.apache.pdfbox.pdmodel.interactive.documentnavigation.outline.PDOutlineItem;
import org.apache.pdfbox.pdmodel.interactive.form.PDAcroForm;
import org.apache.pdfbox.pdmodel.interactive.form.PDTextField;
import org.apache.xmpbox.XMPMetadata;
import org.apache.xmpbox.schema.AdobePDFSchema;
import org.apache.xmpbox.schema.XMPBasicSchema;
import org.apache.xmpbox.xml.XmpSerializer;

/**
 * The sample syllabus: a small tagged document with one deliberate accessibility fault for each editor of the
 * application, so that every panel has something to show and fix.
 *
 * <ul>
 *   <li>no title (XMP dc:title), no document language, no DisplayDocTitle, no PDF/UA identification: Auto-Fix
 *       and the metadata editor;</li>
 *   <li>an H1 followed directly by an H3: the reading-order editor;</li>
 *   <li>a figure without alternative text: the alt-text drawer;</li>
 *   <li>a data table whose header cells have no scope: the tables editor;</li>
 *   <li>a text field without tooltip, on a page without a tab order: the forms panel and Auto-Fix;</li>
 *   <li>a running header drawn outside any marked content: the untagged-content quick fix.</li>
 * </ul>
 * Everything else is well formed: fonts are embedded TrueType with Unicode maps, the parent tree, the pages'
 * /StructParents, the MCIDs and every element's /K and /P agree, page numbers are pagination artifacts, and
 * bookmarks lead to the headings.
 */
public final class SampleSyllabus {
    /** Fonts looked for, regular then bold; Debian's fonts-dejavu-core first, fonts-liberation second. */
    private static final String[][] FONT_CANDIDATES = {
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
        {"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
            "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"},
        {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
            "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"},
    };

    static final String RUNNING_HEADER = "Riverside Community College  |  Fall 2026 Course Syllabus";
    private static final float MARGIN = 72;
    private static final PDRectangle SIZE = PDRectangle.LETTER;

    private final PDDocument doc;
    private final PDFont regular;
    private final PDFont bold;
    private final COSDictionary documentElement;
    private final List<COSArray> parentTree = new ArrayList<>();
    private final List<PDPage> pages = new ArrayList<>();
    /** Each heading in document order, with where it sits, for the bookmarks. */
    private final List<Bookmark> bookmarks = new ArrayList<>();
    /** Set on the last page: the text field's widget and the Form element that tags it. */
    private PDAnnotationWidget widget;
    private COSDictionary formElement;

    private record Bookmark(String title, PDPage page, float top) {}

    private SampleSyllabus(PDDocument doc) throws IOException {
        this.doc = doc;
        PDFont[] fonts = loadFonts(doc);
        regular = fonts[0];
        bold = fonts[1];
        PDStructureTreeRoot root = new PDStructureTreeRoot();
        doc.getDocumentCatalog().setStructureTreeRoot(root);
        documentElement = StructElements.append("Document", root.getCOSObject(), null);
        root.getCOSObject().setItem(COSName.K, documentElement);
    }

    /** Writes the sample to {@code out}, replacing an existing file only once the new one is complete. */
    public static void write(Path out) throws IOException {
        Path target = out.toAbsolutePath();
        Path dir = target.getParent();
        Path tmp = Files.createTempFile(dir, ".sample-", ".pdf.tmp");
        try {
            try (PDDocument doc = new PDDocument()) {
                new SampleSyllabus(doc).build();
                doc.save(tmp.toFile());
            }
            try {
                Files.move(tmp, target, java.nio.file.StandardCopyOption.REPLACE_EXISTING,
                        java.nio.file.StandardCopyOption.ATOMIC_MOVE);
            } catch (java.nio.file.AtomicMoveNotSupportedException e) {
                Files.move(tmp, target, java.nio.file.StandardCopyOption.REPLACE_EXISTING);
            }
        } finally {
            Files.deleteIfExists(tmp);
        }
    }

    /** The first complete font pair found on this machine; null when none is installed. */
    static String[] findFontFiles() {
        for (String[] pair : FONT_CANDIDATES) {
            if (Files.isReadable(Paths.get(pair[0])) && Files.isReadable(Paths.get(pair[1]))) {
                return pair;
            }
        }
        return null;
    }

    private static PDFont[] loadFonts(PDDocument doc) throws IOException {
        String[] files = findFontFiles();
        if (files == null) {
            // Still a usable sample, but its fonts are not embedded and fail the font rules as well.
            return new PDFont[] {new PDType1Font(Standard14Fonts.FontName.HELVETICA),
                new PDType1Font(Standard14Fonts.FontName.HELVETICA_BOLD)};
        }
        return new PDFont[] {embed(doc, files[0]), embed(doc, files[1])};
    }

    /**
     * Embeds a subset of the font without glyph substitution: ligatures such as "fi" would otherwise be
     * written as single glyphs that text extraction and search read back as U+FB01.
     */
    private static PDFont embed(PDDocument doc, String file) throws IOException {
        TrueTypeFont ttf = new TTFParser().parse(new RandomAccessReadBufferedFile(file));
        ttf.setEnableGsub(false);
        return PDType0Font.load(doc, ttf, true);
    }

    private void build() throws IOException {
        PDDocumentCatalog catalog = doc.getDocumentCatalog();
        PDMarkInfo markInfo = new PDMarkInfo();
        markInfo.setMarked(true);
        catalog.setMarkInfo(markInfo);
        doc.getDocumentInformation().setCreator("Ovra sample generator");
        doc.getDocumentInformation().setProducer("Ovra");
        catalog.setMetadata(metadataWithoutTitle());

        pageOne();
        pageTwo();
        pageThree();
        outline();

        COSArray nums = new COSArray();
        for (int i = 0; i < parentTree.size(); i++) {
            nums.add(COSInteger.get(i));
            nums.add(parentTree.get(i));
        }
        COSDictionary root = catalog.getStructureTreeRoot().getCOSObject();
        int widgetKey = parentTree.size();
        nums.add(COSInteger.get(widgetKey));
        nums.add(formElement);
        COSDictionary tree = new COSDictionary();
        tree.setItem(COSName.NUMS, nums);
        root.setItem(COSName.PARENT_TREE, tree);
        root.setInt(COSName.PARENT_TREE_NEXT_KEY, widgetKey + 1);
        widget.getCOSObject().setInt(COSName.STRUCT_PARENT, widgetKey);
    }

    /** Bookmarks to the headings: the title's entry, opened, holds the sections' entries. */
    private void outline() {
        PDDocumentOutline outline = new PDDocumentOutline();
        PDOutlineItem title = null;
        for (Bookmark b : bookmarks) {
            PDPageXYZDestination dest = new PDPageXYZDestination();
            dest.setPage(b.page());
            dest.setLeft((int) MARGIN);
            dest.setTop(Math.round(b.top()));
            PDOutlineItem item = new PDOutlineItem();
            item.setTitle(b.title());
            item.setDestination(dest);
            if (title == null) {
                title = item;
                outline.addLast(item);
            } else {
                title.addLast(item);
            }
        }
        if (title != null) {
            title.openNode();
        }
        outline.openNode();
        doc.getDocumentCatalog().setDocumentOutline(outline);
    }

    /** XMP with producer details but, on purpose, no dc:title and no PDF/UA identification. */
    private PDMetadata metadataWithoutTitle() throws IOException {
        XMPMetadata xmp = XMPMetadata.createXMPMetadata();
        XMPBasicSchema basic = xmp.createAndAddXMPBasicSchema();
        basic.setCreatorTool("Ovra sample generator");
        Calendar created = Calendar.getInstance(TimeZone.getTimeZone("UTC"));
        created.clear();
        created.set(2026, Calendar.AUGUST, 1, 9, 0, 0);
        basic.setCreateDate(created);
        AdobePDFSchema pdf = xmp.createAndAddAdobePDFSchema();
        pdf.setProducer("Ovra");
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        try {
            new XmpSerializer().serialize(xmp, bytes, true);
        } catch (javax.xml.transform.TransformerException e) {
            throw new IOException("Failed to write the sample's metadata: " + e.getMessage(), e);
        }
        PDMetadata metadata = new PDMetadata(doc);
        metadata.importXMPMetadata(bytes.toByteArray());
        return metadata;
    }

    // ------------------------------------------------------------------------------------------- pages

    private void pageOne() throws IOException {
        PDPage page = newPage();
        try (PDPageContentStream cs = new PDPageContentStream(doc, page)) {
            runningHeader(cs);
            float y = SIZE.getHeight() - 120;
            y = heading(cs, page, "H1", "Introduction to Environmental Science", 20, y);
            y = paragraph(cs, page, y, 11,
                    "Course: ENVS 101, four credits (three lecture hours and one lab hour per week)",
                    "Instructor: Dr. Maya Alvarez, Science Hall 310, malvarez@riverside.example.edu",
                    "Meetings: Tuesdays and Thursdays, 10:00 to 11:15, Science Hall 204",
                    "Office hours: Wednesdays 13:00 to 15:00, or by appointment",
                    "Textbook: Living in the Environment, 20th edition (library reserve copies available)");
            // The skipped level (no H2) is intentional.
            y = heading(cs, page, "H3", "Course Description", 14, y - 10);
            y = paragraph(cs, page, y, 11,
                    "This course introduces the science of ecosystems, climate, water and energy.",
                    "Students examine local case studies and complete weekly field and laboratory work.",
                    "No prior science background is required.");
            y = figure(cs, page, y - 10);
            paragraph(cs, page, y - 18, 10, "Figure 1. Expected weekly hours by activity.");
            footer(cs, 1);
        }
    }

    private void pageTwo() throws IOException {
        PDPage page = newPage();
        try (PDPageContentStream cs = new PDPageContentStream(doc, page)) {
            runningHeader(cs);
            float y = SIZE.getHeight() - 120;
            y = heading(cs, page, "H2", "Grading", 16, y);
            y = paragraph(cs, page, y, 11, "Final grades are computed from the following components.");
            y = table(cs, page, y - 8, new String[][] {
                {"Component", "Weight", "Due"},
                {"Lab reports", "30%", "Weekly"},
                {"Midterm exam", "25%", "October 15"},
                {"Final project", "30%", "December 10"},
                {"Participation", "15%", "Ongoing"},
            });
            paragraph(cs, page, y - 28, 11,
                    "Late work loses five percent per day unless an extension was agreed in advance.");
            footer(cs, 2);
        }
    }

    private void pageThree() throws IOException {
        PDPage page = newPage();
        float fieldY;
        try (PDPageContentStream cs = new PDPageContentStream(doc, page)) {
            runningHeader(cs);
            float y = SIZE.getHeight() - 120;
            y = heading(cs, page, "H2", "Student Information", 16, y);
            y = paragraph(cs, page, y, 11, "Enter your student ID in the box below and return this page to the instructor.");
            fieldY = y - 30;
            footer(cs, 3);
        }
        formField(page, fieldY);
    }

    private PDPage newPage() {
        PDPage page = new PDPage(SIZE);
        doc.addPage(page);
        page.getCOSObject().setInt(COSName.STRUCT_PARENTS, pages.size());
        pages.add(page);
        parentTree.add(new COSArray());
        return page;
    }

    /** The running header, drawn outside any marked content: the deliberate untagged-content fault. */
    private void runningHeader(PDPageContentStream cs) throws IOException {
        cs.beginText();
        cs.setFont(regular, 9);
        cs.newLineAtOffset(MARGIN, SIZE.getHeight() - 40);
        cs.showText(RUNNING_HEADER);
        cs.endText();
    }

    /** The page number, properly marked as a pagination artifact, drawn last like a real footer. */
    private void footer(PDPageContentStream cs, int pageNumber) throws IOException {
        cs.beginMarkedContent(COSName.ARTIFACT);
        cs.beginText();
        cs.setFont(regular, 9);
        cs.newLineAtOffset(SIZE.getWidth() / 2 - 20, 40);
        cs.showText("Page " + pageNumber + " of 3");
        cs.endText();
        cs.endMarkedContent();
    }

    private float heading(PDPageContentStream cs, PDPage page, String tag, String text, float size, float y)
            throws IOException {
        COSDictionary h = StructElements.append(tag, documentElement, page);
        bookmarks.add(new Bookmark(text, page, y + size));
        line(cs, page, h, bold, size, MARGIN, y, text);
        return y - size * 1.8f;
    }

    private float paragraph(PDPageContentStream cs, PDPage page, float y, float size, String... lines)
            throws IOException {
        COSDictionary p = StructElements.append("P", documentElement, page);
        for (String l : lines) {
            line(cs, page, p, regular, size, MARGIN, y, l);
            y -= size * 1.5f;
        }
        return y - size * 0.5f;
    }

    private void line(PDPageContentStream cs, PDPage page, COSDictionary elem, PDFont font, float size, float x,
            float y, String text) throws IOException {
        cs.beginMarkedContent(COSName.getPDFName(elem.getNameAsString(COSName.S)), mcid(page, elem));
        cs.beginText();
        cs.setFont(font, size);
        cs.newLineAtOffset(x, y);
        cs.showText(text);
        cs.endText();
        cs.endMarkedContent();
    }

    /** A small bar chart drawn with paths, tagged as a Figure without alternative text. */
    private float figure(PDPageContentStream cs, PDPage page, float top) throws IOException {
        float height = 110;
        float bottom = top - height;
        COSDictionary fig = StructElements.append("Figure", documentElement, page);
        cs.beginMarkedContent(COSName.getPDFName("Figure"), mcid(page, fig));
        cs.setStrokingColor(0.3f, 0.3f, 0.3f);
        cs.setLineWidth(1);
        cs.addRect(MARGIN, bottom, 300, height);
        cs.stroke();
        float[] hours = {3, 4, 2.5f, 1.5f};
        float[][] colours = {{0.16f, 0.45f, 0.70f}, {0.20f, 0.60f, 0.35f}, {0.85f, 0.55f, 0.15f}, {0.60f, 0.30f, 0.65f}};
        for (int i = 0; i < hours.length; i++) {
            cs.setNonStrokingColor(colours[i][0], colours[i][1], colours[i][2]);
            cs.addRect(MARGIN + 25 + i * 70, bottom + 10, 40, hours[i] * 22);
            cs.fill();
        }
        cs.endMarkedContent();
        cs.setNonStrokingColor(0f, 0f, 0f);
        return bottom;
    }

    /** A data table whose first row holds TH cells without a Scope attribute. */
    private float table(PDPageContentStream cs, PDPage page, float top, String[][] rows) throws IOException {
        float rowHeight = 22;
        float[] colWidth = {180, 90, 150};
        float width = colWidth[0] + colWidth[1] + colWidth[2];
        COSDictionary table = StructElements.append("Table", documentElement, page);

        cs.beginMarkedContent(COSName.ARTIFACT);
        cs.setStrokingColor(0.5f, 0.5f, 0.5f);
        cs.setLineWidth(0.75f);
        for (int r = 0; r <= rows.length; r++) {
            cs.moveTo(MARGIN, top - r * rowHeight);
            cs.lineTo(MARGIN + width, top - r * rowHeight);
        }
        float x = MARGIN;
        for (int c = 0; c <= colWidth.length; c++) {
            cs.moveTo(x, top);
            cs.lineTo(x, top - rows.length * rowHeight);
            if (c < colWidth.length) {
                x += colWidth[c];
            }
        }
        cs.stroke();
        cs.endMarkedContent();

        for (int r = 0; r < rows.length; r++) {
            COSDictionary tr = StructElements.append("TR", table, page);
            float cx = MARGIN;
            for (int c = 0; c < rows[r].length; c++) {
                boolean header = r == 0;
                COSDictionary cell = StructElements.append(header ? "TH" : "TD", tr, page);
                line(cs, page, cell, header ? bold : regular, 10.5f, cx + 6, top - (r + 1) * rowHeight + 7, rows[r][c]);
                cx += colWidth[c];
            }
        }
        return top - rows.length * rowHeight;
    }

    /** A text field with a visible box but no tooltip (/TU), tagged in a Form element. */
    private void formField(PDPage page, float y) throws IOException {
        PDAcroForm form = new PDAcroForm(doc);
        doc.getDocumentCatalog().setAcroForm(form);
        PDResources dr = new PDResources();
        COSName helv = dr.add(new PDType1Font(Standard14Fonts.FontName.HELVETICA));
        form.setDefaultResources(dr);
        form.setDefaultAppearance("/" + helv.getName() + " 11 Tf 0 g");

        PDTextField field = new PDTextField(form);
        field.setPartialName("studentId");
        form.getFields().add(field);

        widget = field.getWidgets().get(0);
        PDRectangle rect = new PDRectangle(MARGIN, y, 220, 22);
        widget.setRectangle(rect);
        widget.setPage(page);
        widget.setPrinted(true);

        // An explicit appearance (an empty framed box), so viewers need not generate one.
        PDAppearanceStream appearance = new PDAppearanceStream(doc);
        appearance.setBBox(new PDRectangle(rect.getWidth(), rect.getHeight()));
        appearance.setResources(new PDResources());
        try (PDPageContentStream cs = new PDPageContentStream(doc, appearance)) {
            cs.setStrokingColor(0.2f, 0.2f, 0.2f);
            cs.setLineWidth(1);
            cs.addRect(0.5f, 0.5f, rect.getWidth() - 1, rect.getHeight() - 1);
            cs.stroke();
        }
        PDAppearanceDictionary ap = new PDAppearanceDictionary();
        ap.setNormalAppearance(appearance);
        widget.setAppearance(ap);
        page.getAnnotations().add(widget);

        formElement = StructElements.append("Form", documentElement, page);
        COSDictionary objr = new COSDictionary();
        objr.setItem(COSName.TYPE, COSName.getPDFName("OBJR"));
        objr.setItem(COSName.OBJ, widget.getCOSObject());
        objr.setItem(COSName.PG, page.getCOSObject());
        ((COSArray) formElement.getDictionaryObject(COSName.K)).add(objr);
    }

    // ------------------------------------------------------------------------------------------- structure

    /** The next MCID of the page, recorded in the element's /K and in the page's parent-tree array. */
    private int mcid(PDPage page, COSDictionary elem) {
        int index = pages.indexOf(page);
        COSArray parents = parentTree.get(index);
        int id = parents.size();
        parents.add(elem);
        ((COSArray) elem.getDictionaryObject(COSName.K)).add(COSInteger.get(id));
        return id;
    }
}
