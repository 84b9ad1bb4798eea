package app.ovra.engine.contract;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.fail;

import app.ovra.engine.TestEnvironment;
import app.ovra.engine.analysis.AnalyzeMethod;
import app.ovra.engine.base.Json;
import app.ovra.engine.sample.SampleSyllabus;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The analysis record of the sample document, as the engine writes it, kept in the contracts folder for the
 * front end's readers. A change to the record rewrites the file and fails once with the diff, so every change
 * is seen and committed; under CI the file is only compared.
 */
class AnalysisGoldenTest {
    static final String FILE = "analysis.golden.json";

    @TempDir
    Path dir;

    /** The record with the values that differ from run to run replaced by fixed ones. */
    static ObjectNode stable(JsonNode record) {
        ObjectNode copy = record.deepCopy();
        ((ObjectNode) copy.get("validation")).put("durationMs", 0);
        return copy;
    }

    @Test
    void theSampleDocumentsRecordMatchesTheContract() throws Exception {
        Path sample = dir.resolve("sample.pdf");
        SampleSyllabus.write(sample);
        ObjectNode params = Json.object();
        params.put("path", sample.toString());
        params.put("flavour", "ua1");
        String text = GoldenFile.pretty(stable(new AnalyzeMethod().handle(params)));
        assertEquals(-1, text.indexOf(dir.toString()), "the record names no temporary path");

        String diff = GoldenFile.compareAndUpdate(GoldenFile.contractsDir().resolve(FILE), text);
        if (diff != null) {
            fail("The analysis record of the sample changed"
                    + (TestEnvironment.underCi() ? "" : " (contracts/" + FILE + " rewritten; the next run passes)")
                    + ":\n" + diff);
        }
    }

    @Test
    void aDiffShowsOnlyTheChangedLinesWithTheirContext() {
        StringBuilder old = new StringBuilder("{\n");
        for (char c = 'a'; c <= 'k'; c++) {
            old.append("  \"").append(c).append("\": ").append(c - 'a').append(c < 'k' ? ",\n" : "\n");
        }
        old.append("}\n");
        String changed = old.toString().replace("\"b\": 1", "\"b\": 10").replace("  \"j\": 9,\n", "");
        assertEquals("--- a/x.json\n+++ b/x.json\n"
                + "@@ -1,5 +1,5 @@\n {\n   \"a\": 0,\n-  \"b\": 1,\n+  \"b\": 10,\n   \"c\": 2,\n   \"d\": 3,\n"
                + "@@ -9,5 +9,4 @@\n   \"h\": 7,\n   \"i\": 8,\n-  \"j\": 9,\n   \"k\": 10\n }\n",
                GoldenFile.diff("x.json", old.toString(), changed));
    }

    @Test
    void prettyJsonSortsKeysAndIndentsByTwo() throws Exception {
        JsonNode n = Json.MAPPER.readTree("{\"b\":[1,{}],\"a\":{\"y\":[],\"x\":\"\\u0001\"}}");
        assertEquals("{\n  \"a\": {\n    \"x\": \"\\u0001\",\n    \"y\": []\n  },\n  \"b\": [\n    1,\n    {}\n  ]\n}\n",
                GoldenFile.pretty(n));
    }

    @Test
    void anUnchangedFileIsLeftAlone() throws Exception {
        Path f = dir.resolve("same.json");
        Files.writeString(f, "{}\n");
        assertNull(GoldenFile.compareAndUpdate(f, "{}\n"));
    }
}
