package app.ovra.engine.edits;

import static app.ovra.engine.edits.Fixtures.assertParentTreeConsistent;
import static app.ovra.engine.edits.Fixtures.assertSameRendering;
import static app.ovra.engine.edits.Fixtures.params;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.analysis.AnalyzeMethod;
import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.base.MethodHandler;
import app.ovra.engine.structure.StructNode;
import app.ovra.engine.structure.StructTree;
import app.ovra.engine.pdf.XmpPacket;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.apache.pdfbox.pdmodel.encryption.AccessPermission;
import org.apache.pdfbox.pdmodel.encryption.StandardProtectionPolicy;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class EditMethodsTest {
    @TempDir
    Path dir;
    Path input;
    JsonNode before;

    @BeforeEach
    void setUp() throws Exception {
        input = Fixtures.taggedPdf(dir);
        before = analyze(input);
    }

    static JsonNode analyze(Path pdf) throws Exception {
        ObjectNode p = Json.object();
        p.put("path", pdf.toString());
        p.put("flavour", "ua1");
        return new AnalyzeMethod().handle(p).path("inspection");
    }

    private Path out(String name) {
        return dir.resolve(name + ".pdf");
    }

    private JsonNode run(MethodHandler m, ObjectNode p) throws Exception {
        JsonNode r = m.handle(p);
        assertTrue(Files.size(Path.of(p.get("outputPath").asText())) > 0, "output written");
        return r;
    }

    /** The reading-order node id of the first block whose tag is {@code tag}. */
    private String nodeId(JsonNode analysis, String tag) {
        for (JsonNode n : analysis.path("readingOrder")) {
            if (n.path("tag").asText().equals(tag)) {
                return n.path("nodeId").asText();
            }
        }
        throw new AssertionError("no " + tag + " in the analysis");
    }

    private List<String> readingOrderTags(JsonNode analysis) {
        List<String> out = new ArrayList<>();
        analysis.path("readingOrder").forEach(n -> out.add(n.path("tag").asText()));
        return out;
    }

    /** Every element's tag in document order, straight from the structure tree. */
    private static List<String> treeTags(Path pdf) throws Exception {
        try (PDDocument d = Fixtures.load(pdf)) {
            return StructTree.read(d).nodes().stream().map(StructNode::tag).toList();
        }
    }

    private static String treeId(Path pdf, String tag) throws Exception {
        try (PDDocument d = Fixtures.load(pdf)) {
            return StructTree.read(d).nodes().stream().filter(n -> n.tag().equals(tag)).findFirst().orElseThrow().id();
        }
    }

    private static ArrayNode list(String... ids) {
        ArrayNode a = Json.array();
        for (String s : ids) {
            a.add(s);
        }
        return a;
    }

    @Test
    void markArtifactRemovesTheElementAndKeepsTheContentBytes() throws Exception {
        String figure = before.path("figures").get(0).path("figureId").asText();
        byte[] original = Files.readAllBytes(input);
        ObjectNode p = params(input, out("a"));
        p.put("nodeId", figure);
        run(new MarkArtifactMethod(), p);
        org.junit.jupiter.api.Assertions.assertArrayEquals(original, Files.readAllBytes(input), "input untouched");

        JsonNode after = analyze(out("a"));
        assertEquals(0, after.path("figures").size());
        assertEquals(before.path("untaggedTotalCount").asInt(), after.path("untaggedTotalCount").asInt(),
                "the figure's content became an artifact, not untagged");
        String content = Fixtures.content(out("a"), 0);
        assertTrue(content.contains("/Artifact BMC  .50 0 0 rg 100 500 50 50 re f EMC"), content);
        assertTrue(content.contains("/P <</MCID 0>> BDC BT /F1 12 Tf +72 700 Td (Hello \\(world\\)) Tj ET EMC"));
        assertParentTreeConsistent(out("a"));
        assertSameRendering(input, out("a"));
        assertTrue(Files.exists(input));
    }

    @Test
    void markArtifactTakesSeveralIdsAndWholeSubtrees() throws Exception {
        String table = before.path("tables").get(0).path("tableId").asText();
        ObjectNode p = params(input, out("b"));
        p.set("nodeIds", list(nodeId(before, "H1"), table));
        JsonNode r = run(new MarkArtifactMethod(), p);
        assertEquals(5, r.path("artifactSequences").asInt(), "H1 and the four cells");
        JsonNode after = analyze(out("b"));
        assertEquals(0, after.path("tables").size());
        assertFalse(readingOrderTags(after).contains("H1"));
        assertParentTreeConsistent(out("b"));
    }

    @Test
    void markArtifactRewritesMarkedContentInsideAFormXObject() throws Exception {
        Path in;
        try (app.ovra.engine.analysis.Fixtures f = new app.ovra.engine.analysis.Fixtures()) {
            PDPage page = f.page("q /Fm1 Do Q");
            COSStream form = f.doc.getDocument().createCOSStream();
            form.setItem(COSName.TYPE, COSName.XOBJECT);
            form.setItem(COSName.SUBTYPE, COSName.FORM);
            form.setItem(COSName.BBOX, new PDRectangle(0, 0, 600, 800).getCOSArray());
            form.setInt(COSName.STRUCT_PARENTS, 0);
            try (OutputStream os = form.createOutputStream()) {
                os.write("/Figure <</MCID 0>> BDC 0 0 1 rg 50 50 100 100 re f EMC".getBytes(StandardCharsets.ISO_8859_1));
            }
            page.getResources().getCOSObject().getCOSDictionary(COSName.XOBJECT)
                    .setItem(COSName.getPDFName("Fm1"), form);
            COSDictionary fig = f.elem("Figure", f.root(), page);
            COSDictionary mcr = new COSDictionary();
            mcr.setItem(COSName.TYPE, COSName.MCR);
            mcr.setInt(COSName.MCID, 0);
            mcr.setItem(COSName.getPDFName("Stm"), form);
            mcr.setItem(COSName.PG, page.getCOSObject());
            app.ovra.engine.analysis.Fixtures.kids(fig).add(mcr);
            COSDictionary tree = new COSDictionary();
            tree.setItem(COSName.NUMS, app.ovra.engine.analysis.Fixtures.arr(
                    COSInteger.get(0), app.ovra.engine.analysis.Fixtures.arr(fig)));
            f.root().setItem(COSName.PARENT_TREE, tree);
            in = f.save(dir, "form-xobject.pdf");
        }
        ObjectNode p = params(in, out("fx"));
        p.put("nodeId", treeId(in, "Figure"));
        assertEquals(1, run(new MarkArtifactMethod(), p).path("artifactSequences").asInt());
        try (PDDocument d = Fixtures.load(out("fx"))) {
            COSStream form = (COSStream) d.getPage(0).getResources()
                    .getCOSObject().getCOSDictionary(COSName.XOBJECT)
                    .getDictionaryObject(COSName.getPDFName("Fm1"));
            String content = new String(PageContent.read(form), StandardCharsets.ISO_8859_1);
            assertEquals(" /Artifact BMC  0 0 1 rg 50 50 100 100 re f EMC", content);
            assertTrue(StructTree.read(d).nodes().isEmpty());
        }
        assertSameRendering(in, out("fx"));
    }

    @Test
    void editsRejectUnknownWrongKindAndRootIds() throws Exception {
        String table = before.path("tables").get(0).path("tableId").asText();
        String cell = before.path("tables").get(0).path("rows").get(0).get(0).path("cellId").asText();
        record Case(MethodHandler method, String key, JsonNode value, String expected) {}
        ObjectNode tableAsCell = Json.object();
        tableAsCell.put("cellId", table);
        tableAsCell.put("tag", "TH");
        tableAsCell.put("scope", "Column");
        ObjectNode cellAsFigure = Json.object();
        cellAsFigure.put("figureId", cell);
        cellAsFigure.put("altText", "x");
        cellAsFigure.put("markAsArtifact", false);
        List<Case> cases = List.of(
                new Case(new MarkArtifactMethod(), "nodeId", Json.MAPPER.valueToTree("n999-0"), "\"n999-0\""),
                new Case(new MarkArtifactMethod(), "nodeId", Json.MAPPER.valueToTree("root"), "root"),
                new Case(new ChangeNodeTagMethod(), "nodeId", Json.MAPPER.valueToTree("n4-7/3"), "\"n4-7/3\""),
                new Case(new UnwrapTableMethod(), "tableId", Json.MAPPER.valueToTree(cell), "not a table"),
                new Case(new UpdateTablesMethod(), "updates", Json.array().add(tableAsCell), "not a table cell"),
                new Case(new UpdateFiguresMethod(), "updates", Json.array().add(cellAsFigure), "not a figure"));
        for (Case c : cases) {
            ObjectNode p = params(input, out("bad"));
            p.set(c.key(), c.value());
            p.put("newTag", "P");
            EngineException e = assertThrows(EngineException.class, () -> c.method().handle(p), c.toString());
            assertTrue(e.getMessage().contains(c.expected()), e.getMessage());
        }
    }

    @Test
    void changeNodeTagSetsAnOfferedRoleOnly() throws Exception {
        String para = nodeId(before, "P");
        ObjectNode p = params(input, out("c"));
        p.put("nodeId", para);
        p.put("newTag", "H2");
        run(new ChangeNodeTagMethod(), p);
        assertEquals(List.of("Document", "H2", "H1", "Figure", "Table", "TR", "TH", "TH", "TR", "TD", "TD", "P"),
                treeTags(out("c")));
        assertTrue(readingOrderTags(analyze(out("c"))).contains("H2"));

        p.put("newTag", "Table");
        EngineException e = assertThrows(EngineException.class, () -> new ChangeNodeTagMethod().handle(p));
        assertTrue(e.getMessage().contains("Table"));
    }

    @Test
    void reorderPermutesOnlyTheListedKidsInTheirOwnSlots() throws Exception {
        String docId = treeId(input, "Document");
        List<String> tagsBefore = treeTags(input);
        ObjectNode p = params(input, out("d"));
        p.put("parentId", docId);
        // Table before P: P and the Table swap slots, H1 and Figure stay where they are.
        p.set("orderedChildIds", list(before.path("tables").get(0).path("tableId").asText(), nodeId(before, "P")));
        run(new ReorderMethod(), p);
        assertEquals(List.of("Document", "Table", "TR", "TH", "TH", "TR", "TD", "TD", "H1", "Figure", "P", "P"),
                treeTags(out("d")), "was " + tagsBefore);
        List<String> blocks = new ArrayList<>();
        analyze(out("d")).path("readingOrder").forEach(n -> {
            if (n.path("parentId").asText().equals(docId)) {
                blocks.add(n.path("tag").asText());
            }
        });
        assertEquals(List.of("Table", "H1", "Figure", "P", "P"), blocks, "the analysis reads the new order");
        assertParentTreeConsistent(out("d"));

        ObjectNode empty = params(input, out("e"));
        empty.put("parentId", "root");
        empty.set("orderedChildIds", Json.array());
        run(new ReorderMethod(), empty);
        assertEquals(tagsBefore, treeTags(out("e")));

        ObjectNode notChild = params(input, out("f"));
        notChild.put("parentId", "root");
        notChild.set("orderedChildIds", list(nodeId(before, "H1")));
        assertThrows(EngineException.class, () -> new ReorderMethod().handle(notChild));
    }

    @Test
    void updateTablesSetsTagsScopesAndSpansWithinTheGrid() throws Exception {
        JsonNode rows = before.path("tables").get(0).path("rows");
        String th1 = rows.get(0).get(0).path("cellId").asText();
        String td1 = rows.get(1).get(0).path("cellId").asText();
        ArrayNode updates = Json.array();
        updates.addObject().put("cellId", th1).put("tag", "TH").put("scope", "Column").put("colSpan", 2);
        updates.addObject().put("cellId", td1).put("tag", "TH").put("scope", "Row");
        ObjectNode p = params(input, out("g"));
        p.set("updates", updates);
        assertEquals(2, run(new UpdateTablesMethod(), p).path("updatedCells").asInt());
        JsonNode t = analyze(out("g")).path("tables").get(0).path("rows");
        assertEquals("Column", t.get(0).get(0).path("scope").asText());
        assertEquals(2, t.get(0).get(0).path("colSpan").asInt());
        assertEquals("TH", t.get(1).get(0).path("tag").asText());
        assertEquals("Row", t.get(1).get(0).path("scope").asText());

        record Bad(String key, int span) {}
        for (Bad b : List.of(new Bad("rowSpan", 0), new Bad("rowSpan", 3), new Bad("colSpan", 3), new Bad("colSpan", -1))) {
            ArrayNode u = Json.array();
            u.addObject().put("cellId", th1).put("tag", "TH").put("scope", "Column").put(b.key(), b.span());
            ObjectNode bad = params(input, out("h"));
            bad.set("updates", u);
            assertThrows(EngineException.class, () -> new UpdateTablesMethod().handle(bad), b.toString());
        }

        ObjectNode empty = params(input, out("i"));
        empty.set("updates", Json.array());
        assertEquals(0, run(new UpdateTablesMethod(), empty).path("updatedCells").asInt());
    }

    @Test
    void unwrapTableTurnsTheTableIntoDivsAndParagraphs() throws Exception {
        ObjectNode p = params(input, out("j"));
        p.put("tableId", before.path("tables").get(0).path("tableId").asText());
        assertEquals(7, run(new UnwrapTableMethod(), p).path("unwrappedNodes").asInt());
        JsonNode after = analyze(out("j"));
        assertEquals(0, after.path("tables").size());
        assertEquals(List.of("Document", "P", "H1", "Figure", "Div", "Div", "P", "P", "Div", "P", "P", "P"),
                treeTags(out("j")));
        assertParentTreeConsistent(out("j"));
    }

    @Test
    void updateFiguresSetsAltTextOrMakesAnArtifact() throws Exception {
        String fig = before.path("figures").get(0).path("figureId").asText();
        ObjectNode p = params(input, out("k"));
        p.set("updates", Json.array().add(Json.object().put("figureId", fig).put("altText", "Red square").put("markAsArtifact", false)));
        run(new UpdateFiguresMethod(), p);
        assertEquals("Red square", analyze(out("k")).path("figures").get(0).path("altText").asText());

        ObjectNode q = params(out("k"), out("l"));
        q.set("updates", Json.array().add(Json.object().put("figureId", fig).put("altText", "").put("markAsArtifact", true)));
        assertEquals(1, run(new UpdateFiguresMethod(), q).path("artifactsApplied").asInt());
        assertEquals(0, analyze(out("l")).path("figures").size());
        assertParentTreeConsistent(out("l"));
        assertSameRendering(input, out("l"));
    }

    @Test
    void updateFormFieldsWritesTooltipsAndFormTags() throws Exception {
        Path form = dir.resolve("form.pdf");
        Fixtures.addTextField(input, form);
        JsonNode a = analyze(form);
        JsonNode field = a.path("formFields").get(0);
        assertFalse(field.path("isTaggedInForm").asBoolean());
        ObjectNode p = params(form, out("m"));
        p.set("updates", Json.array().add(Json.object().put("fieldId", field.path("fieldId").asText())
                .put("page", field.path("page").asInt()).put("annotIndex", field.path("annotIndex").asInt())
                .put("tooltip", "Applicant name").put("updateTooltip", true).put("ensureFormTag", true)));
        JsonNode r = run(new UpdateFormFieldsMethod(), p);
        assertEquals(1, r.path("updated").asInt());
        assertEquals(1, r.path("tooltipApplied").asInt());
        assertEquals(1, r.path("taggedApplied").asInt());
        JsonNode after = analyze(out("m")).path("formFields").get(0);
        assertEquals("Applicant name", after.path("tooltip").asText());
        assertTrue(after.path("isTaggedInForm").asBoolean());
        assertParentTreeConsistent(out("m"));

        // Tagging again changes nothing; a stale position is refused.
        ObjectNode again = params(out("m"), out("n"));
        again.set("updates", Json.array().add(Json.object().put("fieldId", field.path("fieldId").asText())
                .put("page", field.path("page").asInt()).put("annotIndex", field.path("annotIndex").asInt())
                .put("ensureFormTag", true)));
        assertEquals(0, run(new UpdateFormFieldsMethod(), again).path("taggedApplied").asInt());
        ((ObjectNode) again.path("updates").get(0)).put("annotIndex", 5);
        assertThrows(EngineException.class, () -> new UpdateFormFieldsMethod().handle(again));
    }

    @Test
    void aWidgetReferencedFromAnotherElementIsWrappedInAFormInPlace() throws Exception {
        Path form = dir.resolve("form.pdf");
        Fixtures.addTextField(input, form);
        Path linked = dir.resolve("linked.pdf");
        try (PDDocument d = Fixtures.load(form)) {
            COSDictionary widget = (COSDictionary) d.getPage(0).getCOSObject().getCOSArray(COSName.ANNOTS).getObject(0);
            COSDictionary root = d.getDocumentCatalog().getStructureTreeRoot().getCOSObject();
            COSDictionary para = (COSDictionary) ((COSDictionary) root.getCOSArray(COSName.K).getObject(0))
                    .getCOSArray(COSName.K).getObject(0);
            COSDictionary objr = new COSDictionary();
            objr.setItem(COSName.TYPE, COSName.OBJR);
            objr.setItem(COSName.OBJ, widget);
            para.setItem(COSName.K, app.ovra.engine.analysis.Fixtures.arr(COSInteger.ZERO, objr));
            widget.setInt(COSName.STRUCT_PARENT, 2);
            root.getCOSDictionary(COSName.PARENT_TREE).getCOSArray(COSName.NUMS).add(COSInteger.get(2));
            root.getCOSDictionary(COSName.PARENT_TREE).getCOSArray(COSName.NUMS).add(para);
            root.setInt(COSName.PARENT_TREE_NEXT_KEY, 3);
            d.save(linked.toFile());
        }
        assertParentTreeConsistent(linked);
        JsonNode field = analyze(linked).path("formFields").get(0);
        assertFalse(field.path("isTaggedInForm").asBoolean());
        ObjectNode p = params(linked, out("linked-out"));
        p.set("updates", Json.array().add(Json.object().put("fieldId", field.path("fieldId").asText())
                .put("page", field.path("page").asInt()).put("annotIndex", field.path("annotIndex").asInt())
                .put("ensureFormTag", true)));
        assertEquals(1, run(new UpdateFormFieldsMethod(), p).path("taggedApplied").asInt());
        assertTrue(analyze(out("linked-out")).path("formFields").get(0).path("isTaggedInForm").asBoolean());
        assertEquals(List.of("Document", "P", "Form", "H1"), treeTags(out("linked-out")).subList(0, 4));
        assertParentTreeConsistent(out("linked-out"));
    }

    @Test
    void aPageLeftWithoutStructureContentGivesUpItsParentTreeKey() throws Exception {
        // Page 2's only element becomes an artifact; a widget tagged afterwards must not get page 2's old key.
        JsonNode order = before.path("readingOrder");
        String page2 = null;
        for (JsonNode n : order) {
            if (n.path("page").asInt() == 2) {
                page2 = n.path("nodeId").asText();
            }
        }
        ObjectNode p = params(input, out("p2-artifact"));
        p.put("nodeId", page2);
        run(new MarkArtifactMethod(), p);
        assertParentTreeConsistent(out("p2-artifact"));
        try (PDDocument d = Fixtures.load(out("p2-artifact"))) {
            assertFalse(d.getPage(1).getCOSObject().containsKey(COSName.STRUCT_PARENTS));
        }
        Path form = dir.resolve("p2-form.pdf");
        Fixtures.addTextField(out("p2-artifact"), form);
        JsonNode field = analyze(form).path("formFields").get(0);
        ObjectNode f = params(form, out("p2-tagged"));
        f.set("updates", Json.array().add(Json.object().put("fieldId", field.path("fieldId").asText())
                .put("page", 1).put("annotIndex", 0).put("ensureFormTag", true)));
        assertEquals(1, run(new UpdateFormFieldsMethod(), f).path("taggedApplied").asInt());
        assertParentTreeConsistent(out("p2-tagged"));
    }

    @Test
    void updateMetadataSetsWhatIsGivenAndKeepsWhatIsNull() throws Exception {
        ObjectNode p = params(input, out("o"));
        p.put("title", "Quarterly Report");
        p.put("language", "de-DE");
        p.put("displayDocTitle", true);
        p.put("targetPart", "2");
        run(new UpdateMetadataMethod(), p);
        JsonNode a = analyze(out("o"));
        assertEquals("Quarterly Report", a.path("title").asText());
        assertEquals("de-DE", a.path("language").asText());
        assertTrue(a.path("displayDocTitle").asBoolean());
        assertEquals("2", a.path("pdfUaPart").asText());
        try (PDDocument d = Fixtures.load(out("o"))) {
            assertEquals("Quarterly Report", XmpPacket.of(d).title());
            assertEquals("2024", XmpPacket.of(d).pdfUaRev());
        }

        ObjectNode nulls = params(out("o"), out("p"));
        nulls.putNull("title");
        nulls.putNull("language");
        nulls.putNull("displayDocTitle");
        nulls.putNull("targetPart");
        run(new UpdateMetadataMethod(), nulls);
        JsonNode b = analyze(out("p"));
        assertEquals("Quarterly Report", b.path("title").asText());
        assertEquals("de-DE", b.path("language").asText());
        assertTrue(b.path("displayDocTitle").asBoolean());
        assertEquals("2", b.path("pdfUaPart").asText());

        // A document without XMP keeps its information title when only the identification is written.
        Path titled = dir.resolve("titled.pdf");
        try (PDDocument d = Fixtures.load(input)) {
            d.getDocumentInformation().setTitle("Old title");
            d.save(titled.toFile());
        }
        ObjectNode partOnly = params(titled, out("p2"));
        partOnly.put("targetPart", "1");
        run(new UpdateMetadataMethod(), partOnly);
        try (PDDocument d = Fixtures.load(out("p2"))) {
            assertEquals("Old title", XmpPacket.of(d).title());
            assertEquals("1", XmpPacket.of(d).pdfUaPart());
        }

        ObjectNode badLang = params(input, out("q"));
        badLang.put("language", "not a tag!");
        assertThrows(EngineException.class, () -> new UpdateMetadataMethod().handle(badLang));
    }

    @Test
    void markUntaggedArtifactWrapsExactlyTheReportedRunsPixelIdentically() throws Exception {
        int reported = before.path("untaggedTotalCount").asInt();
        assertEquals(3, reported);
        ObjectNode p = params(input, out("r"));
        p.putNull("page");
        assertEquals(reported, run(new MarkUntaggedArtifactMethod(), p).path("wrappedCount").asInt());
        JsonNode after = analyze(out("r"));
        assertEquals(0, after.path("untaggedTotalCount").asInt(0));
        assertSameRendering(input, out("r"));
        // Every original line survives byte for byte; only marked-content operators were added.
        for (int page = 0; page < 2; page++) {
            String original = page == 0 ? Fixtures.PAGE1 : Fixtures.PAGE2;
            String rewritten = Fixtures.content(out("r"), page);
            if (page == 1) {
                assertTrue(rewritten.contains("BI /W 2 /H 2 /BPC 8 /CS /G ID \0EI\u00ff\nEI"), "inline image kept byte for byte");
            }
            String stripped = rewritten.replace("/Artifact BMC", "").replace("EMC", "").replaceAll("\\s+", "");
            assertEquals(original.replace("EMC", "").replace("/Artifact BMC", "").replaceAll("\\s+", ""), stripped);
        }

        ObjectNode one = params(input, out("s"));
        one.put("page", 2);
        assertEquals(1, run(new MarkUntaggedArtifactMethod(), one).path("wrappedCount").asInt());
        assertEquals(2, analyze(out("s")).path("untaggedTotalCount").asInt());

        for (int bad : new int[] {0, 3}) {
            ObjectNode q = params(input, out("t"));
            q.put("page", bad);
            EngineException e = assertThrows(EngineException.class, () -> new MarkUntaggedArtifactMethod().handle(q));
            assertTrue(e.getMessage().contains("Page " + bad), e.getMessage());
        }
    }

    @Test
    void badDocumentsAreRefusedWithAMessage() throws Exception {
        Path untagged;
        try (app.ovra.engine.analysis.Fixtures f = new app.ovra.engine.analysis.Fixtures()) {
            f.page(Fixtures.PAGE2);
            untagged = f.save(dir, "untagged.pdf");
        }
        ObjectNode p = params(untagged, out("u"));
        p.putNull("page");
        assertTrue(assertThrows(EngineException.class, () -> new MarkUntaggedArtifactMethod().handle(p))
                .getMessage().contains("structure tree"));

        Path encrypted = dir.resolve("encrypted.pdf");
        try (PDDocument d = Fixtures.load(input)) {
            StandardProtectionPolicy policy = new StandardProtectionPolicy("owner", "", new AccessPermission());
            d.protect(policy);
            d.save(encrypted.toFile());
        }
        ObjectNode enc = params(encrypted, out("v"));
        enc.put("title", "x");
        assertTrue(assertThrows(EngineException.class, () -> new UpdateMetadataMethod().handle(enc))
                .getMessage().contains("encrypted"));

        ObjectNode same = params(input, input);
        same.put("title", "x");
        assertThrows(EngineException.class, () -> new UpdateMetadataMethod().handle(same));
        ObjectNode missing = params(dir.resolve("nope.pdf"), out("w"));
        assertTrue(assertThrows(EngineException.class, () -> new UpdateMetadataMethod().handle(missing))
                .getMessage().contains("not found"));
    }

    @Test
    void malformedTreesAreEditedWithoutLooping() throws Exception {
        Path bad = dir.resolve("cyclic.pdf");
        try (PDDocument d = Fixtures.load(input)) {
            COSDictionary root = d.getDocumentCatalog().getStructureTreeRoot().getCOSObject();
            COSDictionary document = (COSDictionary) root.getCOSArray(COSName.K).getObject(0);
            COSDictionary h1 = (COSDictionary) document.getCOSArray(COSName.K).getObject(1);
            // H1 lists its own ancestor and some garbage among its kids; the figure lost its /P.
            h1.getCOSArray(COSName.K).add(document);
            h1.getCOSArray(COSName.K).add(new org.apache.pdfbox.cos.COSString("junk"));
            ((COSDictionary) document.getCOSArray(COSName.K).getObject(2)).removeItem(COSName.P);
            d.save(bad.toFile());
        }
        ObjectNode p = params(bad, out("y"));
        p.put("nodeId", treeId(bad, "H1"));
        run(new MarkArtifactMethod(), p);
        assertFalse(treeTags(out("y")).contains("H1"));
        assertTrue(treeTags(out("y")).contains("Figure"));
        String content = Fixtures.content(out("y"), 0);
        assertFalse(content.contains("/H1 <</MCID 1>> BDC"));
        assertTrue(content.contains("/Figure <</MCID 2>> BDC") && content.contains("/P <</MCID 0>> BDC"),
                "the cycle back to Document does not make H1 own the whole document: " + content);
        assertParentTreeConsistent(out("y"));
    }

    @Test
    void structureEditsNeedATree() throws Exception {
        Path untagged = dir.resolve("plain.pdf");
        try (PDDocument d = new PDDocument()) {
            d.addPage(new PDPage());
            d.save(untagged.toFile());
        }
        ObjectNode p = params(untagged, out("x"));
        p.put("nodeId", "n1-0");
        p.put("newTag", "P");
        for (MethodHandler m : List.of(new MarkArtifactMethod(), new ChangeNodeTagMethod())) {
            assertTrue(assertThrows(EngineException.class, () -> m.handle(p)).getMessage().contains("structure tree"));
        }
    }
}
