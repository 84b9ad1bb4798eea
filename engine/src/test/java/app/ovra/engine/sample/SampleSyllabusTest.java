package app.ovra.engine.sample;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.analysis.AnalyzeMethod;
import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.validation.Validation;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import org.apache.pdfbox.Loader;
import org.apache.pdfbox.contentstream.operator.Operator;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.pdfparser.PDFStreamParser;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.font.PDFont;
import org.apache.pdfbox.pdmodel.interactive.annotation.PDAnnotation;
import org.apache.pdfbox.pdmodel.interactive.form.PDField;
import org.apache.pdfbox.text.PDFTextStripper;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class SampleSyllabusTest {
    @TempDir
    static Path dir;
    static Path sample;

    @BeforeAll
    static void writeSample() throws Exception {
        sample = dir.resolve("Syllabus_Fall2026_Sample.pdf");
        ObjectNode params = Json.object();
        params.put("outputPath", sample.toString());
        JsonNode r = new CreateSamplePdfMethod().handle(params);
        assertEquals(sample.toAbsolutePath().toString(), r.get("outputPath").asText());
    }

    @Test
    void failsTheIntendedPdfUa1Rules() throws Exception {
        ObjectNode v = Validation.validate(sample, "ua1");
        assertFalse(v.get("compliant").asBoolean());
        Set<String> failing = new HashSet<>();
        for (JsonNode i : v.get("issues")) {
            failing.add(i.get("clause").asText() + "-" + i.get("testNumber").asInt());
        }
        // title, language (of the document and so of the bookmarks), display title, identification, untagged
        // header, figure alt, heading skip, header-cell scope, field tooltip, tab order
        for (String rule : List.of("7.1-9", "7.2-34", "7.2-2", "7.1-10", "5-1", "7.1-3", "7.3-1", "7.4.2-1", "7.5-1",
                "7.18.1-3", "7.18.3-1")) {
            assertTrue(failing.contains(rule), rule + " in " + failing);
        }
        // Nothing unrelated: embedded fonts, consistent structure.
        if (SampleSyllabus.findFontFiles() != null) {
            assertEquals(11, failing.size(), failing.toString());
        }
    }

    /** Every family of the inspection that the screens read has something in it, with the sample's faults. */
    @Test
    void analysisShowsEveryRecordFamily() throws Exception {
        ObjectNode params = Json.object();
        params.put("path", sample.toString());
        params.put("flavour", "ua1");
        JsonNode ins = new AnalyzeMethod().handle(params).get("inspection");
        for (String family : List.of("readingOrder", "screenReaderItems", "tables", "figures", "formFields",
                "untaggedItems", "outline", "pageSizes")) {
            assertTrue(ins.get(family).isArray() && !ins.get(family).isEmpty(), family + " is empty");
        }
        assertTrue(ins.get("missingToUnicodeFonts").isArray());
        assertEquals(3, ins.get("pageSizes").size());

        assertTrue(any(ins.get("readingOrder"), o -> o.get("mappedTag").asText().equals("H3")
                && o.get("warnings").toString().contains("Heading level skipped: H1 → H3")));
        assertTrue(any(ins.get("tables"), t -> t.get("missingHeaderScopeCount").asInt() > 0));
        assertTrue(any(ins.get("figures"), f -> !f.get("hasAlt").asBoolean()));
        assertTrue(any(ins.get("formFields"), f -> !f.get("hasTooltip").asBoolean()));
        // The running header, once per page (previews read runs of spaces as one).
        String header = SampleSyllabus.RUNNING_HEADER.replaceAll("\\s+", " ");
        assertEquals(3, ins.get("untaggedItems").size(), ins.get("untaggedItems").toString());
        for (JsonNode u : ins.get("untaggedItems")) {
            assertEquals(header, u.get("preview").asText());
        }

        // The bookmarks lead to the headings' pages, the sections under the title.
        List<String> outline = new ArrayList<>();
        for (JsonNode o : ins.get("outline")) {
            outline.add(o.get("depth").asInt() + " " + o.get("title").asText() + " p" + o.get("page").asInt());
        }
        assertEquals(List.of("0 Introduction to Environmental Science p1", "1 Course Description p1", "1 Grading p2",
                "1 Student Information p3"), outline);
    }

    private static boolean any(JsonNode array, java.util.function.Predicate<JsonNode> test) {
        for (JsonNode n : array) {
            if (test.test(n)) {
                return true;
            }
        }
        return false;
    }

    @Test
    void pageOneHasAtLeastFiveLinesOfRealText() throws Exception {
        try (PDDocument doc = Loader.loadPDF(sample.toFile())) {
            assertEquals(3, doc.getNumberOfPages());
            PDFTextStripper s = new PDFTextStripper();
            s.setStartPage(1);
            s.setEndPage(1);
            List<String> lines = new ArrayList<>();
            for (String l : s.getText(doc).split("\\R")) {
                if (!l.isBlank()) {
                    lines.add(l);
                }
            }
            assertTrue(lines.size() >= 5, lines.toString());
            assertTrue(lines.contains("Office hours: Wednesdays 13:00 to 15:00, or by appointment"), lines.toString());
            assertEquals(SampleSyllabus.RUNNING_HEADER, lines.get(0));
            if (SampleSyllabus.findFontFiles() != null) {
                for (PDPage page : doc.getPages()) {
                    for (COSName name : page.getResources().getFontNames()) {
                        PDFont font = page.getResources().getFont(name);
                        assertTrue(font.isEmbedded(), font.getName());
                    }
                }
            }
        }
    }

    @Test
    void structureTreeAndContentAgree() throws Exception {
        try (PDDocument doc = Loader.loadPDF(sample.toFile())) {
            COSDictionary root = doc.getDocumentCatalog().getStructureTreeRoot().getCOSObject();
            COSArray nums = ((COSDictionary) root.getDictionaryObject(COSName.PARENT_TREE)).getCOSArray(COSName.NUMS);
            assertNotNull(nums);
            assertEquals(nums.size() / 2, root.getInt(COSName.PARENT_TREE_NEXT_KEY));
            int index = 0;
            for (PDPage page : doc.getPages()) {
                assertEquals(index, page.getCOSObject().getInt(COSName.STRUCT_PARENTS));
                COSArray parents = (COSArray) nums.getObject(2 * index + 1);
                List<Integer> mcids = mcidsOf(page);
                List<Integer> expected = new ArrayList<>();
                for (int i = 0; i < parents.size(); i++) {
                    expected.add(i);
                    COSDictionary elem = (COSDictionary) parents.getObject(i);
                    assertSame(page.getCOSObject(), elem.getDictionaryObject(COSName.PG));
                    assertTrue(kidsOf(elem).contains(COSInteger.get(i)), "element /K holds MCID " + i);
                }
                assertEquals(expected, mcids, "MCIDs of page " + (index + 1));
                index++;
            }
            // The widget's /StructParent leads to a Form element that references it back.
            PDPage last = doc.getPage(2);
            PDAnnotation widget = last.getAnnotations().get(0);
            COSDictionary form = (COSDictionary) nums.getObject(2 * widget.getStructParent() + 1);
            assertEquals("Form", form.getNameAsString(COSName.S));
            COSDictionary objr = (COSDictionary) kidsOf(form).get(0);
            assertSame(widget.getCOSObject(), objr.getDictionaryObject(COSName.OBJ));
            PDField field = doc.getDocumentCatalog().getAcroForm().getFields().get(0);
            assertEquals(null, field.getAlternateFieldName());
            // Every element points at its parent, and the parent lists it.
            checkParents((COSDictionary) root.getDictionaryObject(COSName.K), root, new HashSet<>());
            // Neither a title nor a language, on purpose.
            assertEquals(null, doc.getDocumentCatalog().getLanguage());
            assertEquals(null, doc.getDocumentInformation().getTitle());
        }
    }

    @Test
    void writesOverAnExistingFileAndRefusesAMissingFolder() throws Exception {
        Path target = Files.writeString(dir.resolve("old.pdf"), "old contents");
        SampleSyllabus.write(target);
        try (PDDocument doc = Loader.loadPDF(target.toFile())) {
            assertEquals(3, doc.getNumberOfPages());
        }
        try (var files = Files.list(dir)) {
            assertTrue(files.noneMatch(p -> p.getFileName().toString().endsWith(".tmp")));
        }
        ObjectNode params = Json.object();
        params.put("outputPath", dir.resolve("no/such/folder/s.pdf").toString());
        assertThrows(EngineException.class, () -> new CreateSamplePdfMethod().handle(params));
        params.put("outputPath", dir.toString());
        assertThrows(EngineException.class, () -> new CreateSamplePdfMethod().handle(params));
        assertThrows(EngineException.class, () -> new CreateSamplePdfMethod().handle(Json.object()));
    }

    private static void checkParents(COSDictionary elem, COSDictionary parent, Set<COSDictionary> seen) {
        assertTrue(seen.add(elem), "element listed twice");
        assertSame(parent, elem.getDictionaryObject(COSName.P));
        for (COSBase kid : kidsOf(elem)) {
            if (kid instanceof COSDictionary && "StructElem".equals(((COSDictionary) kid).getNameAsString(COSName.TYPE))) {
                checkParents((COSDictionary) kid, elem, seen);
            }
        }
    }

    private static List<COSBase> kidsOf(COSDictionary elem) {
        List<COSBase> out = new ArrayList<>();
        COSBase k = elem.getDictionaryObject(COSName.K);
        if (k instanceof COSArray) {
            for (COSBase b : (COSArray) k) {
                out.add(b instanceof COSObject ? ((COSObject) b).getObject() : b);
            }
        } else if (k != null) {
            out.add(k);
        }
        return out;
    }

    private static List<Integer> mcidsOf(PDPage page) throws Exception {
        List<Integer> out = new ArrayList<>();
        PDFStreamParser parser = new PDFStreamParser(page);
        List<Object> tokens = parser.parse();
        for (int i = 0; i < tokens.size(); i++) {
            if (tokens.get(i) instanceof Operator && ((Operator) tokens.get(i)).getName().equals("BDC")) {
                Object props = tokens.get(i - 1);
                if (props instanceof COSDictionary && ((COSDictionary) props).containsKey(COSName.MCID)) {
                    out.add(((COSDictionary) props).getInt(COSName.MCID));
                }
            }
        }
        return out;
    }
}
