package app.ovra.engine.edits;

import static app.ovra.engine.edits.Fixtures.assertNoNewFailures;
import static app.ovra.engine.edits.Fixtures.assertParentTreeConsistent;
import static app.ovra.engine.edits.Fixtures.assertSameRendering;
import static app.ovra.engine.edits.Fixtures.elementId;
import static app.ovra.engine.edits.Fixtures.elementTypes;
import static app.ovra.engine.edits.Fixtures.nestingFaults;
import static app.ovra.engine.edits.Fixtures.params;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.base.MethodHandler;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** Edits on files in the patterns of other producers (see {@link ProducerFixtures}). */
class ProducerPatternsTest {
    @TempDir
    Path dir;

    private int outputs;

    private Path out(String name) {
        return dir.resolve(name + "-" + (outputs++) + ".pdf");
    }

    private static JsonNode analyze(Path pdf) throws Exception {
        return EditMethodsTest.analyze(pdf);
    }

    static ObjectNode formTag(Path in, Path out) throws Exception {
        JsonNode field = analyze(in).path("formFields").get(0);
        ObjectNode p = params(in, out);
        p.set("updates", Json.array().add(Json.object().put("fieldId", field.path("fieldId").asText())
                .put("page", field.path("page").asInt()).put("annotIndex", field.path("annotIndex").asInt())
                .put("tooltip", "Your name").put("updateTooltip", true).put("ensureFormTag", true)));
        return p;
    }

    static ObjectNode markArtifact(Path in, Path out, String... ids) {
        ObjectNode p = params(in, out);
        p.set("nodeIds", Json.MAPPER.valueToTree(List.of(ids)));
        return p;
    }

    private static ObjectNode figureArtifact(Path in, Path out, String figureId) {
        ObjectNode p = params(in, out);
        p.set("updates", Json.array().add(Json.object().put("figureId", figureId).put("altText", "")
                .put("markAsArtifact", true)));
        return p;
    }

    /** The ParentTree entry for a key, resolved. */
    private static COSBase entry(PDDocument d, int key) {
        java.util.Map<Integer, COSBase> nums = new java.util.HashMap<>();
        Fixtures.flatten(d.getDocumentCatalog().getStructureTreeRoot().getCOSObject().getCOSDictionary(COSName.PARENT_TREE),
                nums, 0);
        COSBase v = nums.get(key);
        return v instanceof COSObject o ? o.getObject() : v;
    }

    @Test
    void newParentTreeKeysStayAboveTheKeysOfLinksTheTreeDoesNotReach() throws Exception {
        Path in = ProducerFixtures.keyedLinks(dir);
        assertParentTreeConsistent(in);
        String figure = elementId(in, "Figure", 0);
        record Case(String name, MethodHandler method, ObjectNode params) {}
        Path formOut = out("form");
        List<Case> cases = List.of(
                new Case("updateFormFields", new UpdateFormFieldsMethod(), formTag(in, formOut)),
                new Case("markArtifact", new MarkArtifactMethod(), markArtifact(in, out("artifact"), figure)),
                new Case("updateFigures", new UpdateFiguresMethod(), figureArtifact(in, out("figure"), figure)));
        for (Case c : cases) {
            c.method().handle(c.params());
            Path out = Path.of(c.params().path("outputPath").asText());
            assertParentTreeConsistent(out);
            try (PDDocument d = Fixtures.load(out)) {
                COSArray annots = d.getPage(0).getCOSObject().getCOSArray(COSName.ANNOTS);
                int maxHeld = -1;
                for (int i = 0; i < annots.size(); i++) {
                    COSDictionary a = (COSDictionary) annots.getObject(i);
                    int key = a.getInt(COSName.STRUCT_PARENT, -1);
                    maxHeld = Math.max(maxHeld, key);
                    if (COSName.LINK.equals(a.getCOSName(COSName.SUBTYPE))) {
                        assertEquals(i + 1, key, c.name() + ": link " + (i + 1) + " keeps its key");
                        COSDictionary owner = (COSDictionary) entry(d, key);
                        assertEquals("Link", owner.getNameAsString(COSName.S), c.name() + ": key " + key + " still names its link");
                        assertEquals(i + 1, ((COSInteger) owner.getCOSArray(COSName.K).getObject(0)).intValue(),
                                c.name() + ": key " + key + " names the link that shows its text");
                    } else if (key >= 0) {
                        assertTrue(key > 4, c.name() + ": the widget's key " + key + " is above every link's key");
                    }
                }
                int next = d.getDocumentCatalog().getStructureTreeRoot().getCOSObject()
                        .getInt(COSName.PARENT_TREE_NEXT_KEY, -1);
                assertTrue(next > maxHeld, c.name() + ": /ParentTreeNextKey " + next + " above every held key " + maxHeld);
            }
        }
    }

    /** The MCIDs an element lists directly. */
    private static List<Integer> mcids(COSDictionary elem) {
        List<Integer> out = new ArrayList<>();
        COSArray k = elem.getCOSArray(COSName.K);
        for (int i = 0; k != null && i < k.size(); i++) {
            if (k.getObject(i) instanceof COSInteger n) {
                out.add(n.intValue());
            }
        }
        return out;
    }

    /** Whether an element's /K holds an object reference to {@code annot}. */
    private static boolean listsReference(COSDictionary elem, COSDictionary annot) {
        COSArray k = elem.getCOSArray(COSName.K);
        for (int i = 0; k != null && i < k.size(); i++) {
            if (k.getObject(i) instanceof COSDictionary d && COSName.OBJR.equals(d.getCOSName(COSName.TYPE))
                    && d.getDictionaryObject(COSName.OBJ) == annot) {
                return true;
            }
        }
        return false;
    }

    @Test
    void everyLinkKeepsAnEntryNamingTheLinkElementThatListsIt() throws Exception {
        Path base = ProducerFixtures.referenceKeyedLinks(dir);
        List<List<Integer>> under = ProducerFixtures.REFERENCE_KEYED_LINK_MCIDS;
        record Variant(String name, boolean listed, String entry) {}
        for (Variant v : List.of(
                new Variant("a reference no element lists (WeasyPrint 62)", false, "reference"),
                new Variant("a reference its Link element lists", true, "reference"),
                new Variant("the Link element that lists its reference", true, "element"),
                new Variant("no entry, the Link element lists its reference", true, "none"))) {
            Path in = out("variant");
            try (PDDocument d = Fixtures.load(base)) {
                COSArray nums = d.getDocumentCatalog().getStructureTreeRoot().getCOSObject()
                        .getCOSDictionary(COSName.PARENT_TREE).getCOSArray(COSName.NUMS);
                List<COSDictionary> links = new ArrayList<>();
                for (var n : app.ovra.engine.structure.StructTree.read(d).nodes()) {
                    if (n.tag().equals("Link")) {
                        links.add(n.dictionary());
                    }
                }
                for (int key = 4; key >= 1; key--) {
                    List<Integer> expected = under.get(key - 1);
                    COSDictionary link = links.stream().filter(l -> mcids(l).equals(expected)).findFirst().orElseThrow();
                    int at = nums.indexOf(COSInteger.get(key));
                    if (v.listed()) {
                        link.getCOSArray(COSName.K).add(nums.get(at + 1));
                    }
                    if (v.entry().equals("element")) {
                        nums.set(at + 1, link);
                    } else if (v.entry().equals("none")) {
                        nums.remove(at + 1);
                        nums.remove(at);
                    }
                }
                d.save(in.toFile());
            }
            record Case(String name, MethodHandler method, ObjectNode params) {}
            for (Case c : List.of(
                    new Case("markArtifact", new MarkArtifactMethod(), markArtifact(in, out("artifact"), elementId(in, "Figure", 0))),
                    new Case("updateFormFields", new UpdateFormFieldsMethod(), formTag(in, out("form"))))) {
                String label = v.name() + " / " + c.name();
                c.method().handle(c.params());
                Path out = Path.of(c.params().path("outputPath").asText());
                assertParentTreeConsistent(out);
                try (PDDocument d = Fixtures.load(out)) {
                    int seen = 0;
                    for (var a : d.getPage(0).getAnnotations()) {
                        if (!(a instanceof org.apache.pdfbox.pdmodel.interactive.annotation.PDAnnotationLink)) {
                            continue;
                        }
                        int key = a.getStructParent();
                        assertTrue(key >= 1 && key <= 4, label + ": a link keeps its key, not " + key);
                        COSBase owner = entry(d, key);
                        assertTrue(owner instanceof COSDictionary o && "Link".equals(o.getNameAsString(COSName.S))
                                && listsReference(o, a.getCOSObject()), label + ": key " + key + " names a Link that lists it");
                        assertEquals(under.get(key - 1), mcids((COSDictionary) owner), label + ": key " + key
                                + " names the Link under the annotation");
                        seen++;
                    }
                    assertEquals(4, seen, label);
                }
            }
        }

        // With no Link under it, a link keeps the entry its producer gave it.
        Path away = out("away");
        try (PDDocument d = Fixtures.load(base)) {
            d.getPage(0).getAnnotations().get(0).setRectangle(new org.apache.pdfbox.pdmodel.common.PDRectangle(400, 100, 30, 15));
            d.save(away.toFile());
        }
        Path out = out("away-artifact");
        new MarkArtifactMethod().handle(markArtifact(away, out, elementId(away, "Figure", 0)));
        assertParentTreeConsistent(out);
        try (PDDocument d = Fixtures.load(out)) {
            var a = d.getPage(0).getAnnotations().get(0);
            assertTrue(entry(d, a.getStructParent()) instanceof COSDictionary r && COSName.OBJR.equals(r.getCOSName(COSName.TYPE))
                    && r.getDictionaryObject(COSName.OBJ) == a.getCOSObject(), "the link's own reference stays its entry");
        }
    }

    /** Every edit that detaches or re-keys content, with the checks each such output must pass. */
    private void assertSoundArtifactEdit(Path in, Path out, String label) throws Exception {
        assertParentTreeConsistent(out);
        assertEquals(List.of(), nestingFaults(out), label);
        assertNoNewFailures(in, out, Set.of(), label);
        assertSameRendering(in, out);
        try (PDDocument a = Fixtures.load(in); PDDocument b = Fixtures.load(out)) {
            for (int i = 0; i < a.getNumberOfPages(); i++) {
                String before = new String(PageContent.read(a.getPage(i)), StandardCharsets.ISO_8859_1);
                String after = new String(PageContent.read(b.getPage(i)), StandardCharsets.ISO_8859_1);
                assertEquals(Fixtures.withoutMarkedContent(before), Fixtures.withoutMarkedContent(after),
                        label + ": only marked-content operators changed on page " + (i + 1));
            }
        }
    }

    @Test
    void anArtifactInsideAPageWideSequenceSplitsThatSequence() throws Exception {
        Path in = ProducerFixtures.weasyPrint(dir);
        assertEquals(List.of(), nestingFaults(in));
        String wrapper = elementId(in, "NonStruct", 0);
        String figure1 = elementId(in, "Figure", 0);
        String figure2 = elementId(in, "Figure", 1);
        String heading = elementId(in, "H1", 0);
        record Case(String name, List<String> ids, List<Integer> page1, List<Integer> page2) {}
        for (Case c : List.of(
                // The wrapper closes before the figure and opens again after it as MCID 5.
                new Case("figure mid-page", List.of(figure1), List.of(0, 1, 2, 5, 4), List.of(0, 1, 2, 3, 4, 5, 6)),
                // Nothing follows the last figure inside the wrapper: it is not opened again.
                new Case("figure at the end", List.of(figure2), List.of(0, 1, 2, 3, 4), List.of(0, 1, 2, 3, 4, 5)),
                new Case("heading and figure", List.of(heading, figure1), List.of(0, 5, 2, 6, 4), List.of(0, 1, 2, 3, 4, 5, 6)),
                // The wrapper itself: its own drawing becomes an artifact, what is nested in it stays tagged.
                new Case("the wrapper", List.of(wrapper), List.of(1, 2, 3, 4), List.of(0, 1, 2, 3, 4, 5, 6)))) {
            Path out = out("split");
            JsonNode r = new MarkArtifactMethod().handle(markArtifact(in, out, c.ids().toArray(String[]::new)));
            assertEquals(c.ids().size(), r.path("artifactSequences").asInt(), c.name());
            try (PDDocument d = Fixtures.load(out)) {
                assertEquals(c.page1(), Fixtures.contentMcids(d.getPage(0)), c.name() + ": MCIDs on page 1");
                assertEquals(c.page2(), Fixtures.contentMcids(d.getPage(1)), c.name() + ": MCIDs on page 2");
            }
            assertSoundArtifactEdit(in, out, c.name());
        }
    }

    /** The WeasyPrint-style file with page 1's content replaced. */
    private Path withPage1(Path in, String from, String to) throws Exception {
        Path out = out("variant");
        try (PDDocument d = Fixtures.load(in)) {
            PDPage page = d.getPage(0);
            String content = new String(PageContent.read(page), StandardCharsets.ISO_8859_1);
            assertTrue(content.contains(from));
            PageContent.write(d, page, content.replace(from, to).getBytes(StandardCharsets.ISO_8859_1));
            d.save(out.toFile());
        }
        return out;
    }

    @Test
    void anEnclosingSequenceThatCannotBeSplitFaithfullyIsRefusedNamingTheElement() throws Exception {
        Path in = ProducerFixtures.weasyPrint(dir);
        String figure = elementId(in, "Figure", 0);
        record Case(String name, Path file, String expected) {}
        for (Case c : List.of(
                new Case("replacement text", withPage1(in, "/NonStruct <</MCID 0>>", "/NonStruct <</MCID 0 /ActualText (Page)>>"),
                        "replacement text"),
                new Case("never closed", withPage1(in, "EMC\nEMC", "EMC\n"), "not properly closed"))) {
            Path out = out("refused");
            EngineException e = assertThrows(EngineException.class,
                    () -> new MarkArtifactMethod().handle(markArtifact(c.file(), out, figure)), c.name());
            assertTrue(e.getMessage().contains("\"" + figure + "\"") && e.getMessage().contains(c.expected())
                    && e.getMessage().contains("page 1"), e.getMessage());
            assertFalse(Files.exists(out), c.name() + ": nothing written");
        }
    }

    @Test
    void unwrappingATableKeepsEveryElementValidWhereItNowStands() throws Exception {
        Path weasy = ProducerFixtures.weasyPrint(dir);
        // A cell that holds an inline element: once unwrapped it must be a paragraph, not a Div that
        // readers look through (which would leave a Span directly in the Document).
        Path spanCell = out("span-cell");
        try (PDDocument d = Fixtures.load(weasy)) {
            COSDictionary td = (COSDictionary) d.getDocumentCatalog().getStructureTreeRoot().getCOSObject()
                    .getCOSArray(COSName.K).getObject(0);
            for (String step : List.of("Table", "TR#1", "TD")) {
                COSArray k = td.getCOSArray(COSName.K);
                String type = step.split("#")[0];
                int skip = step.contains("#") ? Integer.parseInt(step.split("#")[1]) : 0;
                for (int i = 0; i < k.size(); i++) {
                    if (k.getObject(i) instanceof COSDictionary e && type.equals(e.getNameAsString(COSName.S)) && skip-- == 0) {
                        td = e;
                        break;
                    }
                }
            }
            COSDictionary span = app.ovra.engine.structure.StructElements.append("Span", td, d.getPage(1));
            span.getCOSArray(COSName.K).add(td.getCOSArray(COSName.K).get(0));
            td.getCOSArray(COSName.K).remove(0);
            ((COSArray) entry(d, 1)).set(4, span);
            d.save(spanCell.toFile());
        }
        assertParentTreeConsistent(spanCell);
        for (Path in : List.of(ProducerFixtures.libreOffice(dir), weasy, spanCell)) {
            Path out = out("unwrapped");
            ObjectNode p = params(in, out);
            p.put("tableId", elementId(in, "Table", 0));
            new UnwrapTableMethod().handle(p);
            List<String> types = elementTypes(out);
            assertFalse(types.contains("Caption") || types.contains("Table") || types.contains("TD"), types.toString());
            assertNoNewFailures(in, out, Set.of(), in.getFileName().toString());
            assertParentTreeConsistent(out);
        }

        // Inside a paragraph the Div that the table would become has no valid place: refused.
        Path inParagraph = out("table-in-p");
        try (PDDocument d = Fixtures.load(weasy)) {
            COSDictionary document = (COSDictionary) d.getDocumentCatalog().getStructureTreeRoot().getCOSObject()
                    .getCOSArray(COSName.K).getObject(0);
            COSArray kids = document.getCOSArray(COSName.K);
            COSDictionary para = null;
            COSDictionary table = null;
            for (int i = 0; i < kids.size(); i++) {
                COSDictionary e = (COSDictionary) kids.getObject(i);
                para = para == null && "P".equals(e.getNameAsString(COSName.S)) ? e : para;
                table = "Table".equals(e.getNameAsString(COSName.S)) ? e : table;
            }
            kids.remove(table);
            para.getCOSArray(COSName.K).add(table);
            table.setItem(COSName.P, para);
            d.save(inParagraph.toFile());
        }
        ObjectNode p = params(inParagraph, out("refused"));
        p.put("tableId", elementId(inParagraph, "Table", 0));
        EngineException e = assertThrows(EngineException.class, () -> new UnwrapTableMethod().handle(p));
        assertTrue(e.getMessage().contains("<P>") && e.getMessage().contains(p.path("tableId").asText()), e.getMessage());
    }

    @Test
    void aTableWrappedInASecondTableIsUnwrappedWholeFromEitherWrapper() throws Exception {
        Path in = ProducerFixtures.weasyPrintTables(dir);
        assertParentTreeConsistent(in);
        List<String> table = List.of("Table", "Table", "THead", "TR", "TH", "TH", "TBody", "TR", "TD", "TD");
        List<String> captioned = new ArrayList<>(table);
        captioned.add(2, "Caption");
        List<String> divs = List.of("Div", "Div", "Div", "Div", "P", "P", "Div", "Div", "P", "P");
        List<String> captionedDivs = new ArrayList<>(divs);
        captionedDivs.add(2, "P");
        // The types of the first and the second table afterwards.
        record Case(String name, int index, List<String> first, List<String> second) {}
        for (Case c : List.of(
                new Case("outer table, the caption inside", 0, captionedDivs, table),
                new Case("inner table, with the caption", 1, captionedDivs, table),
                new Case("outer table, no caption", 2, captioned, divs),
                new Case("inner table, no caption", 3, captioned, divs))) {
            Path out = out("unwrap");
            ObjectNode p = params(in, out);
            p.put("tableId", elementId(in, "Table", c.index()));
            JsonNode r = new UnwrapTableMethod().handle(p);
            List<String> types = new ArrayList<>(List.of("Document", "H1"));
            types.addAll(c.first());
            types.add("P");
            types.addAll(c.second());
            types.add("P");
            assertEquals(types, elementTypes(out), c.name());
            assertEquals((c.index() < 2 ? c.first() : c.second()).size(), r.path("unwrappedNodes").asInt(), c.name());
            assertEquals(Fixtures.content(in, 0), Fixtures.content(out, 0), c.name() + ": the page content is untouched");
            assertEquals(mcidOrder(in), mcidOrder(out), c.name() + ": the content keeps its order in the tree");
            assertParentTreeConsistent(out);
            assertNoNewFailures(in, out, Set.of(), c.name());
        }
    }

    /** The MCIDs of page 1 in the order a reader walks the tree. */
    private static List<Integer> mcidOrder(Path pdf) throws Exception {
        List<Integer> out = new ArrayList<>();
        try (PDDocument d = Fixtures.load(pdf)) {
            for (var n : app.ovra.engine.structure.StructTree.read(d).nodes()) {
                out.addAll(mcids(n.dictionary()));
            }
        }
        return out;
    }

    @Test
    void markingAnElementThatHoldsALinkKeepsTheLinkTaggedAndSaysSo() throws Exception {
        Path office = ProducerFixtures.libreOffice(dir);
        Path links = ProducerFixtures.keyedLinks(dir);
        Path referenced = ProducerFixtures.referenceKeyedLinks(dir);
        String document = elementId(office, "Document", 0);
        record Case(String name, Path in, String id, String warning, List<String> types) {}
        for (Case c : List.of(
                // The paragraph goes; its Link keeps only the annotation and takes the paragraph's place.
                new Case("paragraph with a link", office, elementId(office, "P", 0), "moved to \"" + document + "\"",
                        List.of("Document", "H1", "Link", "Table", "Caption", "TR", "TH", "TH", "TR", "TD", "TD", "Figure",
                                "P", "Link")),
                new Case("the link itself", office, elementId(office, "Link", 0), "keeps only its annotation",
                        List.of("Document", "H1", "P", "Link", "Table", "Caption", "TR", "TH", "TH", "TR", "TD", "TD",
                                "Figure", "P", "Link")),
                // A link the producer keyed to its element only through the ParentTree.
                new Case("link known only to the ParentTree", links, elementId(links, "Link", 2), "keeps only its annotation",
                        List.of("Document", "P", "Link", "Link", "Link", "Link", "Figure")),
                // A link keyed only to a reference of its own (two annotations, one Link element).
                new Case("link keyed to its own reference", referenced, elementId(referenced, "P", 1),
                        "moved to \"" + elementId(referenced, "Document", 0) + "\"",
                        List.of("Document", "P", "Link", "Link", "Link", "Figure")))) {
            Path out = out("link");
            JsonNode r = new MarkArtifactMethod().handle(markArtifact(c.in(), out, c.id()));
            assertEquals(1, r.path("warnings").size(), c.name() + ": " + r);
            String w = r.path("warnings").get(0).asText();
            assertTrue(w.contains("link annotation") && w.contains(c.warning()) && w.contains("page "), w);
            assertEquals(c.types(), elementTypes(out), c.name());
            assertSoundArtifactEdit(c.in(), out, c.name());
            try (PDDocument d = Fixtures.load(out)) {
                for (PDPage page : d.getPages()) {
                    for (var a : page.getAnnotations()) {
                        if (!(a instanceof org.apache.pdfbox.pdmodel.interactive.annotation.PDAnnotationLink)) {
                            continue;
                        }
                        COSBase owner = entry(d, a.getStructParent());
                        assertTrue(owner instanceof COSDictionary o && "Link".equals(o.getNameAsString(COSName.S)),
                                c.name() + ": every link annotation still belongs to a Link element");
                    }
                }
            }
        }
        JsonNode r = new UpdateFiguresMethod().handle(figureArtifact(office, out("figure"), elementId(office, "Figure", 0)));
        assertTrue(r.path("warnings").isArray() && r.path("warnings").isEmpty(), r.toString());

        // A form field leaves the tree with its Form element (the Forms tab tags it again), and the reply says so.
        Path tagged = out("form");
        new UpdateFormFieldsMethod().handle(formTag(links, tagged));
        String form = elementId(tagged, "Form", 0);
        Path untagged = out("form-artifact");
        JsonNode f = new MarkArtifactMethod().handle(markArtifact(tagged, untagged, form));
        assertEquals(1, f.path("warnings").size(), f.toString());
        assertTrue(f.path("warnings").get(0).asText().contains("form field on page 1 that \"" + form + "\" held"), f.toString());
        assertFalse(analyze(untagged).path("formFields").get(0).path("isTaggedInForm").asBoolean());
        assertParentTreeConsistent(untagged);
    }

    /**
     * Every edit method on a file in each producer's pattern (with an untagged text field added
     * where the pattern has none): the output must keep every ParentTree key held once, every MCID
     * mapped back to its owner, no artifact and tagged content nested in each other, the same
     * rendering, and no rule failing under either PDF/UA part that did not fail before.
     */
    @Test
    void everyEditKeepsTheStructureWholeOnEveryProducersPattern() throws Exception {
        List<Path> inputs = new ArrayList<>();
        for (Path p : List.of(ProducerFixtures.libreOffice(dir), ProducerFixtures.weasyPrint(dir))) {
            Path withField = dir.resolve("field-" + p.getFileName());
            Fixtures.addTextField(p, withField);
            inputs.add(withField);
        }
        inputs.add(ProducerFixtures.keyedLinks(dir));
        inputs.add(ProducerFixtures.referenceKeyedLinks(dir));
        interface Request {
            ObjectNode params(Path in, Path out, JsonNode analysis) throws Exception;
        }
        record Edit(String name, MethodHandler method, Request request, Set<String> causes) {
            Edit(String name, MethodHandler method, Request request) {
                this(name, method, request, Set.of());
            }
        }
        List<Edit> edits = List.of(
                new Edit("markArtifact figure", new MarkArtifactMethod(),
                        (in, out, a) -> markArtifact(in, out, elementId(in, "Figure", 0))),
                new Edit("markArtifact several", new MarkArtifactMethod(),
                        (in, out, a) -> markArtifact(in, out, elementId(in, "P", 0), elementId(in, "Figure", 0))),
                new Edit("changeNodeTag", new ChangeNodeTagMethod(), (in, out, a) -> {
                    ObjectNode p = params(in, out);
                    p.put("nodeId", elementId(in, "P", 0));
                    p.put("newTag", "BlockQuote");
                    return p;
                }),
                new Edit("reorder", new ReorderMethod(), (in, out, a) -> {
                    ObjectNode p = params(in, out);
                    p.put("parentId", elementId(in, "Document", 0));
                    p.set("orderedChildIds", Json.MAPPER.valueToTree(List.of(elementId(in, "Figure", 0), elementId(in, "P", 0))));
                    return p;
                }),
                new Edit("updateTables", new UpdateTablesMethod(), (in, out, a) -> {
                    ObjectNode p = params(in, out);
                    JsonNode tables = a.path("tables");
                    p.set("updates", tables.isEmpty() ? Json.array() : Json.array().add(Json.object()
                            .put("cellId", tables.get(0).path("rows").get(0).get(0).path("cellId").asText())
                            .put("tag", "TH").put("scope", "Column")));
                    return p;
                }),
                new Edit("unwrapTable", new UnwrapTableMethod(), (in, out, a) -> {
                    if (a.path("tables").isEmpty()) {
                        return null;
                    }
                    ObjectNode p = params(in, out);
                    p.put("tableId", a.path("tables").get(0).path("tableId").asText());
                    return p;
                }),
                new Edit("updateFigures alt text", new UpdateFiguresMethod(), (in, out, a) -> {
                    ObjectNode p = params(in, out);
                    p.set("updates", Json.array().add(Json.object().put("figureId", elementId(in, "Figure", 0))
                            .put("altText", "A coloured square").put("markAsArtifact", false)));
                    return p;
                }),
                new Edit("updateFigures artifact", new UpdateFiguresMethod(),
                        (in, out, a) -> figureArtifact(in, out, elementId(in, "Figure", 0))),
                // A widget in a Form element needs a label or /Contents under PDF/UA-2; untagged, it did not.
                new Edit("updateFormFields", new UpdateFormFieldsMethod(), (in, out, a) -> formTag(in, out),
                        Set.of("ISO_14289_2:8.10.2.3-1")),
                // The title creates the file's first XMP packet, which then must identify the PDF/UA part.
                new Edit("updateMetadata", new UpdateMetadataMethod(), (in, out, a) -> {
                    ObjectNode p = params(in, out);
                    p.put("title", "A title");
                    p.put("language", "en-GB");
                    return p;
                }, Set.of("ISO_14289_1:5-1", "ISO_14289_2:5-1")),
                new Edit("markUntaggedArtifact", new MarkUntaggedArtifactMethod(), (in, out, a) -> {
                    ObjectNode p = params(in, out);
                    p.putNull("page");
                    return p;
                }),
                // Auto-Fix under PDF/UA-1 declares part 1, which PDF/UA-2 then does not accept.
                new Edit("autofix", new app.ovra.engine.autofix.AutofixMethod(), (in, out, a) -> {
                    ObjectNode p = params(in, out);
                    p.put("flavour", "ua1");
                    p.putObject("options").put("sourceFileName", in.getFileName().toString());
                    return p;
                }, Set.of("ISO_14289_2:5-2", "ISO_14289_2:5-5")));
        for (Path in : inputs) {
            JsonNode analysis = analyze(in);
            List<String> faultsBefore = nestingFaults(in);
            for (Edit e : edits) {
                String label = in.getFileName() + " / " + e.name();
                Path out = out("sweep");
                ObjectNode p = e.request().params(in, out, analysis);
                if (p == null) {
                    continue;
                }
                e.method().handle(p);
                assertParentTreeConsistent(out);
                assertEquals(faultsBefore, nestingFaults(out), label);
                assertSameRendering(in, out);
                assertNoNewFailures(in, out, e.causes(), label);
            }
        }
    }
}
