package app.ovra.engine.edits;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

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
import org.apache.pdfbox.pdmodel.documentinterchange.logicalstructure.PDMarkedContentReference;
import org.apache.pdfbox.pdmodel.documentinterchange.logicalstructure.PDObjectReference;
import org.apache.pdfbox.pdmodel.documentinterchange.logicalstructure.PDStructureElement;
import org.apache.pdfbox.pdmodel.documentinterchange.logicalstructure.PDStructureTreeRoot;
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
            COSDictionary[] cells = table(f, document, p1, -1, 3);
            COSDictionary p2el = f.elem("P", document, p2, 0);
            COSDictionary parentTree = new COSDictionary();
            parentTree.setItem(COSName.NUMS, app.ovra.engine.analysis.Fixtures.arr(COSInteger.get(0),
                    app.ovra.engine.analysis.Fixtures.arr(p, h1, fig, cells[0], cells[1], cells[2], cells[3]),
                    COSInteger.get(1), app.ovra.engine.analysis.Fixtures.arr(p2el)));
            r.setItem(COSName.PARENT_TREE, parentTree);
            r.setInt(COSName.PARENT_TREE_NEXT_KEY, 2);
            p1.getCOSObject().setInt(COSName.STRUCT_PARENTS, 0);
            p2.getCOSObject().setInt(COSName.STRUCT_PARENTS, 1);
            f.doc.getDocumentCatalog().setLanguage("en-US");
            return f.save(dir, "tagged.pdf");
        }
    }

    /**
     * A 2×2 Table under {@code parent} (TH, TH / TD, TD with MCIDs from {@code firstCell} on), with a
     * Caption of MCID {@code caption} first when that is not negative. Returns the elements that
     * own content, in MCID order.
     */
    static COSDictionary[] table(app.ovra.engine.analysis.Fixtures f, COSDictionary parent, PDPage page, int caption,
            int firstCell) {
        COSDictionary table = f.elem("Table", parent, page);
        List<COSDictionary> out = new java.util.ArrayList<>();
        if (caption >= 0) {
            out.add(f.elem("Caption", table, page, caption));
        }
        for (String cell : List.of("TH", "TD")) {
            COSDictionary row = f.elem("TR", table, page);
            out.add(f.elem(cell, row, page, firstCell++));
            out.add(f.elem(cell, row, page, firstCell++));
        }
        return out.toArray(COSDictionary[]::new);
    }

    /** A copy of {@code in} with an untagged text field (no tooltip) on page 1. */
    public static void addTextField(Path in, Path out) throws IOException {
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
     * Asserts that the ParentTree, the structure tree and the page content agree, read with
     * PDFBox's own structure classes only (no engine code): every ParentTree key is held by
     * exactly one page, annotation or XObject and every key held has an entry; every MCID and
     * OBJR an element owns maps back to that element, no MCID is owned twice, every MCID in a
     * page's content is owned and every owned MCID is in the content; no entry names an element
     * that does not own it; every element's /P is its parent.
     */
    public static void assertParentTreeConsistent(Path pdf) throws IOException {
        try (PDDocument doc = load(pdf)) {
            PDStructureTreeRoot root = doc.getDocumentCatalog().getStructureTreeRoot();
            java.util.Map<Integer, COSBase> nums = new java.util.HashMap<>();
            flatten(root.getCOSObject().getCOSDictionary(COSName.PARENT_TREE), nums, 0);

            java.util.Map<Integer, String> holders = new java.util.HashMap<>();
            int pageNo = 0;
            for (PDPage page : doc.getPages()) {
                pageNo++;
                hold(holders, nums, page.getCOSObject(), COSName.STRUCT_PARENTS, "page " + pageNo);
                for (org.apache.pdfbox.pdmodel.interactive.annotation.PDAnnotation a : page.getAnnotations()) {
                    hold(holders, nums, a.getCOSObject(), COSName.STRUCT_PARENT, a.getSubtype() + " annotation on page " + pageNo);
                }
                for (COSName name : page.getResources().getXObjectNames()) {
                    COSDictionary x = page.getResources().getXObject(name).getCOSObject();
                    hold(holders, nums, x, COSName.STRUCT_PARENTS, "XObject " + name.getName());
                    hold(holders, nums, x, COSName.STRUCT_PARENT, "XObject " + name.getName());
                }
            }
            for (Integer key : nums.keySet()) {
                assertTrue(holders.containsKey(key), "ParentTree key " + key + " is held by no page, annotation or XObject");
            }

            java.util.Set<String> owned = new java.util.HashSet<>();
            java.util.Set<COSDictionary> seen = java.util.Collections.newSetFromMap(new java.util.IdentityHashMap<>());
            for (Object kid : root.getKids()) {
                if (kid instanceof PDStructureElement e) {
                    checkElement(e, root.getCOSObject(), null, nums, owned, seen);
                }
            }
            pageNo = 0;
            for (PDPage page : doc.getPages()) {
                pageNo++;
                int key = page.getCOSObject().getInt(COSName.STRUCT_PARENTS, -1);
                java.util.Set<Integer> inContent = new java.util.HashSet<>();
                for (int mcid : contentMcids(page)) {
                    assertTrue(inContent.add(mcid), "MCID " + mcid + " used twice in the content of page " + pageNo);
                    assertTrue(owned.contains(key + ":" + mcid), "MCID " + mcid + " on page " + pageNo + " is owned by no element");
                }
                for (String o : owned) {
                    if (key >= 0 && o.startsWith(key + ":")) {
                        int mcid = Integer.parseInt(o.substring(o.indexOf(':') + 1));
                        assertTrue(inContent.contains(mcid), "MCID " + mcid + " of page " + pageNo + " is owned but not in its content");
                    }
                }
            }
            for (var e : nums.entrySet()) {
                COSBase v = e.getValue() instanceof org.apache.pdfbox.cos.COSObject o ? o.getObject() : e.getValue();
                if (v instanceof COSArray a) {
                    for (int i = 0; i < a.size(); i++) {
                        if (a.getObject(i) instanceof COSDictionary) {
                            assertTrue(owned.contains(e.getKey() + ":" + i), "stale ParentTree entry " + e.getKey() + "[" + i + "]");
                        }
                    }
                }
            }
        }
    }

    private static void hold(java.util.Map<Integer, String> holders, java.util.Map<Integer, COSBase> nums, COSDictionary d,
            COSName keyName, String who) {
        int key = d.getInt(keyName, -1);
        if (key >= 0) {
            String other = holders.put(key, who);
            assertTrue(other == null, "ParentTree key " + key + " held by " + other + " and by " + who);
            assertTrue(nums.containsKey(key), who + " holds key " + key + ", which has no ParentTree entry");
        }
    }

    private static void checkElement(PDStructureElement e, COSDictionary parent, PDPage inherited,
            java.util.Map<Integer, COSBase> nums, java.util.Set<String> owned, java.util.Set<COSDictionary> seen) {
        if (!seen.add(e.getCOSObject())) {
            return;
        }
        assertTrue(e.getCOSObject().getCOSDictionary(COSName.P) == parent, "/P of <" + e.getStandardStructureType() + ">");
        PDPage page = e.getPage() != null ? e.getPage() : inherited;
        for (Object kid : e.getKids()) {
            COSDictionary container = null;
            int mcid = -1;
            if (kid instanceof Integer i) {
                container = page == null ? null : page.getCOSObject();
                mcid = i;
            } else if (kid instanceof PDMarkedContentReference mcr) {
                COSDictionary stm = mcr.getCOSObject().getCOSStream(COSName.getPDFName("Stm"));
                container = stm != null ? stm : mcr.getPage() != null ? mcr.getPage().getCOSObject()
                        : page == null ? null : page.getCOSObject();
                mcid = mcr.getMCID();
            } else if (kid instanceof PDObjectReference ref) {
                COSDictionary obj = (COSDictionary) ref.getCOSObject().getDictionaryObject(COSName.OBJ);
                COSBase v = nums.get(obj.getInt(COSName.STRUCT_PARENT, -1));
                assertTrue((v instanceof org.apache.pdfbox.cos.COSObject o ? o.getObject() : v) == e.getCOSObject(),
                        "ParentTree entry for the OBJR of <" + e.getStandardStructureType() + ">");
            } else if (kid instanceof PDStructureElement child) {
                checkElement(child, e.getCOSObject(), page, nums, owned, seen);
            }
            if (mcid >= 0) {
                assertTrue(container != null, "MCID " + mcid + " of <" + e.getStandardStructureType() + "> has no page");
                int key = container.getInt(COSName.STRUCT_PARENTS, -1);
                COSBase arr = nums.get(key);
                arr = arr instanceof org.apache.pdfbox.cos.COSObject o ? o.getObject() : arr;
                assertTrue(arr instanceof COSArray a && a.size() > mcid && a.getObject(mcid) == e.getCOSObject(),
                        "ParentTree entry for MCID " + mcid + " of <" + e.getStandardStructureType() + ">");
                assertTrue(owned.add(key + ":" + mcid), "MCID " + mcid + " under key " + key + " owned twice");
            }
        }
    }

    /** Calls {@code visit} with each operator of a page's content and its operands, read by PDFBox's parser. */
    private static void eachOperator(PDPage page, java.util.function.BiConsumer<String, List<Object>> visit) throws IOException {
        List<Object> operands = new java.util.ArrayList<>();
        org.apache.pdfbox.pdfparser.PDFStreamParser parser = new org.apache.pdfbox.pdfparser.PDFStreamParser(page);
        for (Object t = parser.parseNextToken(); t != null; t = parser.parseNextToken()) {
            if (t instanceof org.apache.pdfbox.contentstream.operator.Operator op) {
                visit.accept(op.getName(), operands);
                operands = new java.util.ArrayList<>();
            } else {
                operands.add(t);
            }
        }
    }

    /** The MCIDs of the marked content on a page, in content order. */
    static List<Integer> contentMcids(PDPage page) throws IOException {
        List<Integer> out = new java.util.ArrayList<>();
        COSDictionary named = page.getResources().getCOSObject().getCOSDictionary(COSName.PROPERTIES);
        eachOperator(page, (op, operands) -> {
            if (op.equals("BDC") && operands.size() >= 2) {
                Object props = operands.get(operands.size() - 1);
                COSDictionary d = props instanceof COSDictionary pd ? pd
                        : props instanceof COSName n && named != null ? named.getCOSDictionary(n) : null;
                if (d != null && d.getInt(COSName.MCID, -1) >= 0) {
                    out.add(d.getInt(COSName.MCID, -1));
                }
            }
        });
        return out;
    }

    /**
     * Marked content nested where it must not be, page by page: an /Artifact sequence inside a
     * sequence with an MCID, or a sequence with an MCID inside an /Artifact sequence.
     */
    static List<String> nestingFaults(Path pdf) throws IOException {
        List<String> out = new java.util.ArrayList<>();
        try (PDDocument doc = load(pdf)) {
            int pageNo = 0;
            for (PDPage page : doc.getPages()) {
                pageNo++;
                java.util.Deque<String> stack = new java.util.ArrayDeque<>();
                String where = "page " + pageNo;
                eachOperator(page, (op, operands) -> {
                    if (op.equals("BMC") || op.equals("BDC")) {
                        boolean artifact = !operands.isEmpty() && COSName.ARTIFACT.equals(operands.get(0));
                        boolean tagged = op.equals("BDC") && operands.size() >= 2
                                && operands.get(1) instanceof COSDictionary d && d.getInt(COSName.MCID, -1) >= 0;
                        String kind = artifact ? "artifact" : tagged ? "tagged" : "other";
                        if (kind.equals("artifact") && stack.contains("tagged")) {
                            out.add(where + ": artifact inside tagged content");
                        } else if (kind.equals("tagged") && stack.contains("artifact")) {
                            out.add(where + ": tagged content inside an artifact");
                        }
                        stack.push(kind);
                    } else if (op.equals("EMC") && !stack.isEmpty()) {
                        stack.pop();
                    }
                });
            }
        }
        return out;
    }

    /** The id of the {@code index}-th element (0-based, document order) whose own type is {@code tag}. */
    static String elementId(Path pdf, String tag, int index) throws IOException {
        try (PDDocument d = load(pdf)) {
            return app.ovra.engine.structure.StructTree.read(d).nodes().stream().filter(n -> n.tag().equals(tag))
                    .skip(index).findFirst().orElseThrow().id();
        }
    }

    /** Every element's type in document order. */
    static List<String> elementTypes(Path pdf) throws IOException {
        try (PDDocument d = load(pdf)) {
            return app.ovra.engine.structure.StructTree.read(d).nodes().stream()
                    .map(app.ovra.engine.structure.StructNode::tag).toList();
        }
    }

    /** The ids of the rules that fail under a flavour ("ua1", "ua2"). */
    static java.util.Set<String> failingRules(Path pdf, String flavour) throws Exception {
        java.util.Set<String> out = new java.util.TreeSet<>();
        app.ovra.engine.validation.Validation.validate(pdf, flavour).path("issues")
                .forEach(i -> out.add(i.path("id").asText()));
        return out;
    }

    /** Asserts that under both PDF/UA parts no rule fails on {@code after} that did not fail on {@code before}, except {@code allowed}. */
    static void assertNoNewFailures(Path before, Path after, java.util.Set<String> allowed, String label) throws Exception {
        for (String flavour : List.of("ua1", "ua2")) {
            java.util.Set<String> now = failingRules(after, flavour);
            now.removeAll(failingRules(before, flavour));
            now.removeAll(allowed);
            assertTrue(now.isEmpty(), label + ": newly failing under " + flavour + ": " + now);
        }
    }

    /** Content with every marked-content operator (and its operands) taken out, white space collapsed. */
    static String withoutMarkedContent(String content) {
        return content.replaceAll("/[^\\s/<>\\[\\]()]+\\s*(<<[^<>]*>>|/[^\\s/<>\\[\\]()]+)?\\s*BDC|/[^\\s/<>\\[\\]()]+\\s*BMC|\\bEMC\\b", " ")
                .replaceAll("\\s+", " ").strip();
    }

    static void flatten(COSDictionary node, java.util.Map<Integer, COSBase> out, int depth) {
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
