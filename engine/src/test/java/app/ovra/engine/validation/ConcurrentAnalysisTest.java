package app.ovra.engine.validation;

import static org.junit.jupiter.api.Assertions.assertEquals;

import app.ovra.engine.TestEnvironment;
import app.ovra.engine.analysis.AnalyzeMethod;
import app.ovra.engine.analysis.InspectionCache;
import app.ovra.engine.base.Json;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import org.junit.jupiter.api.Test;

/**
 * A folder scan's worker analyses several documents at once in one process: each analysis must come out exactly as
 * it does alone, so nothing of one document's validation or inspection may leak into another's.
 */
class ConcurrentAnalysisTest {
    private static final int AT_ONCE = 8;

    @Test
    void analysesAtOnceMatchTheSameAnalysesOneAfterAnother() throws Exception {
        List<Path> files = TestEnvironment.pdfUa1CorpusFiles();
        Validation.startFillingSharedCaches();
        List<String> alone = new ArrayList<>();
        for (Path file : files) {
            alone.add(analysis(file));
        }
        ExecutorService pool = Executors.newFixedThreadPool(AT_ONCE);
        try {
            // Each file twice, the second time far from the first, so that every thread meets many documents.
            List<Future<String>> atOnce = new ArrayList<>();
            for (int round = 0; round < 2; round++) {
                for (Path file : files) {
                    atOnce.add(pool.submit(() -> analysis(file)));
                }
            }
            for (int i = 0; i < atOnce.size(); i++) {
                assertEquals(alone.get(i % files.size()), atOnce.get(i).get(), files.get(i % files.size()).toString());
            }
        } finally {
            pool.shutdownNow();
        }
    }

    /** The analysis as compact JSON, without the validation's duration; no cached inspection is reused. */
    private static String analysis(Path file) {
        try {
            JsonNode result = new AnalyzeMethod(new InspectionCache(0), Validation::validate)
                    .handle(Json.object().put("path", file.toString()).put("flavour", "ua1"));
            ObjectNode copy = (ObjectNode) Json.MAPPER.readTree(Json.MAPPER.writeValueAsString(result));
            ((ObjectNode) copy.get("validation")).remove("durationMs");
            return copy.toString();
        } catch (Exception e) {
            return "failed: " + e.getMessage();
        }
    }
}
