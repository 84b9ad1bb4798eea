package app.ovra.engine.validation;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.TestEnvironment;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;

/**
 * The PDF/UA-1 part of the veraPDF test corpus: every "-fail-" file must be reported with its clause and test
 * number, and no "-pass-" file may be.
 */
class CorpusTest {
    private static final Pattern NAME = Pattern.compile("^(\\d+(?:\\.\\d+)*)-t(\\d+)-(pass|fail)-[a-z0-9]+\\.pdf$");

    /**
     * Fail files that this veraPDF version reports under a sibling rule: file name -> {clause-test reported
     * instead, reason}. The substitute must be reported, so these files still prove a failure is found.
     */
    private static final Map<String, String[]> REPORTED_AS = Map.ofEntries(
            Map.entry("7.1-t05-fail-d.pdf", new String[] {"7.1-6",
                "the non-standard type maps onto itself through a standard type; veraPDF reports the circular mapping"}),
            Map.entry("7.2-t03-fail-b.pdf", new String[] {"7.2-39",
                "a second Caption in a Table has its own test (7.2-39) in the profile"}),
            Map.entry("7.2-t03-fail-c.pdf", new String[] {"7.2-16",
                "a Caption in the middle of a Table has its own test (7.2-16) in the profile"}),
            Map.entry("7.2-t19-fail-a.pdf", new String[] {"7.2-40",
                "a Caption that is not the first kid of L has its own test (7.2-40) in the profile"}),
            Map.entry("7.2-t19-fail-c.pdf", new String[] {"7.2-40",
                "a Caption that is not the first kid of L has its own test (7.2-40) in the profile"}),
            Map.entry("7.2-t27-fail-a.pdf", new String[] {"7.2-28",
                "a Caption that is not the first kid of TOC has its own test (7.2-28) in the profile"}),
            Map.entry("7.2-t27-fail-b.pdf", new String[] {"7.2-28",
                "a Caption that is not the first kid of TOC has its own test (7.2-28) in the profile"}),
            Map.entry("7.2-t41-fail-a.pdf", new String[] {"7.2-42",
                "unequal column counts per row are reported by the row test 7.2-42 in this profile"}),
            Map.entry("7.18.7-t01-fail-a.pdf", new String[] {"7.11-1",
                "the profile has no 7.18.7 rule; a file attachment without F or UF fails the embedded-file rule 7.11-1"}),
            Map.entry("7.18.7-t01-fail-b.pdf", new String[] {"7.11-1",
                "the profile has no 7.18.7 rule; a file attachment without F or UF fails the embedded-file rule 7.11-1"}),
            Map.entry("7.18.7-t01-fail-c.pdf", new String[] {"7.11-1",
                "the profile has no 7.18.7 rule; a file attachment without F or UF fails the embedded-file rule 7.11-1"}),
            Map.entry("7.18.7-t01-fail-d.pdf", new String[] {"7.11-1",
                "the profile has no 7.18.7 rule; a file attachment without F or UF fails the embedded-file rule 7.11-1"}));

    @Test
    void everyFailFileIsReportedAndNoPassFileIs() throws IOException {
        Path root = TestEnvironment.pdfUa1Corpus();
        List<Path> files;
        try (Stream<Path> s = Files.walk(root)) {
            files = s.filter(p -> NAME.matcher(p.getFileName().toString()).matches()).sorted().toList();
        }
        assertTrue(files.size() > 100, "corpus files found: " + files.size());
        List<String> wrong = new ArrayList<>();
        int compliant = 0;
        for (Path f : files) {
            String name = f.getFileName().toString();
            Matcher m = NAME.matcher(name);
            assertTrue(m.matches());
            String clause = m.group(1);
            int test = Integer.parseInt(m.group(2));
            boolean shouldFail = m.group(3).equals("fail");
            String[] substitute = REPORTED_AS.get(name);
            if (substitute != null) {
                assertTrue(shouldFail, name);
                int dash = substitute[0].lastIndexOf('-');
                clause = substitute[0].substring(0, dash);
                test = Integer.parseInt(substitute[0].substring(dash + 1));
            }
            String outcome;
            try {
                ObjectNode v = Validation.validate(f, "ua1");
                int pages;
                try (org.apache.pdfbox.pdmodel.PDDocument doc = app.ovra.engine.pdf.PdfFiles.open(f)) {
                    pages = doc.getNumberOfPages();
                }
                ValidationTest.assertInvariants(v, pages);
                if (v.get("compliant").asBoolean()) {
                    compliant++;
                }
                if (v.path("parserFailed").asBoolean()) {
                    outcome = "parser failed: " + v.get("parserError").asText();
                } else {
                    boolean reported = false;
                    for (JsonNode i : v.get("issues")) {
                        if (i.get("specification").asText().equals("ISO_14289_1")
                                && i.get("clause").asText().equals(clause) && i.get("testNumber").asInt() == test) {
                            reported = true;
                        }
                    }
                    outcome = reported == shouldFail ? null : (reported ? "reported" : "not reported");
                }
            } catch (Exception e) {
                outcome = "error: " + e.getMessage();
            }
            if (outcome != null) {
                wrong.add(name + " -> " + outcome);
            }
        }
        assertEquals(List.of(), wrong);
        // Some pass files conform completely; their records must say so.
        assertTrue(compliant > 0);
    }
}
