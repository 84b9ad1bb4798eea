package app.ovra.engine.autofix;

import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import app.ovra.engine.TestEnvironment;
import app.ovra.engine.edits.Fixtures;
import app.ovra.engine.rules.RuleTable;
import app.ovra.engine.validation.Validation;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Auto-Fix on every failing corpus file whose rule is tier 1: the rule passes afterwards, no
 * rule fails that did not fail before, and every page renders exactly as before.
 */
class AutofixCorpusTest {
    private static final Pattern NAME = Pattern.compile("(\\d+(?:\\.\\d+)*)-t(\\d+)-fail-[a-z]+\\.pdf");

    /** Files that cannot be repaired as the test expects, with the reason. */
    private static final Map<String, String> EXCEPTIONS = Map.of();

    @TempDir
    Path dir;

    static Stream<Path> tier1FailFiles() throws IOException {
        return TestEnvironment.pdfUa1CorpusFiles().stream().filter(p -> {
            Matcher m = NAME.matcher(p.getFileName().toString());
            return m.matches() && RuleTable.isTier1Auto("ISO_14289_1", m.group(1), Integer.parseInt(m.group(2)));
        });
    }

    private static Set<String> ruleIds(JsonNode validation) {
        Set<String> out = new HashSet<>();
        validation.path("issues").forEach(i -> out.add(i.path("id").asText()));
        return out;
    }

    @ParameterizedTest
    @MethodSource("tier1FailFiles")
    void autofixRepairsTheFilesRule(Path file) throws Exception {
        String name = file.getFileName().toString();
        assumeTrue(!EXCEPTIONS.containsKey(name), () -> EXCEPTIONS.get(name));
        Matcher m = NAME.matcher(name);
        assertTrue(m.matches());
        String rule = "ISO_14289_1:" + m.group(1) + "-" + Integer.parseInt(m.group(2));

        JsonNode before = Validation.validate(file, "ua1");
        assertTrue(ruleIds(before).contains(rule), name + " should fail " + rule + " before: " + ruleIds(before));
        Path out = dir.resolve("fixed.pdf");
        ObjectNode p = Fixtures.params(file, out);
        p.put("flavour", "ua1");
        p.putObject("options").put("language", "en-US").put("sourceFileName", name);
        JsonNode r = new AutofixMethod().handle(p);

        JsonNode after = Validation.validate(out, "ua1");
        assertFalse(ruleIds(after).contains(rule), name + ": " + rule + " still fails; result " + r);
        Set<String> added = ruleIds(after);
        added.removeAll(ruleIds(before));
        assertTrue(added.isEmpty(), name + ": new failing rules " + added);
        Fixtures.assertSameRendering(file, out);
    }
}
