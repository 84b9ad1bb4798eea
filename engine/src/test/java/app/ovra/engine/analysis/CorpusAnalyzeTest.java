package app.ovra.engine.analysis;

import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.TestEnvironment;
import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.content.ContentPass;
import app.ovra.engine.content.ContentPassTest;
import app.ovra.engine.content.PageScan;
import app.ovra.engine.pdf.PdfFiles;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.stream.Stream;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** "analyze" over every corpus file: no exception escapes, and every record keeps the invariants. */
class CorpusAnalyzeTest {
    /** Files that may fail, with the reason. */
    private static final Map<String, String> EXPECTED_FAILURES = Map.of();

    @TempDir
    Path tmp;

    private static List<Path> corpus() throws Exception {
        Path dir = TestEnvironment.pdfUa1Corpus();
        List<Path> files = new ArrayList<>();
        try (Stream<Path> s = Files.walk(dir)) {
            s.filter(p -> p.getFileName().toString().toLowerCase().endsWith(".pdf")).sorted().forEach(files::add);
        }
        assertTrue(files.size() > 0);
        return files;
    }

    @Test
    void everyCorpusFileAnalyses() throws Exception {
        List<Path> files = corpus();
        AnalyzeMethod method = new AnalyzeMethod();
        List<String> failures = new ArrayList<>();
        for (Path p : files) {
            ObjectNode params = Json.object();
            params.put("path", p.toString());
            params.put("flavour", "ua1");
            try {
                JsonNode r = method.handle(params);
                Invariants.check(r.get("inspection"));
                assertTrue(r.get("validation").isObject(), p.toString());
                Json.MAPPER.writeValueAsString(r);
            } catch (Throwable t) {
                if (!EXPECTED_FAILURES.containsKey(p.getFileName().toString())) {
                    failures.add(p.getFileName() + ": " + t);
                }
            }
        }
        assertTrue(failures.isEmpty(), String.join("\n", failures));
    }

    /** On every corpus page the untagged runs line up with the page's token list. */
    @Test
    void runsLineUpWithTokensOnEveryCorpusPage() throws Exception {
        for (Path p : corpus()) {
            try (PDDocument doc = PdfFiles.open(p)) {
                int n = 0;
                for (PDPage page : doc.getPages()) {
                    PageScan scan = ContentPass.scan(page, ++n);
                    if (scan.complete()) {
                        ContentPassTest.assertRunsAreWrappable(page, scan);
                    }
                }
            } catch (EngineException e) {
                // Files PDFBox refuses are covered by the analysis test above.
            }
        }
    }

    /** Truncated and byte-damaged copies either inspect or fail with a message; nothing else escapes. */
    @Test
    void damagedCopiesNeverEscapeAsCrashes() throws Exception {
        List<Path> files = corpus();
        Random rnd = new Random(20261212);
        List<String> failures = new ArrayList<>();
        for (int i = 0; i < files.size(); i += 4) {
            byte[] original = Files.readAllBytes(files.get(i));
            for (int variant = 0; variant < 2; variant++) {
                byte[] damaged = variant == 0 ? Arrays.copyOf(original, original.length / 2) : original.clone();
                if (variant == 1) {
                    for (int k = 0; k < 40; k++) {
                        damaged[rnd.nextInt(damaged.length)] = (byte) rnd.nextInt(256);
                    }
                }
                Path p = tmp.resolve("damaged-" + i + "-" + variant + ".pdf");
                Files.write(p, damaged);
                try (PDDocument doc = PdfFiles.open(p)) {
                    Invariants.check(Inspector.inspect(doc, p));
                } catch (EngineException e) {
                    // A clear refusal is fine.
                } catch (Throwable t) {
                    failures.add(files.get(i).getFileName() + " variant " + variant + ": " + t);
                }
            }
        }
        assertTrue(failures.isEmpty(), String.join("\n", failures));
    }
}
