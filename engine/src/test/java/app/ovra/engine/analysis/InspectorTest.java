package app.ovra.engine.analysis;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.pdf.PdfFiles;
import app.ovra.engine.structure.NodeIds;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSBoolean;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSString;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class InspectorTest {
    @TempDir
    Path dir;

    static ObjectNode inspect(Path p) throws Exception {
        try (PDDocument doc = PdfFiles.open(p)) {
            ObjectNode ins = Inspector.inspect(doc, p);
            Invariants.check(ins);
            return ins;
        }
    }

    static JsonNode find(JsonNode list, String key, String value) {
        for (JsonNode e : list) {
            if (value.equals(e.path(key).asText())) {
                return e;
            }
        }
        throw new AssertionError("no entry with " + key + "=" + value + " in " + list);
    }

    static List<String> texts(JsonNode list, String key) {
        List<String> out = new ArrayList<>();
        list.forEach(e -> out.add(e.get(key).asText()));
        return out;
    }

    Path headingsFixture() throws IOException {
        try (Fixtures f = new Fixtures()) {
            PDPage p = f.page("""
                    BT /F1 24 Tf 72 700 Td /H1 <</MCID 0>> BDC (Title) Tj EMC ET
                    BT /F1 14 Tf 72 650 Td /H3 <</MCID 1>> BDC (Sub) Tj EMC ET
                    BT /F1 12 Tf 72 600 Td /P <</MCID 2>> BDC (Body text) Tj EMC ET
                    BT /F1 12 Tf 72 560 Td /Span <</MCID 3>> BDC (inline) Tj EMC ET
                    """);
            COSDictionary document = f.elem("Document", f.root(), p);
            f.elem("H1", document, p, 0);
            f.elem("H3", document, p, 1);
            COSDictionary para = f.elem("P", document, p, 2);
            f.elem("Span", para, p, 3);
            f.elem("Figure", f.root(), p);
            f.elem("Custom", f.root(), p);
            COSDictionary info = f.doc.getDocumentCatalog().getCOSObject();
            info.setItem(COSName.LANG, new COSString("de-DE"));
            f.doc.getDocumentInformation().setTitle("Heads");
            return f.save(dir, "headings.pdf");
        }
    }

    @Test
    void headingsWarningsAndSections() throws Exception {
        ObjectNode ins = inspect(headingsFixture());
        assertEquals(1, ins.get("pageCount").asInt());
        assertTrue(ins.get("hasStructTree").asBoolean());
        assertTrue(ins.get("marked").asBoolean());
        assertEquals("Heads", ins.get("title").asText());
        assertEquals("de-DE", ins.get("language").asText());
        assertFalse(ins.get("displayDocTitle").asBoolean());
        assertFalse(ins.has("pdfUaPart"));

        JsonNode ro = ins.get("readingOrder");
        assertEquals(List.of("H1", "H3", "P", "Figure", "Custom"), texts(ro, "tag"));
        JsonNode h1 = ro.get(0);
        JsonNode h3 = ro.get(1);
        assertTrue(h1.get("isHeading").asBoolean());
        assertEquals(1, h1.get("headingLevel").asInt());
        assertEquals("Title", h1.get("textPreview").asText());
        assertEquals(0, h1.get("warnings").size());
        assertEquals("Heading level skipped: H1 → H3", h3.get("warnings").get(0).asText());
        assertEquals("Document", h1.get("parentTag").asText());
        assertEquals(h1.get("parentId").asText(), h3.get("parentId").asText());
        assertEquals("Body text inline", ro.get(2).get("textPreview").asText());
        JsonNode fig = ro.get(3);
        assertEquals(NodeIds.ROOT, fig.get("parentId").asText());
        assertFalse(fig.has("parentTag"));
        // Counted once, through the figure list, not again as a block warning.
        assertFalse(fig.get("warnings").toString().contains("alternative text"));
        assertTrue(fig.get("warnings").toString().contains("Empty element"));
        assertTrue(ro.get(4).get("warnings").toString().contains("not role-mapped"));

        // Heading box: x from 72pt, baseline 700pt with a 24pt font.
        JsonNode box = h1.get("normBox");
        assertEquals(72 / 612.0, box.get(0).asDouble(), 1e-4);
        double top = 1 - (700 + 24 * 0.718) / 792.0;
        assertEquals(top, box.get(1).asDouble(), 0.01);

        JsonNode sr = ins.get("screenReaderItems");
        assertEquals(List.of("Document", "H1", "H3", "P", "Figure", "Custom"), texts(sr, "tag"));
        assertEquals(0, sr.get(0).get("depth").asInt());
        assertEquals(1, sr.get(1).get("depth").asInt());
        assertEquals("Heading level 1", sr.get(1).get("roleLabel").asText());
        assertEquals("Body text inline", sr.get(3).get("text").asText());
        assertEquals("Figure has no alternative text", sr.get(4).get("warning").asText());
        assertEquals(0, ins.get("untaggedTotalCount").asInt());
    }

    @Test
    void inlineElementDirectlyInAGroupStandsAlone() throws Exception {
        Path p;
        try (Fixtures f = new Fixtures()) {
            PDPage page = f.page("""
                    BT /F1 12 Tf 72 700 Td /P <</MCID 0>> BDC (one) Tj EMC ET
                    BT /F1 12 Tf 72 680 Td /Span <</MCID 1>> BDC (two) Tj EMC ET
                    BT /F1 12 Tf 72 660 Td /P <</MCID 2>> BDC (three) Tj EMC /Span <</MCID 3>> BDC (four) Tj EMC ET
                    """);
            COSDictionary document = f.elem("Document", f.root(), page);
            COSDictionary div = f.elem("Div", document, page);
            f.elem("P", div, page, 0);
            f.elem("Span", div, page, 1);
            COSDictionary last = f.elem("P", div, page, 2);
            f.elem("Span", last, page, 3);
            p = f.save(dir, "loose-span.pdf");
        }
        ObjectNode ins = inspect(p);
        JsonNode ro = ins.get("readingOrder");
        assertEquals(List.of("P", "Span", "P"), texts(ro, "tag"));
        assertEquals(ro.get(0).get("parentId"), ro.get(1).get("parentId"));
        assertEquals("two", ro.get(1).get("textPreview").asText());
        JsonNode sr = ins.get("screenReaderItems");
        assertEquals(List.of("Document", "Div", "P", "Span", "P"), texts(sr, "tag"));
        // Read in its own place, not ahead of the group's blocks as part of the group.
        assertEquals(List.of("", "", "one", "two", "three four"), texts(sr, "text"));
        assertEquals(2, sr.get(3).get("depth").asInt());
    }

    @Test
    void idsAreDeterministicAndResolve() throws Exception {
        Path p = headingsFixture();
        assertEquals(inspect(p), inspect(p));
        ObjectNode ins = inspect(p);
        try (PDDocument doc = PdfFiles.open(p)) {
            for (JsonNode n : ins.get("readingOrder")) {
                String id = n.get("nodeId").asText();
                assertTrue(id.matches("n\\d+-\\d+"), id);
                assertEquals(n.get("tag").asText(), NodeIds.node(doc, id).tag());
            }
            EngineException e = org.junit.jupiter.api.Assertions.assertThrows(EngineException.class,
                    () -> NodeIds.node(doc, "n99999-0"));
            assertEquals("Unknown node id: n99999-0", e.getMessage());
        }
    }

    @Test
    void directElementsGetPathIds() throws Exception {
        Path p;
        try (Fixtures f = new Fixtures()) {
            PDPage page = f.page("BT /F1 12 Tf 72 700 Td /P <</MCID 0>> BDC (x) Tj EMC /P <</MCID 1>> BDC (y) Tj EMC ET");
            COSDictionary sect = f.elem("Sect", f.root(), page);
            f.elem("P", sect, page, 0);
            COSDictionary direct = f.elem("P", sect, page, 1);
            direct.setDirect(true);
            p = f.save(dir, "direct.pdf");
        }
        ObjectNode ins = inspect(p);
        JsonNode ro = ins.get("readingOrder");
        String sectId = ro.get(0).get("parentId").asText();
        assertEquals(sectId + "/1", ro.get(1).get("nodeId").asText());
        assertEquals(ins, inspect(p));
        try (PDDocument doc = PdfFiles.open(p)) {
            assertEquals("P", NodeIds.node(doc, sectId + "/1").tag());
        }
    }

    @Test
    void tablesWithSpansAndMissingScopes() throws Exception {
        Path p;
        try (Fixtures f = new Fixtures()) {
            PDPage page = f.page("""
                    BT /F1 12 Tf 72 700 Td /TH <</MCID 0>> BDC (A) Tj EMC /TH <</MCID 1>> BDC (B) Tj EMC ET
                    BT /F1 12 Tf 72 680 Td /TD <</MCID 2>> BDC (C) Tj EMC /TD <</MCID 3>> BDC (D) Tj EMC ET
                    """);
            COSDictionary table = f.elem("Table", f.root(), page);
            COSDictionary thead = f.elem("THead", table, page);
            COSDictionary r1 = f.elem("TR", thead, page);
            COSDictionary a = f.elem("TH", r1, page, 0);
            Fixtures.attr(a, "Table").setInt(COSName.getPDFName("RowSpan"), 2);
            COSDictionary b = f.elem("TH", r1, page, 1);
            COSDictionary battr = Fixtures.attr(b, "Table");
            battr.setInt(COSName.getPDFName("ColSpan"), 2);
            battr.setName(COSName.getPDFName("Scope"), "Column");
            COSDictionary tbody = f.elem("TBody", table, page);
            COSDictionary r2 = f.elem("TR", tbody, page);
            f.elem("TD", r2, page, 2);
            f.elem("TD", r2, page, 3);

            COSDictionary layout = f.elem("Table", f.root(), page);
            COSDictionary l1 = f.elem("TR", layout, page);
            f.elem("TD", l1, page);
            f.elem("TD", l1, page);
            COSDictionary l2 = f.elem("TR", layout, page);
            f.elem("TH", l2, page);
            p = f.save(dir, "tables.pdf");
        }
        ObjectNode ins = inspect(p);
        JsonNode tables = ins.get("tables");
        assertEquals(2, tables.size());
        JsonNode t = tables.get(0);
        assertEquals(2, t.get("rowCount").asInt());
        assertEquals(3, t.get("colCount").asInt());
        assertTrue(t.get("isRegular").asBoolean());
        assertEquals(1, t.get("missingHeaderScopeCount").asInt());
        JsonNode row0 = t.get("rows").get(0);
        JsonNode row1 = t.get("rows").get(1);
        assertEquals("", row0.get(0).get("scope").asText());
        assertEquals(2, row0.get(0).get("rowSpan").asInt());
        assertEquals("Column", row0.get(1).get("scope").asText());
        assertEquals(2, row0.get(1).get("colSpan").asInt());
        assertEquals(1, row0.get(1).get("colIndex").asInt());
        // The first cell spans two rows, so row 2 starts in column 1.
        assertEquals(1, row1.get(0).get("colIndex").asInt());
        assertEquals(2, row1.get(1).get("colIndex").asInt());
        assertEquals(1, row1.get(0).get("rowIndex").asInt());
        assertEquals("C", row1.get(0).get("text").asText());
        assertEquals("TD", row1.get(0).get("tag").asText());
        assertNotNull(t.get("normBox"));

        JsonNode layout = tables.get(1);
        assertFalse(layout.get("isRegular").asBoolean());
        assertEquals(1, layout.get("missingHeaderScopeCount").asInt());
        assertEquals(1, layout.get("page").asInt());
        assertEquals("TH", find(ins.get("screenReaderItems"), "nodeId", row0.get(1).get("cellId").asText())
                .get("mappedTag").asText());
        // The screen reader names the same grid size as the tables list, spans included.
        assertEquals("2×3", find(ins.get("screenReaderItems"), "nodeId", t.get("tableId").asText())
                .get("meta").asText());
    }

    @Test
    void attributeClassesSupplyScopeAndSpans() throws Exception {
        Path p;
        try (Fixtures f = new Fixtures()) {
            PDPage page = f.page("");
            COSDictionary colHeader = new COSDictionary();
            colHeader.setItem(COSName.O, COSName.getPDFName("Table"));
            colHeader.setName(COSName.getPDFName("Scope"), "Column");
            COSDictionary wide = new COSDictionary();
            wide.setItem(COSName.O, COSName.getPDFName("Table"));
            wide.setInt(COSName.getPDFName("ColSpan"), 2);
            COSDictionary classMap = new COSDictionary();
            classMap.setItem(COSName.getPDFName("hdr"), colHeader);
            classMap.setItem(COSName.getPDFName("wide"), Fixtures.arr(wide));
            f.root().setItem(COSName.getPDFName("ClassMap"), classMap);

            COSDictionary table = f.elem("Table", f.root(), page);
            COSDictionary r1 = f.elem("TR", table, page);
            // Scope and span from two classes.
            f.elem("TH", r1, page).setItem(COSName.C, Fixtures.arr(COSName.getPDFName("hdr"), COSInteger.ZERO,
                    COSName.getPDFName("wide")));
            // The element's own attribute wins over its class.
            COSDictionary own = f.elem("TH", r1, page);
            own.setItem(COSName.C, COSName.getPDFName("hdr"));
            Fixtures.attr(own, "Table").setName(COSName.getPDFName("Scope"), "Row");
            COSDictionary r2 = f.elem("TR", table, page);
            f.elem("TD", r2, page);
            f.elem("TD", r2, page);
            f.elem("TD", r2, page);
            p = f.save(dir, "classes.pdf");
        }
        JsonNode t = inspect(p).get("tables").get(0);
        JsonNode row0 = t.get("rows").get(0);
        assertEquals("Column", row0.get(0).get("scope").asText());
        assertEquals(2, row0.get(0).get("colSpan").asInt());
        assertEquals("Row", row0.get(1).get("scope").asText());
        assertEquals(2, row0.get(1).get("colIndex").asInt());
        assertEquals(0, t.get("missingHeaderScopeCount").asInt());
        assertEquals(3, t.get("colCount").asInt());
        assertTrue(t.get("isRegular").asBoolean());
    }

    /** A figure's Layout BBox attribute as written, and whether it counts as a BBox. */
    static Stream<Arguments> figureBBoxes() {
        return Stream.of(
                Arguments.of("four numbers", Fixtures.nums(10, 10, 50, 50), true),
                Arguments.of("three numbers", Fixtures.nums(10, 10, 50), false),
                Arguments.of("a name among numbers", Fixtures.arr(COSInteger.get(1), COSName.A, COSInteger.get(3),
                        COSInteger.get(4)), false),
                Arguments.of("not an array", COSInteger.get(5), false),
                Arguments.of("absent", null, false));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("figureBBoxes")
    void figureHasBBoxOnlyForARectangle(String name, COSBase bbox, boolean expected) throws Exception {
        Path p;
        try (Fixtures f = new Fixtures()) {
            PDPage page = f.page("q 40 0 0 40 10 10 cm 0 g 0 0 1 1 re f Q");
            COSDictionary fig = f.elem("Figure", f.root(), page);
            if (bbox != null) {
                Fixtures.attr(fig, "Layout").setItem(COSName.BBOX, bbox);
            }
            p = f.save(dir, "bbox.pdf");
        }
        assertEquals(expected, inspect(p).get("figures").get(0).get("hasBBox").asBoolean());
    }

    @Test
    void rotatedCroppedPageWithFigure() throws Exception {
        Path p;
        try (Fixtures f = new Fixtures()) {
            PDPage page = f.page(new PDRectangle(0, 0, 600, 800), new PDRectangle(100, 100, 400, 600), 90,
                    "/Figure <</MCID 0>> BDC q 100 0 0 50 150 200 cm /Im1 Do Q EMC");
            COSDictionary fig = f.elem("Figure", f.root(), page, 0);
            fig.setItem(COSName.ALT, new COSString("Logo"));
            COSDictionary layout = Fixtures.attr(fig, "Layout");
            layout.setItem(COSName.BBOX, Fixtures.nums(150, 200, 250, 250));
            p = f.save(dir, "rotated.pdf");
        }
        ObjectNode ins = inspect(p);
        JsonNode size = ins.get("pageSizes").get(0);
        assertEquals(600.0, size.get("widthPt").asDouble(), 1e-6);
        assertEquals(400.0, size.get("heightPt").asDouble(), 1e-6);
        JsonNode fig = ins.get("figures").get(0);
        assertTrue(fig.get("hasAlt").asBoolean());
        assertTrue(fig.get("hasBBox").asBoolean());
        assertEquals("Logo", fig.get("altText").asText());
        JsonNode b = fig.get("normBox");
        assertArrayEquals(new double[] {100 / 600.0, 50 / 400.0, 50 / 600.0, 100 / 400.0},
                new double[] {b.get(0).asDouble(), b.get(1).asDouble(), b.get(2).asDouble(), b.get(3).asDouble()}, 1e-5);
        assertEquals(0, ins.get("scannedPages").size());
    }

    @Test
    void untaggedHeaderOnTaggedPage() throws Exception {
        Path p;
        try (Fixtures f = new Fixtures()) {
            PDPage page = f.page("""
                    BT /F1 10 Tf 72 760 Td (Running header) Tj ET
                    /P <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td (Body) Tj ET EMC
                    /Artifact BMC BT /F1 10 Tf 72 40 Td (Footer) Tj ET EMC
                    q 0 0 1 rg 72 100 200 2 re f Q
                    """);
            f.elem("P", f.root(), page, 0);
            p = f.save(dir, "untagged.pdf");
        }
        ObjectNode ins = inspect(p);
        assertEquals(2, ins.get("untaggedTotalCount").asInt());
        JsonNode items = ins.get("untaggedItems");
        assertEquals(List.of("u-p1-1", "u-p1-2"), texts(items, "untaggedId"));
        assertEquals("text", items.get(0).get("kind").asText());
        assertEquals("Running header", items.get(0).get("preview").asText());
        assertEquals("path", items.get(1).get("kind").asText());
        JsonNode box = items.get(1).get("normBox");
        assertEquals(72 / 612.0, box.get(0).asDouble(), 1e-4);
        assertEquals(200 / 612.0, box.get(2).asDouble(), 1e-4);
        try (PDDocument doc = PdfFiles.open(p)) {
            assertEquals(2, NodeIds.untagged(doc, "u-p1-2").run().run());
            for (String bad : List.of("u-p1-3", "u-p2-1", "u-p0-1", "u-px-1", "n1-0")) {
                EngineException e = org.junit.jupiter.api.Assertions.assertThrows(EngineException.class,
                        () -> NodeIds.untagged(doc, bad));
                assertEquals("Unknown node id: " + bad, e.getMessage());
            }
        }
    }

    @Test
    void untaggedItemsAreASampleWithAnExactTotal() throws Exception {
        StringBuilder c = new StringBuilder();
        int runs = Inspector.MAX_UNTAGGED_ITEMS + 25;
        for (int i = 0; i < runs; i++) {
            c.append("10 10 5 5 re f /Span BMC EMC\n");
        }
        Path p;
        try (Fixtures f = new Fixtures()) {
            f.page(c.toString());
            p = f.save(dir, "many.pdf");
        }
        ObjectNode ins = inspect(p);
        assertEquals(runs, ins.get("untaggedTotalCount").asInt());
        assertEquals(Inspector.MAX_UNTAGGED_ITEMS, ins.get("untaggedItems").size());
        assertFalse(ins.get("hasStructTree").asBoolean());
    }

    @Test
    void imageOnlyPageIsScanned() throws Exception {
        Path p;
        try (Fixtures f = new Fixtures()) {
            f.page("q 612 0 0 792 0 0 cm /Im1 Do Q");
            f.page("BT /F1 12 Tf 72 700 Td (Text) Tj ET q 612 0 0 792 0 0 cm /Im1 Do Q");
            f.page("q 100 0 0 100 0 0 cm /Im1 Do Q");
            p = f.save(dir, "scan.pdf");
        }
        ObjectNode ins = inspect(p);
        assertEquals(List.of(1), List.of(ins.get("scannedPages").get(0).asInt()));
        assertEquals(1, ins.get("scannedPages").size());
        assertFalse(ins.get("isLikelyScanned").asBoolean());
        assertEquals("image", ins.get("untaggedItems").get(0).get("kind").asText());
        assertEquals("Image 8×6 px", ins.get("untaggedItems").get(0).get("preview").asText());
        try (PDDocument doc = PdfFiles.open(p)) {
            assertEquals(List.of(1), Inspector.scannedPages(doc));
        }
        assertTrue(Inspector.isLikelyScanned(2, 1));
        assertFalse(Inspector.isLikelyScanned(0, 0));
    }

    @Test
    void formWidgetsCountAllAnnotationsAndGroupFields() throws Exception {
        Path p;
        try (Fixtures f = new Fixtures()) {
            PDPage p1 = f.page("BT /F1 12 Tf 72 700 Td (Form) Tj ET");
            PDPage p2 = f.page("");
            COSDictionary link = annot("Link", 10, 10, 50, 20);
            COSDictionary radio = new COSDictionary();
            radio.setName(COSName.FT, "Btn");
            radio.setInt(COSName.FF, 1 << 15);
            radio.setItem(COSName.T, new COSString("choice"));
            COSDictionary w1 = annot("Widget", 100, 100, 120, 120);
            w1.setItem(COSName.PARENT, radio);
            COSDictionary w2 = annot("Widget", 100, 100, 120, 120);
            w2.setItem(COSName.PARENT, radio);
            radio.setItem(COSName.KIDS, Fixtures.arr(w1, w2));
            COSDictionary text = annot("Widget", 72, 600, 272, 620);
            text.setName(COSName.FT, "Tx");
            text.setItem(COSName.T, new COSString("name"));
            text.setItem(COSName.TU, new COSString("Your name"));
            p1.getCOSObject().setItem(COSName.ANNOTS, Fixtures.arr(link, w1, text));
            // w2 listed twice: still one widget, found at its first listing.
            p2.getCOSObject().setItem(COSName.ANNOTS, Fixtures.arr(w2, w2));
            COSDictionary acro = new COSDictionary();
            acro.setItem(COSName.FIELDS, Fixtures.arr(radio, text));
            f.doc.getDocumentCatalog().getCOSObject().setItem(COSName.ACRO_FORM, acro);
            COSDictionary form = f.elem("Form", f.root(), p1);
            COSDictionary objr = new COSDictionary();
            objr.setItem(COSName.TYPE, COSName.OBJR);
            objr.setItem(COSName.OBJ, text);
            Fixtures.kids(form).add(objr);
            p = f.save(dir, "forms.pdf");
        }
        ObjectNode ins = inspect(p);
        JsonNode fields = ins.get("formFields");
        assertEquals(3, fields.size());
        JsonNode a = fields.get(0);
        JsonNode t = fields.get(1);
        JsonNode b = fields.get(2);
        assertEquals(1, a.get("annotIndex").asInt());
        assertEquals(2, t.get("annotIndex").asInt());
        assertEquals(0, b.get("annotIndex").asInt());
        assertEquals(2, b.get("page").asInt());
        assertEquals("RadioButton", a.get("fieldType").asText());
        assertEquals("choice", a.get("fieldName").asText());
        assertEquals(a.get("fieldGroupKey"), b.get("fieldGroupKey"));
        assertEquals(2, a.get("sharedWidgetCount").asInt());
        assertFalse(a.get("hasTooltip").asBoolean());
        assertFalse(a.get("isTaggedInForm").asBoolean());
        assertEquals("Text", t.get("fieldType").asText());
        assertEquals("Your name", t.get("tooltip").asText());
        assertTrue(t.get("hasTooltip").asBoolean());
        assertTrue(t.get("isTaggedInForm").asBoolean());
        assertEquals(1, t.get("sharedWidgetCount").asInt());
        try (PDDocument doc = PdfFiles.open(p)) {
            for (JsonNode w : fields) {
                NodeIds.WidgetRef ref = NodeIds.widget(doc, w.get("fieldId").asText());
                assertEquals(w.get("page").asInt(), ref.page());
                assertEquals(w.get("annotIndex").asInt(), ref.annotIndex());
            }
            org.junit.jupiter.api.Assertions.assertThrows(EngineException.class, () -> NodeIds.widget(doc, "w9999-0"));
        }
    }

    private static COSDictionary annot(String subtype, float x0, float y0, float x1, float y1) {
        COSDictionary d = new COSDictionary();
        d.setItem(COSName.TYPE, COSName.ANNOT);
        d.setName(COSName.SUBTYPE, subtype);
        d.setItem(COSName.RECT, Fixtures.nums(x0, y0, x1, y1));
        return d;
    }

    @Test
    void brokenCrossReferenceIsRebuilt() throws Exception {
        Path good = headingsFixture();
        byte[] bytes = Files.readAllBytes(good);
        String s = new String(bytes, StandardCharsets.ISO_8859_1);
        int firstLine = s.indexOf('\n') + 1;
        // Shifting every object by a comment line makes every xref offset wrong.
        String broken = s.substring(0, firstLine) + "%shifted-by-a-comment-line\n" + s.substring(firstLine);
        Path p = dir.resolve("broken.pdf");
        Files.write(p, broken.getBytes(StandardCharsets.ISO_8859_1));
        ObjectNode ins = inspect(p);
        assertEquals(5, ins.get("readingOrder").size());
        assertEquals("Title", ins.get("readingOrder").get(0).get("textPreview").asText());
    }

    @Test
    void cyclesAndAbsurdDepthAreCut() throws Exception {
        Path p;
        try (Fixtures f = new Fixtures()) {
            PDPage page = f.page("BT /F1 12 Tf 72 700 Td /P <</MCID 0>> BDC (x) Tj EMC ET");
            COSDictionary a = f.elem("Sect", f.root(), page);
            COSDictionary b = f.elem("Custom1", a, page, 0);
            Fixtures.kids(b).add(a);
            Fixtures.kids(b).add(b);
            COSDictionary roleMap = new COSDictionary();
            roleMap.setName(COSName.getPDFName("Custom1"), "Custom2");
            roleMap.setName(COSName.getPDFName("Custom2"), "Custom1");
            f.root().setItem(COSName.ROLE_MAP, roleMap);
            COSDictionary deep = f.elem("Div", f.root(), page);
            for (int i = 0; i < 1000; i++) {
                deep = f.elem("Div", deep, page);
            }
            p = f.save(dir, "cycles.pdf");
        }
        ObjectNode ins = inspect(p);
        JsonNode custom = find(ins.get("readingOrder"), "tag", "Custom1");
        assertTrue(List.of("Custom1", "Custom2").contains(custom.get("mappedTag").asText()));
        assertEquals("x", custom.get("textPreview").asText());
        int maxDepth = 0;
        for (JsonNode s : ins.get("screenReaderItems")) {
            maxDepth = Math.max(maxDepth, s.get("depth").asInt());
        }
        assertTrue(maxDepth < 300, "depth is capped");
    }

    @Test
    void thePageRecordCountsTheRecoveriesOfItsContentPass() throws Exception {
        Path p;
        try (Fixtures f = new Fixtures()) {
            f.page("1 1 1 1 re f");
            f.page("EMC /P <</MCID 0>> BDC 1 1 1 1 re f /Missing Do");
            p = f.save(dir, "recoveries.pdf");
        }
        JsonNode pages = inspect(p).get("pageSizes");
        assertEquals(Json.MAPPER.readTree("{\"unbalancedEmc\":0,\"badMarkedContentOperands\":0,\"badOperands\":0,"
                + "\"unclosedMarkedContent\":0,\"unreadableContent\":0}"), pages.get(0).get("contentRecoveries"));
        assertEquals(Json.MAPPER.readTree("{\"unbalancedEmc\":1,\"badMarkedContentOperands\":0,\"badOperands\":1,"
                + "\"unclosedMarkedContent\":1,\"unreadableContent\":0}"), pages.get(1).get("contentRecoveries"));
    }

    /** XMP packets as producers write them (and break them): the title and PDF/UA part the record reports. */
    static Stream<Arguments> xmpCases() {
        String rdf = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                + "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'";
        String end = "</rdf:Description></rdf:RDF></x:xmpmeta>";
        return Stream.of(
                Arguments.of("part as an element", rdf + " xmlns:pdfuaid='http://www.aiim.org/pdfua/ns/id/'>"
                        + "<pdfuaid:part> 2 </pdfuaid:part>" + end, null, "2"),
                Arguments.of("part under another prefix of the same namespace", rdf
                        + " xmlns:ua='http://www.aiim.org/pdfua/ns/id/' ua:part='1'>" + end, null, "1"),
                Arguments.of("x-default title wins over the first entry", rdf + "><dc:title><rdf:Alt>"
                        + "<rdf:li xml:lang='de'>Titel</rdf:li><rdf:li xml:lang='x-default'> Title </rdf:li>"
                        + "</rdf:Alt></dc:title>" + end, "Title", null),
                Arguments.of("character references", rdf + "><dc:title><rdf:Alt><rdf:li xml:lang='x-default'>"
                        + "Caf&#xE9; &lt;1&gt;</rdf:li></rdf:Alt></dc:title>" + end, "Café <1>", null),
                Arguments.of("a byte that is not UTF-8 costs one character, not the packet", rdf
                        + " xmlns:pdfuaid='http://www.aiim.org/pdfua/ns/id/' pdfuaid:part='1'><dc:title><rdf:Alt>"
                        + "<rdf:li xml:lang='x-default'>A\u00FF B</rdf:li></rdf:Alt></dc:title>" + end, "A\uFFFD B", "1"),
                Arguments.of("a packet that is not XML reports nothing", rdf + "><dc:title>Broken" + end, null, null));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("xmpCases")
    void documentFactsFromXmp(String name, String packet, String title, String part) throws Exception {
        Path p;
        try (Fixtures f = new Fixtures()) {
            f.page("");
            var md = new org.apache.pdfbox.pdmodel.common.PDMetadata(f.doc);
            // \u00FF stands for a lone byte 0xFF, which no UTF-8 text contains.
            md.importXMPMetadata(packet.getBytes(StandardCharsets.ISO_8859_1));
            f.doc.getDocumentCatalog().setMetadata(md);
            p = f.save(dir, "xmp.pdf");
        }
        ObjectNode ins = inspect(p);
        assertEquals(title, ins.has("title") ? ins.get("title").asText() : null);
        assertEquals(part, ins.has("pdfUaPart") ? ins.get("pdfUaPart").asText() : null);
    }

    @Test
    void documentFactsFromCatalogAndXmp() throws Exception {
        Path p;
        try (Fixtures f = new Fixtures()) {
            f.page(PDRectangle.A4, null, 270, "");
            COSDictionary prefs = new COSDictionary();
            prefs.setItem(COSName.getPDFName("DisplayDocTitle"), COSBoolean.TRUE);
            f.doc.getDocumentCatalog().getCOSObject().setItem(COSName.VIEWER_PREFERENCES, prefs);
            String xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                    + "<rdf:Description rdf:about='' xmlns:pdfuaid='http://www.aiim.org/pdfua/ns/id/' pdfuaid:part='1'"
                    + " xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title><rdf:Alt><rdf:li xml:lang='x-default'>"
                    + "Q&amp;A</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>";
            var md = new org.apache.pdfbox.pdmodel.common.PDMetadata(f.doc);
            md.importXMPMetadata(xmp.getBytes(StandardCharsets.UTF_8));
            f.doc.getDocumentCatalog().setMetadata(md);
            f.doc.setVersion(1.7f);
            p = f.save(dir, "facts.pdf");
        }
        ObjectNode ins = inspect(p);
        assertEquals("1", ins.get("pdfUaPart").asText());
        assertEquals("Q&A", ins.get("title").asText());
        assertTrue(ins.get("displayDocTitle").asBoolean());
        assertFalse(ins.get("marked").asBoolean());
        assertFalse(ins.get("hasStructTree").asBoolean());
        assertEquals("1.7", ins.get("pdfVersion").asText());
        assertEquals(Files.size(p), ins.get("fileSizeBytes").asLong());
        assertEquals(PDRectangle.A4.getHeight(), ins.get("pageSizes").get(0).get("widthPt").asDouble(), 0.01);
        assertEquals(0, ins.get("readingOrder").size());
        assertEquals(0, ins.get("outline").size());
    }

    @Test
    void outlineEntriesWithPagesAndDepth() throws Exception {
        Path p;
        try (Fixtures f = new Fixtures()) {
            f.page("");
            PDPage second = f.page("");
            var outline = new org.apache.pdfbox.pdmodel.interactive.documentnavigation.outline.PDDocumentOutline();
            var top = new org.apache.pdfbox.pdmodel.interactive.documentnavigation.outline.PDOutlineItem();
            top.setTitle("Chapter");
            var dest = new org.apache.pdfbox.pdmodel.interactive.documentnavigation.destination.PDPageFitDestination();
            dest.setPage(second);
            top.setDestination(dest);
            var child = new org.apache.pdfbox.pdmodel.interactive.documentnavigation.outline.PDOutlineItem();
            child.setTitle("Section");
            top.addLast(child);
            outline.addLast(top);
            f.doc.getDocumentCatalog().setDocumentOutline(outline);
            // A sibling loop must not hang the walk.
            child.getCOSObject().setItem(COSName.NEXT, top.getCOSObject());
            p = f.save(dir, "outline.pdf");
        }
        JsonNode o = inspect(p).get("outline");
        assertEquals(2, o.size());
        assertEquals("Chapter", o.get(0).get("title").asText());
        assertEquals(2, o.get(0).get("page").asInt());
        assertEquals(0, o.get(0).get("depth").asInt());
        assertEquals(1, o.get(1).get("depth").asInt());
        assertEquals(0, o.get(1).get("page").asInt());
    }

    @Test
    void missingToUnicodeFontsAreNamed() throws Exception {
        Path p;
        try (Fixtures f = new Fixtures()) {
            PDPage page = f.page("BT /F2 12 Tf 72 700 Td (abc) Tj ET");
            COSDictionary type3 = new COSDictionary();
            type3.setItem(COSName.TYPE, COSName.FONT);
            type3.setItem(COSName.SUBTYPE, COSName.TYPE3);
            type3.setName(COSName.NAME, "Glyphs");
            type3.setItem(COSName.FONT_BBOX, Fixtures.nums(0, 0, 1000, 1000));
            type3.setItem(COSName.FONT_MATRIX, Fixtures.nums(0.001f, 0, 0, 0.001f, 0, 0));
            type3.setItem(COSName.CHAR_PROCS, new COSDictionary());
            type3.setInt(COSName.FIRST_CHAR, 97);
            type3.setInt(COSName.LAST_CHAR, 99);
            type3.setItem(COSName.WIDTHS, Fixtures.nums(500, 500, 500));
            COSDictionary enc = new COSDictionary();
            enc.setItem(COSName.DIFFERENCES, new COSArray(List.of(COSInteger.get(97), COSName.getPDFName("g1"),
                    COSName.getPDFName("g2"), COSName.getPDFName("g3"))));
            type3.setItem(COSName.ENCODING, enc);
            page.getResources().getCOSObject().getCOSDictionary(COSName.FONT).setItem(COSName.getPDFName("F2"), type3);
            p = f.save(dir, "fonts.pdf");
        }
        ObjectNode ins = inspect(p);
        assertEquals(1, ins.get("missingToUnicodeFonts").size());
    }
}
