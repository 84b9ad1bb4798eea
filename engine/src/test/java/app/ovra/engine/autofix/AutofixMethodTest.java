package app.ovra.engine.autofix;

import static app.ovra.engine.edits.Fixtures.assertSameRendering;
import static app.ovra.engine.edits.Fixtures.params;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.analysis.AnalyzeMethod;
import app.ovra.engine.base.Json;
import app.ovra.engine.base.Profile;
import app.ovra.engine.edits.Fixtures;
import app.ovra.engine.pdf.XmpPacket;
import app.ovra.engine.rules.RuleTable;
import app.ovra.engine.validation.Validation;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.stream.Stream;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.common.PDMetadata;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.apache.pdfbox.pdmodel.interactive.annotation.PDAnnotationText;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;

class AutofixMethodTest {
    @TempDir
    Path dir;

    @Test
    void everyTier1RuleHasExactlyOneRepairAndNoRepairIsOffTheTable() {
        assertEquals(RuleTable.tier1Keys(), Tier1Repairs.keys());
    }

    /**
     * The tagged fixture broken in every way a tier-1 repair handles: no language, no MarkInfo, no
     * XMP, no title, no DisplayDocTitle, a role map that remaps P and an annotation on a page
     * without /Tabs.
     */
    private Path brokenPdf(boolean withHeading) throws Exception {
        Path tagged = Fixtures.taggedPdf(dir);
        Path out = dir.resolve(withHeading ? "broken.pdf" : "broken-noheading.pdf");
        try (PDDocument d = Fixtures.load(tagged)) {
            d.getDocumentCatalog().getCOSObject().removeItem(COSName.LANG);
            d.getDocumentCatalog().getCOSObject().removeItem(COSName.MARK_INFO);
            COSDictionary root = d.getDocumentCatalog().getStructureTreeRoot().getCOSObject();
            COSDictionary roleMap = new COSDictionary();
            roleMap.setName(COSName.getPDFName("P"), "Span");
            root.setItem(COSName.ROLE_MAP, roleMap);
            COSDictionary document = (COSDictionary) root.getCOSArray(COSName.K).getObject(0);
            if (!withHeading) {
                ((COSDictionary) document.getCOSArray(COSName.K).getObject(1)).setName(COSName.S, "P");
            }
            PDAnnotationText note = new PDAnnotationText();
            note.setRectangle(new PDRectangle(500, 700, 20, 20));
            note.setContents("A note");
            note.setHidden(true);
            d.getPage(1).getAnnotations().add(note);
            d.save(out.toFile());
        }
        return out;
    }

    private static Set<String> ruleIds(JsonNode validation) {
        Set<String> out = new HashSet<>();
        validation.path("issues").forEach(i -> out.add(i.path("id").asText()));
        return out;
    }

    private static Set<String> tier1Ids(JsonNode validation) {
        Set<String> out = new HashSet<>();
        validation.path("issues").forEach(i -> {
            if (RuleTable.TIER1_AUTO.equals(i.path("fixCategory").asText())) {
                out.add(i.path("id").asText());
            }
        });
        return out;
    }

    private JsonNode autofix(Path in, Path out, String flavour, String language, String sourceFileName) throws Exception {
        ObjectNode p = params(in, out);
        p.put("flavour", flavour);
        ObjectNode options = p.putObject("options");
        if (language != null) {
            options.put("language", language);
        }
        if (sourceFileName != null) {
            options.put("sourceFileName", sourceFileName);
        }
        return new AutofixMethod().handle(p);
    }

    @Test
    void repairsEveryTier1RuleWithoutChangingAPixel() throws Exception {
        Path in = brokenPdf(true);
        JsonNode before = Validation.validate(in, "ua1");
        assertTrue(tier1Ids(before).containsAll(List.of("ISO_14289_1:6.2-1", "ISO_14289_1:7.1-7", "ISO_14289_1:7.1-8",
                "ISO_14289_1:7.1-10", "ISO_14289_1:7.2-34", "ISO_14289_1:7.18.3-1")), "fixture fails: " + tier1Ids(before));
        Path out = dir.resolve("fixed.pdf");
        JsonNode r = autofix(in, out, "ua1", "en-GB", "Report.pdf");

        JsonNode after = Validation.validate(out, "ua1");
        assertEquals(Set.of(), tier1Ids(after));
        assertTrue(ruleIds(before).containsAll(ruleIds(after)), "no new failing rule: " + ruleIds(after));
        assertEquals(before.path("failedChecks").asLong(), r.path("beforeFailedChecks").asLong());
        assertEquals(after.path("failedRules").asLong(), r.path("afterFailedRules").asLong());
        assertEquals(after.path("failedChecks").asLong(), r.path("afterFailedChecks").asLong());
        Set<String> codes = new HashSet<>();
        r.path("actionsApplied").forEach(a -> {
            codes.add(a.path("code").asText());
            assertFalse(a.path("title").asText().isEmpty());
        });
        assertEquals(Set.of("PDFUA_ID", "MARK_INFO", "ROLE_MAP_STANDARD", "XMP_METADATA", "DOC_TITLE", "DISPLAY_DOC_TITLE",
                "DOC_LANGUAGE", "TAB_ORDER"), codes);
        assertTrue(r.path("warnings").isArray());

        ObjectNode ap = Json.object();
        ap.put("path", out.toString());
        ap.put("flavour", "ua1");
        JsonNode inspection = new AnalyzeMethod().handle(ap).path("inspection");
        assertEquals("Title", inspection.path("title").asText(), "title from the first heading");
        assertEquals("en-GB", inspection.path("language").asText());
        assertEquals("1", inspection.path("pdfUaPart").asText());
        assertTrue(inspection.path("displayDocTitle").asBoolean());
        assertTrue(inspection.path("marked").asBoolean());
        assertSameRendering(in, out);
        Fixtures.assertParentTreeConsistent(out);
    }

    /** The broken file with its cross-reference offset wrong, so the validator cannot parse it. */
    private Path damagedPdf(Path good) throws Exception {
        String text = new String(java.nio.file.Files.readAllBytes(good), java.nio.charset.StandardCharsets.ISO_8859_1);
        Path damaged = dir.resolve("damaged.pdf");
        java.nio.file.Files.write(damaged, text.replaceAll("startxref\\s+\\d+", "startxref\n999999")
                .getBytes(java.nio.charset.StandardCharsets.ISO_8859_1));
        return damaged;
    }

    @Test
    void aFileTheValidatorCannotParseGetsACleanCrossReferenceTableAndEveryRepair() throws Exception {
        Path good = brokenPdf(true);
        Path damaged = damagedPdf(good);
        assertTrue(Validation.validate(damaged, "ua1").path("parserFailed").asBoolean());

        Path out = dir.resolve("rebuilt.pdf");
        JsonNode r = autofix(damaged, out, "ua1", "en-US", "Damaged.pdf");
        assertTrue(r.path("parserRepaired").asBoolean(), r.toString());
        assertEquals("XREF_REBUILT", r.path("actionsApplied").get(0).path("code").asText());
        JsonNode after = Validation.validate(out, "ua1");
        assertFalse(after.path("parserFailed").asBoolean(false));
        assertEquals(Set.of(), tier1Ids(after));
        assertSameRendering(good, out);
    }

    @Test
    void structureParentLinksArePointedAtTheContainingElement() throws Exception {
        Path tagged = Fixtures.taggedPdf(dir);
        try (PDDocument d = Fixtures.load(tagged)) {
            COSDictionary root = d.getDocumentCatalog().getStructureTreeRoot().getCOSObject();
            COSDictionary document = (COSDictionary) root.getCOSArray(COSName.K).getObject(0);
            COSDictionary first = (COSDictionary) document.getCOSArray(COSName.K).getObject(0);
            COSDictionary second = (COSDictionary) document.getCOSArray(COSName.K).getObject(1);
            first.removeItem(COSName.P);
            second.setItem(COSName.P, root);
            RepairContext c = new RepairContext(d, "1", "en-US", null);
            assertTrue(Tier1Repairs.Repair.STRUCT_PARENT_LINKS.apply(c));
            assertTrue(first.getCOSDictionary(COSName.P) == document && second.getCOSDictionary(COSName.P) == document);
            assertFalse(Tier1Repairs.Repair.STRUCT_PARENT_LINKS.apply(c), "nothing left to repair");
        }
    }

    @Test
    void pdfUa2GetsPartTwoAndTheFileNameAsLastResortTitle() throws Exception {
        Path in = brokenPdf(false);
        Path out = dir.resolve("fixed2.pdf");
        JsonNode r = autofix(in, out, "ua2", null, "Annual Report.PDF");
        JsonNode after = Validation.validate(out, "ua2");
        assertEquals(Set.of("ISO_14289_2:8.4.4-1"), tier1Ids(after), "the language is left for the user to set");
        assertTrue(r.path("afterFailedChecks").asLong() < r.path("beforeFailedChecks").asLong());
        try (PDDocument d = Fixtures.load(out)) {
            XmpPacket x = XmpPacket.of(d);
            assertEquals("2", x.pdfUaPart());
            assertEquals("2024", x.pdfUaRev());
            assertEquals("Annual Report", x.title());
            assertEquals(null, d.getDocumentCatalog().getLanguage(), "no language is guessed from a few words");
        }
        assertSameRendering(in, out);
    }

    @Test
    void aHigherDeclaredPdfUaPartIsLeftAloneAndTheWarningsSayWhyAnUndefinedPartIsCorrected() throws Exception {
        // A PDF 2.0 file that declares PDF/UA-2, auto-fixed under the PDF/UA-1 profile.
        Path declared = dir.resolve("declared-ua2.pdf");
        ObjectNode meta = params(Fixtures.taggedPdf(dir), declared);
        meta.put("title", "Report");
        meta.put("displayDocTitle", true);
        meta.put("targetPart", "2");
        new app.ovra.engine.edits.UpdateMetadataMethod().handle(meta);
        Path in = dir.resolve("pdf20-ua2.pdf");
        try (PDDocument d = Fixtures.load(declared)) {
            d.setVersion(2.0f);
            d.save(in.toFile());
        }
        Path out = dir.resolve("kept-ua2.pdf");
        JsonNode r = autofix(in, out, "ua1", "en-US", "Report.pdf");
        try (PDDocument d = Fixtures.load(out)) {
            XmpPacket x = XmpPacket.of(d);
            assertEquals("2", x.pdfUaPart());
            assertEquals("2024", x.pdfUaRev());
        }
        r.path("actionsApplied").forEach(a -> assertFalse(a.path("code").asText().equals("PDFUA_ID"), r.toString()));
        assertTrue(r.path("warnings").get(0).asText().contains("PDF/UA-2"), r.toString());
        Set<String> ua2After = ruleIds(Validation.validate(out, "ua2"));
        assertTrue(ruleIds(Validation.validate(in, "ua2")).containsAll(ua2After), "nothing newly failing under PDF/UA-2: " + ua2After);

        // On a file older than PDF 2.0 a PDF/UA-2 claim cannot hold: it is corrected as before.
        Path pdf17 = dir.resolve("pdf17-ua2.pdf");
        try (PDDocument d = Fixtures.load(declared)) {
            d.setVersion(1.7f);
            d.save(pdf17.toFile());
        }
        Path lowered = dir.resolve("lowered.pdf");
        autofix(pdf17, lowered, "ua1", "en-US", "Report.pdf");
        try (PDDocument d = Fixtures.load(lowered)) {
            assertEquals("1", XmpPacket.of(d).pdfUaPart());
        }

        // A part that does not exist is no claim: it is corrected like a missing one, under either profile.
        Path part3 = dir.resolve("pdf20-ua3.pdf");
        try (PDDocument d = Fixtures.load(in)) {
            XmpPacket x = XmpPacket.of(d);
            x.setPdfUaPart("3");
            x.writeTo(d);
            d.save(part3.toFile());
        }
        for (String[] c : new String[][] {{"ua1", "1"}, {"ua2", "2"}}) {
            Path corrected = dir.resolve("corrected-" + c[0] + ".pdf");
            JsonNode fixed = autofix(part3, corrected, c[0], "en-US", "Report.pdf");
            try (PDDocument d = Fixtures.load(corrected)) {
                assertEquals(c[1], XmpPacket.of(d).pdfUaPart(), c[0]);
            }
            fixed.path("warnings").forEach(w -> assertFalse(w.asText().contains("PDF/UA-3"), fixed.toString()));
        }

        // Under the PDF/UA-2 profile a file declaring part 1 is raised to part 2 as before.
        Path ua1 = dir.resolve("declared-ua1.pdf");
        autofix(brokenPdf(true), ua1, "ua1", "en-US", "Report.pdf");
        Path raised = dir.resolve("raised.pdf");
        autofix(ua1, raised, "ua2", "en-US", "Report.pdf");
        try (PDDocument d = Fixtures.load(raised)) {
            assertEquals("2", XmpPacket.of(d).pdfUaPart());
        }
    }

    @Test
    void theDeclaredPdfUaPartIsTheProfilesWhateverPartTheOptionsName() throws Exception {
        // Every repair runs on a file the validator cannot parse, the PDF/UA identification among them.
        Path damaged = damagedPdf(brokenPdf(true));
        for (Profile profile : Profile.values()) {
            Path out = dir.resolve("declared-" + profile.id() + ".pdf");
            ObjectNode p = params(damaged, out);
            p.put("flavour", profile.id());
            p.putObject("options").put("language", "en-US").put("targetPart", profile == Profile.UA2 ? "1" : "2");
            new AutofixMethod().handle(p);
            try (PDDocument d = Fixtures.load(out)) {
                assertEquals(profile.pdfUaPart(), XmpPacket.of(d).pdfUaPart(), profile.id());
            }
        }
    }

    @Test
    void wcagProfileRepairsTheSameRules() throws Exception {
        Path in = brokenPdf(true);
        Path out = dir.resolve("wcag.pdf");
        JsonNode r = autofix(in, out, "wcag22", "fr-FR", "Rapport.pdf");
        assertTrue(r.path("actionsApplied").size() > 0, r.toString());
        assertEquals(Set.of(), tier1Ids(Validation.validate(out, "wcag22")));
        assertSameRendering(in, out);
    }

    @Test
    void aTitleWrittenAsPlainTextIsSetAsALanguageAlternative() throws Exception {
        // Apache FOP writes <dc:title>text</dc:title>: readers of XMP, veraPDF among them, find no title there.
        Path compliant = dir.resolve("plain-title-base.pdf");
        autofix(brokenPdf(true), compliant, "ua1", "en-GB", "Report.pdf");
        Path in = dir.resolve("plain-title.pdf");
        try (PDDocument d = Fixtures.load(compliant)) {
            PDMetadata metadata = d.getDocumentCatalog().getMetadata();
            String xmp = new String(metadata.toByteArray(), StandardCharsets.UTF_8);
            String plain = xmp.replaceAll("(?s)<dc:title>.*?</dc:title>", "<dc:title>Plain Title</dc:title>");
            assertFalse(xmp.equals(plain), xmp);
            metadata.importXMPMetadata(plain.getBytes(StandardCharsets.UTF_8));
            d.save(in.toFile());
        }
        assertFalse(tier1Ids(Validation.validate(in, "ua1")).isEmpty(), "the plain title is not taken");

        Path out = dir.resolve("plain-title-fixed.pdf");
        JsonNode r = autofix(in, out, "ua1", null, "Other.pdf");
        assertEquals("DOC_TITLE", r.path("actionsApplied").path(0).path("code").asText(), r.toString());
        assertEquals(Set.of(), tier1Ids(Validation.validate(out, "ua1")));
        try (PDDocument d = Fixtures.load(out)) {
            XmpPacket x = XmpPacket.of(d);
            assertEquals("Plain Title", x.title());
            assertTrue(x.titleIsLanguageAlternative());
        }
    }

    @Test
    void aCompliantFileIsWrittenUnchangedInMeaningWithNoActions() throws Exception {
        Path in = dir.resolve("broken-fixed-once.pdf");
        autofix(brokenPdf(true), in, "ua1", "en-GB", "Report.pdf");
        Path out = dir.resolve("again.pdf");
        JsonNode r = autofix(in, out, "ua1", "de-DE", "Other.pdf");
        assertEquals(0, r.path("actionsApplied").size(), r.toString());
        assertEquals(r.path("beforeFailedChecks").asLong(), r.path("afterFailedChecks").asLong());
        try (PDDocument d = Fixtures.load(out)) {
            assertEquals("en-GB", d.getDocumentCatalog().getLanguage(), "an existing language is kept");
        }
    }

    @Test
    void optionsThatAreNotTextCountAsNotGivenAndAMalformedLanguageIsNotUsed() throws Exception {
        Path in = brokenPdf(true);
        Path out = dir.resolve("odd-options.pdf");
        ObjectNode p = params(in, out);
        p.put("flavour", "ua1");
        p.putObject("options").put("language", "English (US)").put("sourceFileName", 5).putNull("targetPart");
        JsonNode r = new AutofixMethod().handle(p);
        try (PDDocument d = Fixtures.load(out)) {
            assertEquals(null, d.getDocumentCatalog().getLanguage(), "no language is guessed from one line of text");
        }
        assertTrue(r.path("warnings").toString().contains("English (US)"), r.toString());
        assertTrue(r.path("warnings").toString().contains("set it in Edit Metadata"), r.toString());
        Set<String> left = tier1Ids(Validation.validate(out, "ua1"));
        assertTrue(!left.isEmpty() && left.stream().allMatch(id -> id.startsWith("ISO_14289_1:7.2-")),
                "only the language rules are left for the user: " + left);
    }

    /**
     * Titles a producer wrote for want of one (Ghostscript writes dc:title "Untitled") give way as a missing title
     * would; a real one in the other place is kept.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', nullValues = "NONE", textBlock = """
            Ghostscript's placeholder            | NONE             | Untitled      | report
            a placeholder in the information     | Untitled-1       | NONE          | report
            the information's title over it      | Quarterly Report | Untitled      | Quarterly Report
            a real title stays                   | NONE             | Annual Report | Annual Report
            """)
    void aPlaceholderTitleIsReplacedAsAMissingOneWouldBe(String name, String infoTitle, String xmpTitle,
            String expected) throws Exception {
        try (PDDocument d = Fixtures.load(textPdf("placeholder.pdf", List.of("Some text")))) {
            d.getDocumentInformation().setTitle(infoTitle);
            if (xmpTitle != null) {
                XmpPacket x = XmpPacket.of(d);
                x.setTitle(xmpTitle);
                x.writeTo(d);
            }
            Tier1Repairs.applyAll(d, "ua1", "en", "report.pdf", new java.util.ArrayList<>());
            assertEquals(expected, XmpPacket.of(d).title());
        }
    }

    /** One page holding the given lines of text in Helvetica, with no /Lang. */
    private Path textPdf(String name, List<String> lines) throws Exception {
        Path file = dir.resolve(name);
        try (PDDocument d = new PDDocument()) {
            org.apache.pdfbox.pdmodel.PDPage page = new org.apache.pdfbox.pdmodel.PDPage();
            d.addPage(page);
            try (org.apache.pdfbox.pdmodel.PDPageContentStream cs = new org.apache.pdfbox.pdmodel.PDPageContentStream(d, page)) {
                cs.beginText();
                cs.setFont(new org.apache.pdfbox.pdmodel.font.PDType1Font(
                        org.apache.pdfbox.pdmodel.font.Standard14Fonts.FontName.HELVETICA), 10);
                cs.newLineAtOffset(50, 740);
                for (String line : lines) {
                    cs.showText(line);
                    cs.newLineAtOffset(0, -14);
                }
                cs.endText();
            }
            d.save(file.toFile());
        }
        return file;
    }

    static Stream<Arguments> documentTexts() {
        List<String> portuguese = List.of("O presente relatório descreve as atividades realizadas pela comissão",
                "durante o ano de 2025, incluindo a análise dos resultados financeiros e as recomendações",
                "para o próximo exercício. A comissão reuniu-se doze vezes e ouviu representantes de",
                "todas as regiões do país, que apresentaram as suas preocupações sobre o orçamento",
                "e a execução dos projetos de infraestrutura.");
        List<String> english = List.of("The committee reviewed the annual results and made several recommendations",
                "for the coming year, including changes to the budget. It met twelve times and heard",
                "from representatives of every region of the country, who presented their concerns",
                "about the budget and the delivery of infrastructure projects across the territory.");
        return Stream.of(
                Arguments.of("portuguese", portuguese, "pt", "as its text reads"),
                Arguments.of("english", english, "en", "as its text reads"),
                Arguments.of("one line", List.of(portuguese.get(0)), null, "too little text to be sure"),
                Arguments.of("no text", List.of(), null, "no text to tell it by"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("documentTexts")
    void aMissingLanguageIsTakenFromTheTextOnlyWhenItIsSure(String name, List<String> lines, String expected,
            String warning) throws Exception {
        try (PDDocument d = Fixtures.load(textPdf(name.replace(' ', '-') + ".pdf", lines))) {
            List<String> warnings = new java.util.ArrayList<>();
            Tier1Repairs.applyAll(d, "ua1", null, "report.pdf", warnings);
            assertEquals(expected, d.getDocumentCatalog().getLanguage());
            assertTrue(warnings.stream().anyMatch(w -> w.contains(warning)), warnings.toString());
        }
    }
}
