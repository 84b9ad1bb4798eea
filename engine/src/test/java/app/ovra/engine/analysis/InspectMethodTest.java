package app.ovra.engine.analysis;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class InspectMethodTest {
    @TempDir
    Path dir;

    private static final String SCAN = "q 612 0 0 792 0 0 cm /Im1 Do Q";
    private static final String TEXT = "BT /F1 12 Tf 72 700 Td (Hello) Tj ET";

    private static ObjectNode params(Path p) {
        ObjectNode o = Json.object();
        o.put("path", p.toString());
        return o;
    }

    @Test
    void reportsWhatThePathChoiceNeedsFromTheAnalysisRecord() throws Exception {
        Path pdf;
        try (Fixtures f = new Fixtures()) {
            f.page(TEXT);
            f.page(SCAN);
            f.page(TEXT + "\n" + SCAN); // a scan with recognised text already on it is not scanned
            f.page(SCAN);
            f.doc.getDocumentCatalog().setLanguage("  de-DE ");
            pdf = f.save(dir, "mixed.pdf");
        }
        InspectionCache cache = new InspectionCache();
        JsonNode r = new InspectMethod(cache).handle(params(pdf));
        assertEquals(false, r.get("hasStructTree").asBoolean());
        assertEquals(4, r.get("pageCount").asInt());
        assertEquals("de-DE", r.get("language").asText());
        assertEquals("[2,4]", r.get("scannedPages").toString());
        assertTrue(r.get("isLikelyScanned").asBoolean());

        // The analysis of the same file reports the same pages, from the same cached record.
        JsonNode analysed = new AnalyzeMethod(cache, (p, fl) -> Json.object()).handle(params(pdf));
        assertEquals(analysed.get("inspection").get("scannedPages"), r.get("scannedPages"));
        assertEquals(1, cache.size());
    }

    @Test
    void aTaggedDocumentWithoutLanguageReadsAsAnEmptyLanguage() throws Exception {
        Path pdf;
        try (Fixtures f = new Fixtures()) {
            f.page(TEXT);
            f.root();
            pdf = f.save(dir, "tagged.pdf");
        }
        JsonNode r = new InspectMethod(new InspectionCache()).handle(params(pdf));
        assertEquals(true, r.get("hasStructTree").asBoolean());
        assertEquals("", r.get("language").asText());
        assertEquals("[]", r.get("scannedPages").toString());
    }

    @Test
    void refusesWhatIsNotAReadablePdf() throws Exception {
        Path junk = dir.resolve("junk.pdf");
        Files.writeString(junk, "not a pdf");
        InspectMethod m = new InspectMethod(new InspectionCache());
        assertThrows(EngineException.class, () -> m.handle(params(dir.resolve("missing.pdf"))));
        assertThrows(EngineException.class, () -> m.handle(params(junk)));
        assertThrows(EngineException.class, () -> m.handle(Json.object()));
    }
}
