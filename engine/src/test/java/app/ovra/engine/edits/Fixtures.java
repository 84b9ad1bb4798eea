package app.ovra.engine.edits;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.structure.StructNode;
import app.ovra.engine.structure.StructTree;
import org.apache.pdfbox.cos.COSBase;

import app.ovra.engine.base.Json;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.List;
import org.apache.pdfbox.Loader;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.apache.pdfbox.rendering.PDFRenderer;

/** Small tagged PDFs built with PDFBox for the edit tests, and helpers to run and check edits. */
public final class Fixtures {
    private Fixtures() {}

    /**
     * One page: P (MCID 0), H1 (1), Figure (2), a 2×2 Table (TH 3, TH 4 / TD 5, TD 6) under a
     * Document element, then two untagged runs (a footer text and, after an artifact, a line).
     * Numbers are written in unusual forms (".50", "+72") so byte-faithfulness is visible.
     */
    static final String PAGE1 = """
            /P <</MCID 0>> BDC BT /F1 12 Tf +72 700 Td (Hello \\(world\\)) Tj ET EMC
            /H1 <</MCID 1>> BDC BT /F1 18 Tf 72 650.0 Td (Title) Tj ET EMC
            /Figure <</MCID 2>> BDC .50 0 0 rg 100 500 50 50 re f EMC
            /TH <</MCID 3>> BDC BT /F1 10 Tf 72 400 Td (Name) Tj ET EMC
            /TH <</MCID 4>> BDC BT /F1 10 Tf 200 400 Td (Age) Tj ET EMC
            /TD <</MCID 5>> BDC BT /F1 10 Tf 72 380 Td (Ann) Tj ET EMC
            /TD <</MCID 6>> BDC BT /F1 10 Tf 200 380 Td (41) Tj ET EMC
            BT /F1 8 Tf 72 40 Td (Page 1 footer) Tj ET
            /Artifact BMC 0 0 1 RG 10 20 m 300 20 l S EMC
            0 1 0 RG 10 10 m 300 10 l S
            """;

    /** Page 2: one paragraph, then untagged drawing with an inline image whose data holds "EI" and binary bytes. */
    static final String PAGE2 = """
            /P <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td (Second page) Tj ET EMC
            q 1 0 0 rg 300 300 40 40 re f Q
            q 20 0 0 20 400 400 cm BI /W 2 /H 2 /BPC 8 /CS /G ID \0EI\u00ff
            EI Q
            """;

    public static Path taggedPdf(Path dir) throws IOException {
        try (app.ovra.engine.analysis.Fixtures f = new app.ovra.engine.analysis.Fixtures()) {
            PDPage p1 = f.page(PAGE1);
            PDPage p2 = f.page(PAGE2);
            COSDictionary r = f.root();
            COSDictionary document = f.elem("Document", r, null);
            COSDictionary p = f.elem("P", document, p1, 0);
            COSDictionary h1 = f.elem("H1", document, p1, 1);
            COSDictionary fig = f.elem("Figure", document, p1, 2);
            COSDictionary table = f.elem("Table", document, p1);
            COSDictionary tr1 = f.elem("TR", table, p1);
            COSDictionary th1 = f.elem("TH", tr1, p1, 3);
            COSDictionary th2 = f.elem("TH", tr1, p1, 4);
            COSDictionary tr2 = f.elem("TR", table, p1);
            COSDictionary td1 = f.elem("TD", tr2, p1, 5);
            COSDictionary td2 = f.elem("TD", tr2, p1, 6);
            COSDictionary p2el = f.elem("P", document, p2, 0);
            COSDictionary parentTree = new COSDictionary();
            parentTree.setItem(COSName.NUMS, app.ovra.engine.analysis.Fixtures.arr(COSInteger.get(0),
                    app.ovra.engine.analysis.Fixtures.arr(p, h1, fig, th1, th2, td1, td2),
                    COSInteger.get(1), app.ovra.engine.analysis.Fixtures.arr(p2el)));
            r.setItem(COSName.PARENT_TREE, parentTree);
            r.setInt(COSName.PARENT_TREE_NEXT_KEY, 2);
            p1.getCOSObject().setInt(COSName.STRUCT_PARENTS, 0);
            p2.getCOSObject().setInt(COSName.STRUCT_PARENTS, 1);
            f.doc.getDocumentCatalog().setLanguage("en-US");
            return f.save(dir, "tagged.pdf");
        }
    }

    /** A copy of {@code in} with an untagged text field (no tooltip) on page 1. */
    static void addTextField(Path in, Path out) throws IOException {
        try (PDDocument doc = load(in)) {
            org.apache.pdfbox.pdmodel.interactive.form.PDAcroForm form =
                    new org.apache.pdfbox.pdmodel.interactive.form.PDAcroForm(doc);
            doc.getDocumentCatalog().setAcroForm(form);
            org.apache.pdfbox.pdmodel.interactive.form.PDTextField field =
                    new org.apache.pdfbox.pdmodel.interactive.form.PDTextField(form);
            field.setPartialName("name");
            form.getFields().add(field);
            org.apache.pdfbox.pdmodel.interactive.annotation.PDAnnotationWidget w = field.getWidgets().get(0);
            w.setRectangle(new PDRectangle(300, 600, 150, 20));
            PDPage page = doc.getPage(0);
            w.setPage(page);
            page.getAnnotations().add(w);
            doc.save(out.toFile());
        }
    }

    public static ObjectNode params(Path in, Path out) {
        ObjectNode p = Json.object();
        p.put("inputPath", in.toString());
        p.put("outputPath", out.toString());
        return p;
    }

    public static PDDocument load(Path p) throws IOException {
        return Loader.loadPDF(p.toFile());
    }

    /** Decoded content of one page (0-based index). */
    static String content(Path pdf, int pageIndex) throws IOException {
        try (PDDocument d = load(pdf)) {
            return new String(PageContent.read(d.getPage(pageIndex)), StandardCharsets.ISO_8859_1);
        }
    }

    /** Renders every page of both files at 72 DPI and asserts that not one pixel differs. */
    public static void assertSameRendering(Path before, Path after) throws IOException {
        try (PDDocument a = load(before); PDDocument b = load(after)) {
            assertEquals(a.getNumberOfPages(), b.getNumberOfPages(), "page count");
            PDFRenderer ra = new PDFRenderer(a);
            PDFRenderer rb = new PDFRenderer(b);
            for (int i = 0; i < a.getNumberOfPages(); i++) {
                BufferedImage ia = ra.renderImageWithDPI(i, 72);
                BufferedImage ib = rb.renderImageWithDPI(i, 72);
                assertEquals(ia.getWidth(), ib.getWidth());
                assertEquals(ia.getHeight(), ib.getHeight());
                int[] pa = ia.getRGB(0, 0, ia.getWidth(), ia.getHeight(), null, 0, ia.getWidth());
                int[] pb = ib.getRGB(0, 0, ib.getWidth(), ib.getHeight(), null, 0, ib.getWidth());
                int diff = 0;
                for (int k = 0; k < pa.length; k++) {
                    if (pa[k] != pb[k]) {
                        diff++;
                    }
                }
                assertEquals(0, diff, "changed pixels on page " + (i + 1));
            }
        }
    }

    /**
     * Asserts that the ParentTree and the structure tree agree: every MCID and OBJR an element
     * owns maps back to that element, and every ParentTree entry names an element that owns it.
     */
    public static void assertParentTreeConsistent(Path pdf) throws IOException {
        try (PDDocument doc = load(pdf)) {
            COSDictionary root = doc.getDocumentCatalog().getStructureTreeRoot().getCOSObject();
            java.util.Map<Integer, COSBase> nums = new java.util.HashMap<>();
            flatten(root.getCOSDictionary(COSName.PARENT_TREE), nums, 0);
            StructTree tree = StructTree.read(doc);
            java.util.Set<String> owned = new java.util.HashSet<>();
            for (StructNode n : tree.nodes()) {
                assertEquals(n.parent() == null ? root : n.parent().dictionary(),
                        n.dictionary().getCOSDictionary(COSName.P), "/P of " + n.id());
                for (Object k : n.kids()) {
                    if (k instanceof StructNode.McRef ref) {
                        int key = ref.page().getInt(COSName.STRUCT_PARENTS, -1);
                        COSBase arr = nums.get(key);
                        assertTrue(arr instanceof COSArray a && a.size() > ref.mcid() && a.getObject(ref.mcid()) == n.dictionary(),
                                "ParentTree entry for MCID " + ref.mcid() + " of " + n.id());
                        owned.add(key + ":" + ref.mcid());
                    } else if (k instanceof StructNode.ObjRef o) {
                        int key = ((COSDictionary) o.object()).getInt(COSName.STRUCT_PARENT, -1);
                        COSBase v = nums.get(key);
                        assertTrue((v instanceof org.apache.pdfbox.cos.COSObject co ? co.getObject() : v) == n.dictionary(),
                                "ParentTree entry for OBJR of " + n.id());
                    }
                }
            }
            // No two pages or annotations share a key, and every key they hold has an entry.
            java.util.Map<Integer, String> holders = new java.util.HashMap<>();
            int pageNo = 0;
            for (PDPage page : doc.getPages()) {
                pageNo++;
                List<COSDictionary> keyed = new java.util.ArrayList<>();
                keyed.add(page.getCOSObject());
                COSArray annots = page.getCOSObject().getCOSArray(COSName.ANNOTS);
                for (int i = 0; annots != null && i < annots.size(); i++) {
                    if (annots.getObject(i) instanceof COSDictionary a) {
                        keyed.add(a);
                    }
                }
                for (COSDictionary h : keyed) {
                    COSName keyName = h == page.getCOSObject() ? COSName.STRUCT_PARENTS : COSName.STRUCT_PARENT;
                    int key = h.getInt(keyName, -1);
                    if (key >= 0) {
                        String who = keyName.getName() + " on page " + pageNo;
                        String other = holders.put(key, who);
                        assertTrue(other == null, "key " + key + " held by " + other + " and " + who);
                        assertTrue(nums.containsKey(key), who + " " + key + " has no ParentTree entry");
                    }
                }
            }
            for (var e : nums.entrySet()) {
                if (e.getValue() instanceof COSArray a) {
                    for (int i = 0; i < a.size(); i++) {
                        if (a.getObject(i) instanceof COSDictionary) {
                            assertTrue(owned.contains(e.getKey() + ":" + i), "stale ParentTree entry " + e.getKey() + "[" + i + "]");
                        }
                    }
                }
            }
        }
    }

    private static void flatten(COSDictionary node, java.util.Map<Integer, COSBase> out, int depth) {
        if (node == null || depth > 32) {
            return;
        }
        COSArray nums = node.getCOSArray(COSName.NUMS);
        if (nums != null) {
            for (int i = 0; i + 1 < nums.size(); i += 2) {
                out.put(((org.apache.pdfbox.cos.COSNumber) nums.getObject(i)).intValue(), nums.getObject(i + 1));
            }
        }
        COSArray kids = node.getCOSArray(COSName.KIDS);
        if (kids != null) {
            for (int i = 0; i < kids.size(); i++) {
                flatten((COSDictionary) kids.getObject(i), out, depth + 1);
            }
        }
    }

    static List<String> lines(String s) {
        return s.lines().map(String::strip).filter(l -> !l.isEmpty()).toList();
    }
}
