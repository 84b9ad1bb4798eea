package app.ovra.engine.validation;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.EngineVersions;
import app.ovra.engine.base.Json;
import app.ovra.engine.structure.StructElements;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Iterator;
import java.util.List;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDPageContentStream;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.apache.pdfbox.pdmodel.documentinterchange.logicalstructure.PDStructureTreeRoot;
import org.apache.pdfbox.pdmodel.encryption.AccessPermission;
import org.apache.pdfbox.pdmodel.encryption.StandardProtectionPolicy;
import org.apache.pdfbox.pdmodel.font.PDType1Font;
import org.apache.pdfbox.pdmodel.interactive.annotation.PDAnnotationLink;
import org.apache.pdfbox.pdmodel.font.Standard14Fonts;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.EnumSource;
import org.junit.jupiter.params.provider.ValueSource;
import org.mozilla.javascript.ScriptableObject;
import org.verapdf.pdfa.PDFAParser;
import org.verapdf.pdfa.validation.profiles.RuleId;
import org.verapdf.pdfa.validation.profiles.ValidationProfile;
import org.verapdf.processor.reports.enums.JobEndStatus;

class ValidationTest {
    @TempDir
    Path dir;

    /** An untagged document with a line of text on each page. */
    static Path untagged(Path file, int pages) throws IOException {
        try (PDDocument doc = new PDDocument()) {
            for (int i = 0; i < pages; i++) {
                PDPage page = new PDPage();
                doc.addPage(page);
                try (PDPageContentStream cs = new PDPageContentStream(doc, page)) {
                    cs.beginText();
                    cs.setFont(new PDType1Font(Standard14Fonts.FontName.HELVETICA), 12);
                    cs.newLineAtOffset(72, 700);
                    cs.showText("Page " + (i + 1) + " of an untagged document");
                    cs.endText();
                }
            }
            doc.save(file.toFile());
        }
        return file;
    }

    @ParameterizedTest
    @ValueSource(strings = {"ua1", "ua2", "wcag22"})
    void recordIsConsistentForEveryFlavour(String flavour) throws Exception {
        Path pdf = untagged(dir.resolve("u.pdf"), 3);
        ObjectNode v = Validation.validate(pdf, flavour);
        assertInvariants(v, 3);
        assertFalse(v.get("compliant").asBoolean());
        assertFalse(v.has("parserFailed"));
        assertTrue(v.get("failedRules").asInt() > 0);
        assertTrue(v.get("totalRulesChecked").asInt() > 0);
        assertFalse(v.get("profileName").asText().isBlank());
        assertTrue(v.get("validatorVersion").asText().endsWith(EngineVersions.verapdfVersion()));
        // The same file gives the same record, apart from the time taken.
        ObjectNode again = Validation.validate(pdf, flavour);
        v.remove("durationMs");
        again.remove("durationMs");
        assertEquals(v, again);
    }

    @Test
    void untaggedTextIsCountedOnItsPages() throws Exception {
        Path pdf = untagged(dir.resolve("u.pdf"), 3);
        ObjectNode v = Validation.validate(pdf, "ua1");
        JsonNode noTree = issue(v, "7.1", 11);
        assertEquals("01-005", noTree.get("matterhornCode").asText());
        JsonNode lang = issue(v, "7.2", 34);
        assertEquals("tier1_auto", lang.get("fixCategory").asText());
        assertEquals(List.of(1, 2, 3), ints(lang.get("affectedPages")));
        for (int p = 1; p <= 3; p++) {
            assertTrue(v.get("pageIssueCounts").get(Integer.toString(p)).asInt() > 0);
        }
        assertTrue(v.get("autoFixableCheckCount").asInt() >= lang.get("failedChecks").asInt());
    }

    /** A tagged page whose only row (TR > TD) sits directly in Document, outside any Table. */
    static Path strayTableRow(Path file) throws IOException {
        try (PDDocument doc = new PDDocument()) {
            PDPage page = new PDPage();
            doc.addPage(page);
            try (PDPageContentStream cs = new PDPageContentStream(doc, page)) {
                cs.beginMarkedContent(COSName.getPDFName("TD"), 0);
                cs.beginText();
                cs.setFont(new PDType1Font(Standard14Fonts.FontName.HELVETICA), 12);
                cs.newLineAtOffset(72, 700);
                cs.showText("A lonely cell");
                cs.endText();
                cs.endMarkedContent();
            }
            PDStructureTreeRoot root = new PDStructureTreeRoot();
            doc.getDocumentCatalog().setStructureTreeRoot(root);
            COSDictionary document = StructElements.append("Document", root.getCOSObject(), page);
            COSDictionary tr = StructElements.append("TR", document, page);
            COSDictionary td = StructElements.append("TD", tr, page);
            td.getCOSArray(COSName.K).add(COSInteger.ZERO);
            setParentTree(root, page, 0, td, false);
            doc.save(file.toFile());
        }
        return file;
    }

    /**
     * The WCAG profile states its table rules on veraPDF's WCAG semantic model, PDF/UA-1 on the structure tree;
     * both must report the stray row, placed on the element's page.
     */
    @ParameterizedTest
    @ValueSource(strings = {"ua1", "wcag22"})
    void tableStructureRulesRunInEveryFlavourThatHasThem(String flavour) throws Exception {
        Path pdf = strayTableRow(dir.resolve("row.pdf"));
        ObjectNode v = Validation.validate(pdf, flavour);
        assertInvariants(v, 1);
        JsonNode row = issue(v, "7.2", 4);
        assertEquals("09-004", row.get("matterhornCode").asText());
        assertEquals(List.of(1), ints(row.get("affectedPages")));
        assertEquals(1, row.get("locations").get(0).get("page").asInt());
    }

    /**
     * A parent tree of one entry: the page's marked content, under {@code key}, is owned by {@code owner}; the entry
     * is in the root's /Nums, or with {@code inLeaf} in a leaf under the root's /Kids.
     */
    private static void setParentTree(PDStructureTreeRoot root, PDPage page, int key, COSDictionary owner,
            boolean inLeaf) {
        COSArray owners = new COSArray();
        owners.add(owner);
        COSArray nums = new COSArray();
        nums.add(COSInteger.get(key));
        nums.add(owners);
        COSDictionary leaf = new COSDictionary();
        leaf.setItem(COSName.NUMS, nums);
        COSDictionary parentTree = leaf;
        if (inLeaf) {
            leaf.setItem(COSName.LIMITS, new COSArray(List.of(COSInteger.get(key), COSInteger.get(key))));
            parentTree = new COSDictionary();
            parentTree.setItem(COSName.KIDS, new COSArray(List.of(leaf)));
        }
        root.getCOSObject().setItem(COSName.PARENT_TREE, parentTree);
        page.getCOSObject().setInt(COSName.STRUCT_PARENTS, key);
    }

    /** How a structure element without a page of its own can be traced to one. */
    enum PageRoute { OWN_PG, DESCENDANT_PG, PARENT_TREE, PARENT_TREE_LEAF, ANNOTATION }

    /**
     * Three pages; a row (TR > TD) outside any Table whose cell owns content on the second page, reachable from the
     * row only by {@code route}.
     */
    static Path strayRowOnSecondPage(Path file, PageRoute route) throws IOException {
        try (PDDocument doc = new PDDocument()) {
            for (int i = 0; i < 3; i++) {
                doc.addPage(new PDPage());
            }
            PDPage page = doc.getPage(1);
            try (PDPageContentStream cs = new PDPageContentStream(doc, page)) {
                cs.beginMarkedContent(COSName.getPDFName("TD"), 0);
                cs.addRect(72, 700, 100, 20);
                cs.fill();
                cs.endMarkedContent();
            }
            PDStructureTreeRoot root = new PDStructureTreeRoot();
            doc.getDocumentCatalog().setStructureTreeRoot(root);
            COSDictionary document = StructElements.append("Document", root.getCOSObject(), null);
            COSDictionary tr = StructElements.append("TR", document, route == PageRoute.OWN_PG ? page : null);
            COSDictionary td = StructElements.append("TD", tr,
                    route == PageRoute.OWN_PG || route == PageRoute.DESCENDANT_PG ? page : null);
            if (route == PageRoute.ANNOTATION) {
                PDAnnotationLink link = new PDAnnotationLink();
                link.setRectangle(new PDRectangle(72, 700, 100, 20));
                link.setPage(page);
                page.getAnnotations().add(link);
                COSDictionary objr = new COSDictionary();
                objr.setItem(COSName.TYPE, COSName.getPDFName("OBJR"));
                objr.setItem(COSName.OBJ, link);
                td.getCOSArray(COSName.K).add(objr);
            } else {
                td.getCOSArray(COSName.K).add(COSInteger.ZERO);
            }
            if (route == PageRoute.PARENT_TREE || route == PageRoute.PARENT_TREE_LEAF) {
                setParentTree(root, page, 7, td, route == PageRoute.PARENT_TREE_LEAF);
            }
            doc.save(file.toFile());
        }
        return file;
    }

    /** veraPDF names no page for a structure element; the record places it on the page its content is on. */
    @ParameterizedTest
    @EnumSource(PageRoute.class)
    void structureElementFailuresArePlacedOnTheirPage(PageRoute route) throws Exception {
        Path pdf = strayRowOnSecondPage(dir.resolve("row-" + route + ".pdf"), route);
        ObjectNode v = Validation.validate(pdf, "ua1");
        assertInvariants(v, 3);
        JsonNode row = issue(v, "7.2", 4);
        assertEquals(List.of(2), ints(row.get("affectedPages")), route.toString());
        assertEquals(2, row.get("locations").get(0).get("page").asInt(), route.toString());
    }

    /** The verdict alone (what auto-tagging reports) is the full record's, on failing, page-less and damaged files. */
    @ParameterizedTest
    @ValueSource(strings = {"ua1", "ua2", "wcag22"})
    void theVerdictIsTheFullRecordsWithoutItsIssues(String flavour) throws Exception {
        Path cut = dir.resolve("cut.pdf");
        byte[] whole = Files.readAllBytes(untagged(dir.resolve("whole.pdf"), 2));
        Files.write(cut, java.util.Arrays.copyOf(whole, whole.length / 2));
        for (Path pdf : List.of(untagged(dir.resolve("u.pdf"), 3),
                strayRowOnSecondPage(dir.resolve("row.pdf"), PageRoute.PARENT_TREE), cut)) {
            ObjectNode full = Validation.validate(pdf, flavour);
            ObjectNode verdict = Validation.verdict(pdf, flavour);
            for (String key : List.of("compliant", "profileName", "totalRulesChecked", "failedRules", "failedChecks",
                    "parserFailed", "parserError", "validationIncomplete", "validationError", "validatorVersion")) {
                assertEquals(full.get(key), verdict.get(key), pdf.getFileName() + " " + key);
            }
            assertEquals(0, verdict.get("issues").size());
        }
    }

    @ParameterizedTest
    @ValueSource(strings = {"ua1", "ua2", "wcag22"})
    void everyRuleOfTheProfileIsChecked(String flavour) throws Exception {
        Path pdf = untagged(dir.resolve("u.pdf"), 1);
        // The parser is opened with this flavour before the profile is loaded; the two must agree.
        assertEquals(Profiles.get().profile(flavour).getPDFAFlavour(), Profiles.pdfFlavour(flavour));
        assertEquals(Profiles.get().profile(flavour).getRules().size(),
                Validation.validate(pdf, flavour).get("totalRulesChecked").asInt());
        if (flavour.equals("wcag22")) {
            assertEquals(108, Profiles.get().profile(flavour).getRules().size());
        }
    }

    @Test
    void theValidatorForgetsTheLastCheckedObjectWhenClosed() throws Exception {
        // Otherwise the parsed document stays reachable from the thread's script context after validation.
        Path pdf = untagged(dir.resolve("u.pdf"), 2);
        Profiles profiles = Profiles.get();
        ValidationProfile profile = profiles.profile("ua1");
        RecordingValidator validator = new RecordingValidator(profile, 1);
        try (PDFAParser parser = profiles.foundry().createParser(pdf.toFile(), profile.getPDFAFlavour())) {
            validator.validate(parser);
        }
        ScriptableObject scope = validator.scope();
        assertNotNull(scope, "veraPDF's validator keeps its script scope elsewhere now");
        assertTrue(scope.has(RecordingValidator.SCRIPT_OBJECT, scope));
        validator.close();
        assertFalse(scope.has(RecordingValidator.SCRIPT_OBJECT, scope));
    }

    @Test
    void unknownFlavourIsRejectedByName() {
        EngineException e = assertThrows(EngineException.class, () -> Validation.validate(dir.resolve("x.pdf"), "pdfa"));
        assertTrue(e.getMessage().contains("\"pdfa\""), e.getMessage());
        assertThrows(EngineException.class, () -> Validation.normaliseFlavour("UA1"));
        assertThrows(EngineException.class, () -> Validation.normaliseFlavour(""));
    }

    @Test
    void aRunThatIsNoVerdictSaysSoInsteadOfPassingForAClean() throws Exception {
        List<RuleId> none = List.of();
        List<RuleId> one = List.of(Profiles.get().profile("ua1").getRules().iterator().next().getRuleId());
        // Ended normally (or veraPDF said nothing) and the verdict matches the failures: a verdict.
        assertNull(ValidationRecord.incompleteReason(JobEndStatus.NORMAL, true, none));
        assertNull(ValidationRecord.incompleteReason(null, true, none));
        assertNull(ValidationRecord.incompleteReason(JobEndStatus.NORMAL, false, one));
        // Cut short, whatever was recorded so far.
        for (JobEndStatus s : new JobEndStatus[] {JobEndStatus.TIMEOUT, JobEndStatus.CANCELLED}) {
            for (List<RuleId> ids : List.of(none, one)) {
                String why = ValidationRecord.incompleteReason(s, ids.isEmpty(), ids);
                assertEquals("Validation did not complete (veraPDF job status: " + s.getValue() + ")", why);
            }
        }
        // Not compliant with nothing to show for it.
        String why = ValidationRecord.incompleteReason(JobEndStatus.NORMAL, false, none);
        assertTrue(why != null && why.startsWith("Validation did not complete"), why);
    }

    @Test
    void aFileTheValidatorCannotParseNeverCountsAsFreeOfFailures() throws Exception {
        record Case(String validation, long rules, long checks) {}
        for (Case c : List.of(new Case("{\"parserFailed\":true,\"failedRules\":0,\"failedChecks\":0}", 1, 1),
                new Case("{\"parserFailed\":true,\"failedRules\":2,\"failedChecks\":5}", 2, 5),
                new Case("{\"failedRules\":0,\"failedChecks\":0}", 0, 0),
                new Case("{\"failedRules\":3,\"failedChecks\":7}", 3, 7))) {
            JsonNode v = Json.MAPPER.readTree(c.validation());
            assertEquals(c.rules(), ValidationRecord.failureCount(v, "failedRules"), c.validation());
            assertEquals(c.checks(), ValidationRecord.failureCount(v, "failedChecks"), c.validation());
        }
    }

    @Test
    void aCompleteRunCarriesNoIncompleteMark() throws Exception {
        ObjectNode v = Validation.validate(untagged(dir.resolve("u.pdf"), 1), "ua1");
        assertFalse(v.has("validationIncomplete"));
        assertFalse(v.has("validationError"));
    }

    @Test
    void clausesCompareByTheirNumbers() {
        List<String> sorted = new ArrayList<>(List.of("7.18.1", "7.2", "5", "7.10", "7.1", "Table 5. Art-Art", "7.21.3.1"));
        sorted.sort(ValidationRecord::compareClauses);
        assertEquals(List.of("5", "7.1", "7.2", "7.10", "7.18.1", "7.21.3.1", "Table 5. Art-Art"), sorted);
    }

    @Test
    void flavoursNormalise() throws Exception {
        assertEquals("ua1", Validation.normaliseFlavour(null));
        for (String f : new String[] {"ua1", "ua2", "wcag22"}) {
            assertEquals(f, Validation.normaliseFlavour(f));
        }
    }

    @Test
    void aFileThatIsNotAPdfIsAClearError() throws Exception {
        Path txt = Files.writeString(dir.resolve("notes.pdf"), "just some text\n".repeat(200));
        EngineException e = assertThrows(EngineException.class, () -> Validation.validate(txt, "ua1"));
        assertTrue(e.getMessage().startsWith("The file is not a PDF document"), e.getMessage());
        Path empty = Files.write(dir.resolve("empty.pdf"), new byte[0]);
        assertThrows(EngineException.class, () -> Validation.validate(empty, "ua1"));
        EngineException missing = assertThrows(EngineException.class,
                () -> Validation.validate(dir.resolve("missing.pdf"), "ua1"));
        assertTrue(missing.getMessage().startsWith("PDF file does not exist"));
        assertThrows(EngineException.class, () -> Validation.validate(dir, "ua1"));
    }

    @Test
    void aDamagedCrossReferenceGivesParserFailedNeverCompliant() throws Exception {
        Path good = untagged(dir.resolve("good.pdf"), 2);
        byte[] bytes = Files.readAllBytes(good);
        String text = new String(bytes, StandardCharsets.ISO_8859_1);
        int xref = text.lastIndexOf("xref");
        // Drop the cross-reference table and trailer: PDFBox rebuilds them by scanning, veraPDF does not.
        Path broken = Files.write(dir.resolve("broken.pdf"),
                text.substring(0, xref).getBytes(StandardCharsets.ISO_8859_1));
        ObjectNode v = Validation.validate(broken, "ua1");
        assertTrue(v.get("parserFailed").asBoolean(), v.toString());
        assertFalse(v.get("parserError").asText().isBlank());
        assertFalse(v.get("compliant").asBoolean());
        assertInvariants(v, 2);
        try (PDDocument doc = org.apache.pdfbox.Loader.loadPDF(broken.toFile())) {
            assertEquals(2, doc.getNumberOfPages());
        }
    }

    /** Damaged files give a record (possibly parserFailed) or a clear EngineException, never anything else. */
    @ParameterizedTest
    @ValueSource(strings = {"random body", "cut in half", "startxref points elsewhere", "no startxref"})
    void damagedFilesNeverEscapeAsOtherFailures(String damage) throws Exception {
        byte[] good = Files.readAllBytes(untagged(dir.resolve("good.pdf"), 2));
        String text = new String(good, StandardCharsets.ISO_8859_1);
        String bad;
        switch (damage) {
            case "random body": {
                java.util.Random r = new java.util.Random(7);
                StringBuilder b = new StringBuilder("%PDF-1.7\n");
                for (int i = 0; i < 20_000; i++) {
                    b.append((char) r.nextInt(256));
                }
                bad = b.toString();
                break;
            }
            case "cut in half":
                bad = text.substring(0, text.length() / 2);
                break;
            case "startxref points elsewhere":
                bad = text.replaceAll("startxref\\s+\\d+", "startxref\n7");
                break;
            default:
                bad = text.substring(0, text.lastIndexOf("startxref"));
                break;
        }
        Path pdf = Files.write(dir.resolve("damaged.pdf"), bad.getBytes(StandardCharsets.ISO_8859_1));
        try {
            ObjectNode v = Validation.validate(pdf, "ua1");
            assertInvariants(v, 2);
            assertFalse(v.get("compliant").asBoolean());
        } catch (EngineException e) {
            assertFalse(e.getMessage().isBlank());
        }
    }

    @Test
    void aPasswordProtectedFileIsAClearError() throws Exception {
        Path plain = untagged(dir.resolve("plain.pdf"), 1);
        Path locked = dir.resolve("locked.pdf");
        try (PDDocument doc = org.apache.pdfbox.Loader.loadPDF(plain.toFile())) {
            StandardProtectionPolicy policy = new StandardProtectionPolicy("owner", "user", new AccessPermission());
            policy.setEncryptionKeyLength(128);
            doc.protect(policy);
            doc.save(locked.toFile());
        }
        EngineException e = assertThrows(EngineException.class, () -> Validation.validate(locked, "ua1"));
        assertTrue(e.getMessage().contains("encrypted"), e.getMessage());
    }

    static JsonNode issue(ObjectNode v, String clause, int test) {
        for (JsonNode i : v.get("issues")) {
            if (i.get("clause").asText().equals(clause) && i.get("testNumber").asInt() == test) {
                return i;
            }
        }
        throw new AssertionError("no issue " + clause + "-" + test + " in " + v.get("issues"));
    }

    static List<Integer> ints(JsonNode array) {
        List<Integer> out = new ArrayList<>();
        array.forEach(n -> out.add(n.asInt()));
        return out;
    }

    /** What every validation record must satisfy, whatever the file. */
    static void assertInvariants(ObjectNode v, int pageCount) {
        for (String key : new String[] {"totalRulesChecked", "durationMs", "failedRules", "failedChecks",
                "autoFixableCheckCount"}) {
            assertTrue(v.get(key).isIntegralNumber(), key);
            assertTrue(v.get(key).asLong() >= 0, key);
        }
        JsonNode issues = v.get("issues");
        assertEquals(v.get("failedRules").asInt(), issues.size());
        long sum = 0;
        long tier1 = 0;
        java.util.Map<Integer, Integer> pagesOfIssues = new java.util.TreeMap<>();
        List<String> ids = new ArrayList<>();
        JsonNode previous = null;
        for (JsonNode i : issues) {
            if (previous != null && previous.get("specification").equals(i.get("specification"))) {
                int c = ValidationRecord.compareClauses(previous.get("clause").asText(), i.get("clause").asText());
                assertTrue(c < 0 || (c == 0 && previous.get("testNumber").asInt() < i.get("testNumber").asInt()),
                        "issues in rule order: " + previous.get("id") + " before " + i.get("id"));
            }
            previous = i;
            assertTrue(i.get("failedChecks").isIntegralNumber());
            assertTrue(i.get("testNumber").isIntegralNumber());
            sum += i.get("failedChecks").asLong();
            if (i.get("fixCategory").asText().equals("tier1_auto")) {
                tier1 += i.get("failedChecks").asLong();
            }
            assertFalse(ids.contains(i.get("id").asText()), "unique ids");
            ids.add(i.get("id").asText());
            for (String key : new String[] {"title", "clause", "matterhornCode", "fixCategory", "explanation", "howToFix"}) {
                assertTrue(i.get(key).isTextual(), key);
            }
            // One failure condition, several separated by spaces, or none.
            String code = i.get("matterhornCode").asText();
            assertTrue(code.matches("(\\d{2}-\\d{3}( \\d{2}-\\d{3})*)?"), code);
            int lastPage = 0;
            for (JsonNode p : i.get("affectedPages")) {
                assertTrue(p.isIntegralNumber() && p.asInt() >= 1 && p.asInt() <= pageCount, "page " + p);
                assertTrue(p.asInt() > lastPage, "affected pages ascend without repeats");
                lastPage = p.asInt();
                // A page an issue names is a page of the issue map, counting at least one check per issue.
                pagesOfIssues.merge(p.asInt(), 1, Integer::sum);
            }
            assertTrue(i.get("locations").size() <= VeraPdfRun.SAMPLES_PER_RULE);
            for (JsonNode loc : i.get("locations")) {
                assertTrue(loc.get("context").isTextual());
                if (loc.has("page")) {
                    assertTrue(loc.get("page").asInt() >= 1 && loc.get("page").asInt() <= pageCount);
                }
            }
        }
        assertEquals(v.get("failedChecks").asLong(), sum);
        assertEquals(v.get("autoFixableCheckCount").asLong(), tier1);
        Iterator<String> pages = v.get("pageIssueCounts").fieldNames();
        long onPages = 0;
        java.util.Set<Integer> mapPages = new java.util.TreeSet<>();
        while (pages.hasNext()) {
            String p = pages.next();
            assertTrue(p.matches("[1-9]\\d*"), "page key written as a decimal number: " + p);
            int n = Integer.parseInt(p);
            assertTrue(n >= 1 && n <= pageCount, "page " + p);
            JsonNode count = v.get("pageIssueCounts").get(p);
            assertTrue(count.isIntegralNumber() && count.asLong() > 0, "count of page " + p);
            assertTrue(count.asLong() >= pagesOfIssues.getOrDefault(n, 0), "page " + p + " counts every issue on it");
            onPages += count.asLong();
            mapPages.add(n);
        }
        assertEquals(pagesOfIssues.keySet(), mapPages, "the page map names exactly the issues' pages");
        assertTrue(onPages <= sum, "no page counts more checks than failed");
        if (v.has("parserFailed")) {
            assertTrue(v.get("parserFailed").asBoolean());
            assertTrue(v.get("parserError").isTextual() && !v.get("parserError").asText().isBlank());
        } else {
            assertFalse(v.has("parserError"));
        }
        if (v.get("compliant").asBoolean()) {
            assertEquals(0, issues.size());
            assertEquals(0, v.get("failedChecks").asLong());
            assertFalse(v.has("parserFailed"));
            assertTrue(v.get("totalRulesChecked").asInt() > 0, "compliant only after rules were checked");
        }
    }

    @Test
    void twoAnalysesOfOneFileGiveTheSameGlyphLocations() throws Exception {
        Path file = app.ovra.engine.TestEnvironment.pdfUa1Corpus()
                .resolve("7.21 Fonts/7.21.7 Unicode character maps/7.21.7-t01-fail-a.pdf");
        JsonNode first = Validation.validate(file, "ua1").path("issues");
        JsonNode second = Validation.validate(file, "ua1").path("issues");
        assertTrue(first.toString().contains("usedGlyphs["), "the file's failures are located on glyphs: " + first);
        assertEquals(first, second);
    }
}
