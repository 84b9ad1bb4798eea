package app.ovra.engine.search;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.MethodRegistry;
import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.protocol.Worker;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDPageContentStream;
import org.apache.pdfbox.pdmodel.encryption.AccessPermission;
import org.apache.pdfbox.pdmodel.encryption.StandardProtectionPolicy;
import org.apache.pdfbox.pdmodel.font.PDType1Font;
import org.apache.pdfbox.pdmodel.font.Standard14Fonts;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class TextSearchTest {
    @TempDir
    static Path dir;
    static Path pdf;

    private static final String[][] PAGES = {
        {"Alpha beta gamma", "ALPHA again"},
        {"alpha at the end alpha"},
        {"this line ends with two", "words on the next line"},
    };

    @BeforeAll
    static void fixture() throws IOException {
        pdf = write(dir.resolve("search.pdf"), PAGES);
    }

    static Path write(Path file, String[][] pages) throws IOException {
        try (PDDocument doc = new PDDocument()) {
            for (String[] lines : pages) {
                PDPage page = new PDPage();
                doc.addPage(page);
                try (PDPageContentStream cs = new PDPageContentStream(doc, page)) {
                    float y = 700;
                    for (String l : lines) {
                        cs.beginText();
                        cs.setFont(new PDType1Font(Standard14Fonts.FontName.HELVETICA), 12);
                        cs.newLineAtOffset(72, y);
                        cs.showText(l);
                        cs.endText();
                        y -= 20;
                    }
                }
            }
            doc.save(file.toFile());
        }
        return file;
    }

    @ParameterizedTest(name = "\"{0}\" caseSensitive={1} max={2}")
    @CsvSource(delimiter = ';', value = {
        // query; caseSensitive; maxMatches; pages of the matches; truncated
        "alpha; false; 200; 1 1 2 2; false",
        "alpha; true; 200; 2 2; false",
        "ALPHA; true; 200; 1; false",
        "alpha; false; 2; 1 1; true",
        "alpha; false; 4; 1 1 2 2; false",
        "alpha; false; 0; 1; true",
        "alpha; false; -5; 1; true",
        "two words; false; 200; 3; false",
        "'two   words'; false; 200; 3; false",
        "zzz; false; 200; ''; false",
        "''; false; 200; ''; false",
        "'   '; false; 200; ''; false",
    })
    void findsMatchesInDocumentOrder(String query, boolean caseSensitive, int max, String pages, boolean truncated)
            throws Exception {
        ObjectNode r = TextSearch.search(pdf, query, caseSensitive, max);
        assertEquals(query, r.get("query").asText());
        List<Integer> got = new ArrayList<>();
        r.get("matches").forEach(m -> got.add(m.get("page").asInt()));
        List<Integer> want = new ArrayList<>();
        for (String p : pages.trim().split("\\s+")) {
            if (!p.isEmpty()) {
                want.add(Integer.parseInt(p));
            }
        }
        assertEquals(want, got);
        assertEquals(truncated, r.get("truncated").asBoolean());
    }

    @Test
    void matchesCarryTheirContext() throws Exception {
        JsonNode matches = TextSearch.search(pdf, "ALPHA", false, 200).get("matches");
        JsonNode third = matches.get(2);
        assertEquals(2, third.get("page").asInt());
        assertEquals("", third.get("snippetBefore").asText());
        assertEquals("alpha", third.get("matchText").asText());
        assertEquals(" at the end alpha", third.get("snippetAfter").asText());
        JsonNode second = matches.get(1);
        assertEquals("ALPHA", second.get("matchText").asText());
        assertTrue(second.get("snippetBefore").asText().endsWith("gamma "), second.toString());
        assertTrue(second.get("snippetBefore").asText().length() <= TextSearch.SNIPPET);
        JsonNode across = TextSearch.search(pdf, "two words", false, 200).get("matches").get(0);
        assertEquals("two words", across.get("matchText").asText());
    }

    @Test
    void theMethodDefaultsAndChecksItsParameters() throws Exception {
        SearchTextMethod m = new SearchTextMethod();
        ObjectNode p = Json.object();
        p.put("path", pdf.toString());
        p.put("query", "alpha");
        assertEquals(4, m.handle(p).get("matches").size());
        p.put("maxMatches", 1_000_000_000_000L);
        assertEquals(4, m.handle(p).get("matches").size());
        p.put("maxMatches", "ten");
        assertThrows(EngineException.class, () -> m.handle(p));
        p.remove("maxMatches");
        p.put("caseSensitive", "yes");
        assertThrows(EngineException.class, () -> m.handle(p));
        p.remove("caseSensitive");
        p.remove("query");
        assertThrows(EngineException.class, () -> m.handle(p));
    }

    /** Both methods answer through the worker's line protocol under their registered names. */
    @Test
    void sampleAndSearchAreServedByTheWorker() throws Exception {
        Worker worker = new Worker(MethodRegistry.standard()::find);
        Path sample = dir.resolve("sample.pdf");
        ObjectNode create = Json.object();
        create.put("id", 1);
        create.put("method", "createSamplePdf");
        create.putObject("params").put("outputPath", sample.toString());
        JsonNode created = Json.MAPPER.readTree(worker.handleLine(create.toString()));
        assertTrue(created.get("ok").asBoolean(), created.toString());

        ObjectNode search = Json.object();
        search.put("id", 2);
        search.put("method", "searchText");
        search.putObject("params").put("path", sample.toString()).put("query", "office HOURS")
                .put("caseSensitive", false).put("maxMatches", 200);
        JsonNode reply = Json.MAPPER.readTree(worker.handleLine(search.toString()));
        assertTrue(reply.get("ok").asBoolean(), reply.toString());
        JsonNode match = reply.get("result").get("matches").get(0);
        assertEquals(1, match.get("page").asInt());
        assertEquals("Office hours", match.get("matchText").asText());
        assertEquals(1, reply.get("result").get("matches").size());
    }

    @Test
    void unreadableFilesAreClearErrors() throws Exception {
        Path text = Files.writeString(dir.resolve("notes.pdf"), "not a pdf at all");
        assertThrows(EngineException.class, () -> TextSearch.search(text, "pdf", false, 10));
        EngineException missing = assertThrows(EngineException.class,
                () -> TextSearch.search(dir.resolve("missing.pdf"), "x", false, 10));
        assertTrue(missing.getMessage().startsWith("PDF file does not exist"));
        Path locked = dir.resolve("locked.pdf");
        try (PDDocument doc = org.apache.pdfbox.Loader.loadPDF(pdf.toFile())) {
            doc.protect(new StandardProtectionPolicy("owner", "user", new AccessPermission()));
            doc.save(locked.toFile());
        }
        EngineException e = assertThrows(EngineException.class, () -> TextSearch.search(locked, "alpha", false, 10));
        assertTrue(e.getMessage().contains("encrypted"), e.getMessage());
    }
}
