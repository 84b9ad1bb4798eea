package app.ovra.engine.validation;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.lang.reflect.Proxy;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.List;
import java.util.Map;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.verapdf.model.external.TrueTypeFontProgram;
import org.verapdf.model.pdlayer.PDEncryption;
import org.verapdf.pdfa.flavours.PDFAFlavour;
import org.verapdf.pdfa.validation.profiles.RuleId;

/** Each issue names the Matterhorn failure conditions its failed checks hit, not one fixed code per rule. */
class MatterhornConditionsTest {
    /** Corpus file, its rule (clause-test), and the conditions the file's fault is. */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', textBlock = """
            7.1-t10-fail-a.pdf        | 7.1-10     | 07-001
            7.1-t10-fail-b.pdf        | 7.1-10     | 07-002
            7.4.2-t01-fail-a.pdf      | 7.4.2-1    | 14-002
            7.4.2-t01-fail-b.pdf      | 7.4.2-1    | 14-003
            7.10-t01-fail-a.pdf       | 7.10-1     | 20-002
            7.10-t01-fail-b.pdf       | 7.10-1     | 20-002
            7.11-t01-fail-a.pdf       | 7.11-1     | 21-001
            7.11-t01-fail-b.pdf       | 7.11-1     | 21-001
            7.16-t01-fail-a.pdf       | 7.16-1     | 26-002
            7.18.3-t01-fail-a.pdf     | 7.18.3-1   | 28-008
            7.18.3-t01-fail-b.pdf     | 7.18.3-1   | 28-009
            7.18.7-t01-fail-a.pdf     | 7.11-1     | 21-001 28-016
            7.18.7-t01-fail-b.pdf     | 7.11-1     | 21-001 28-016
            7.18.7-t01-fail-c.pdf     | 7.11-1     | 21-001 28-016
            7.18.7-t01-fail-d.pdf     | 7.11-1     | 21-001 28-016
            7.21.3.1-t01-fail-a.pdf   | 7.21.3.1-1 | 31-001
            7.21.3.1-t01-fail-b.pdf   | 7.21.3.1-1 | 31-002
            7.21.3.1-t01-fail-c.pdf   | 7.21.3.1-1 | 31-003
            7.21.4.2-t01-fail-a.pdf   | 7.21.4.2-1 | 31-012
            7.21.4.2-t01-fail-b.pdf   | 7.21.4.2-1 | 31-013
            7.21.4.2-t02-fail-a.pdf   | 7.21.4.2-2 | 31-014
            7.21.6-t02-fail-a.pdf     | 7.21.6-2   | 31-021
            7.21.6-t02-fail-b.pdf     | 7.21.6-2   | 31-020
            7.21.6-t02-fail-c.pdf     | 7.21.6-2   | 31-019
            7.21.6-t02-fail-d.pdf     | 7.21.6-2   | 31-022
            7.21.7-t02-fail-a.pdf     | 7.21.7-2   | 31-028
            7.21.7-t02-fail-b.pdf     | 7.21.7-2   | 31-029
            7.21.7-t02-fail-c.pdf     | 7.21.7-2   | 31-029
            """)
    void corpusFilesNameTheConditionTheyFail(String file, String rule, String codes) throws Exception {
        ObjectNode v = Validation.validate(corpusFile(file), "ua1");
        int dash = rule.lastIndexOf('-');
        JsonNode issue = ValidationTest.issue(v, rule.substring(0, dash), Integer.parseInt(rule.substring(dash + 1)));
        assertEquals(codes, issue.get("matterhornCode").asText(), file);
    }

    private static Path corpusFile(String name) throws Exception {
        String corpus = System.getProperty("ovra.corpusDir");
        assumeTrue(corpus != null, "ovra.corpusDir not set");
        Path root = Paths.get(corpus, "PDF_UA-1");
        assumeTrue(Files.isDirectory(root), "corpus not present: " + root);
        try (Stream<Path> s = Files.walk(root)) {
            return s.filter(p -> p.getFileName().toString().equals(name)).findFirst()
                    .orElseThrow(() -> new AssertionError("corpus file missing: " + name));
        }
    }

    private static RuleId rule(String clause, int test) {
        return rule(PDFAFlavour.Specification.ISO_14289_1, clause, test);
    }

    private static RuleId rule(PDFAFlavour.Specification spec, String clause, int test) {
        return new RuleId() {
            @Override
            public PDFAFlavour.Specification getSpecification() {
                return spec;
            }

            @Override
            public String getClause() {
                return clause;
            }

            @Override
            public int getTestNumber() {
                return test;
            }
        };
    }

    /** A veraPDF model object of type {@code type} answering the named getters, null for every other one. */
    private static Object model(Class<?> type, Map<String, Object> answers) {
        return Proxy.newProxyInstance(type.getClassLoader(), new Class<?>[] {type},
                (proxy, method, args) -> answers.get(method.getName()));
    }

    /** Conditions the corpus has no file for, read from the checked object. */
    @Test
    void objectsWithoutACorpusFileTellTheirCondition() {
        FailedConditions c = new FailedConditions();
        assertEquals(List.of("26-001"), c.of(rule("7.16", 1), false, "root/trailer[0]/Encrypt[0]",
                model(PDEncryption.class, Map.of())));
        assertEquals(List.of("26-002"), c.of(rule("7.16", 1), false, "root/trailer[0]/Encrypt[0]",
                model(PDEncryption.class, Map.of("getP", -3904L))));
        assertEquals(List.of("31-025"), c.of(rule("7.21.6", 4), false, "font",
                model(TrueTypeFontProgram.class, Map.of("getnrCmaps", 0L))));
        assertEquals(List.of("31-026"), c.of(rule("7.21.6", 4), false, "font",
                model(TrueTypeFontProgram.class, Map.of("getnrCmaps", 2L))));
        assertEquals(List.of("20-001"), c.of(rule("7.10", 1), false,
                "root/document[0]/OCProperties[0](3 0 obj PDOCProperties)/Configs[1]", null));
        // Another profile's rule, a passed check and an object that does not tell keep the table's code.
        assertEquals(List.of(), c.of(rule(PDFAFlavour.Specification.ISO_32005, "7.16", 1), false, "",
                model(PDEncryption.class, Map.of())));
        assertEquals(List.of(), c.of(rule("7.16", 1), true, "", model(PDEncryption.class, Map.of())));
        assertEquals(List.of(), c.of(rule("7.18.3", 1), false, "", null));
    }

    @Test
    void onlyTheFirstHeadingCanFailAsNotStartingAtH1() {
        FailedConditions c = new FailedConditions();
        assertEquals(List.of("14-002"), c.of(rule("7.4.2", 1), false, "", null));
        assertEquals(List.of("14-003"), c.of(rule("7.4.2", 1), false, "", null));
        FailedConditions fresh = new FailedConditions();
        assertEquals(List.of(), fresh.of(rule("7.4.2", 1), true, "", null));
        assertEquals(List.of("14-003"), fresh.of(rule("7.4.2", 1), false, "", null));
        assertTrue(new FailedConditions().of(rule("7.4.2", 1), true, "", null).isEmpty());
    }
}
