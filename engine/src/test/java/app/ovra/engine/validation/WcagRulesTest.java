package app.ovra.engine.validation;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.file.Path;
import java.util.Set;
import java.util.TreeSet;
import java.util.stream.Stream;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The rules of the WCAG 2.2 profile that run on veraPDF's WCAG semantic model, each on a small page. */
class WcagRulesTest {
    @TempDir
    Path dir;

    interface Content {
        void draw(TaggedPage p) throws Exception;
    }

    static Stream<Arguments> cases() {
        return Stream.of(
                Arguments.of("1.3.1-1 repeated characters", "1.3.1", 1,
                        (Content) p -> p.text(p.document, "P", "Chapter one..........................7", 12, 0),
                        (Content) p -> p.text(p.document, "P", "Chapter one, page 7", 12, 0)),
                Arguments.of("1.3.1-2 repeated spaces", "1.3.1", 2,
                        (Content) p -> p.text(p.document, "P", "Name          Value", 12, 0),
                        (Content) p -> p.text(p.document, "P", "Name and value", 12, 0)),
                Arguments.of("1.4.3-1 low contrast", "1.4.3", 1,
                        (Content) p -> p.text(p.document, "P", "Pale grey text on a white page", 12, 0.8f),
                        (Content) p -> p.text(p.document, "P", "Pale grey text on a white page", 12, 0)),
                Arguments.of("1.4.4-1 tiny text", "1.4.4", 1,
                        (Content) p -> p.text(p.document, "P", "Very small print", 3, 0),
                        (Content) p -> p.text(p.document, "P", "Very small print", 12, 0)),
                Arguments.of("1.4.10-1 figure without a bounding box", "1.4.10", 1,
                        (Content) p -> p.figure(p.document, false),
                        (Content) p -> p.figure(p.document, true)),
                Arguments.of("2.4.9-1 link text is a bare address", "2.4.9", 1,
                        (Content) p -> p.link(p.document, "https://example.com/", null),
                        (Content) p -> p.link(p.document, "The example home page", null)),
                Arguments.of("4.1.2-16 empty paragraph", "4.1.2", 16,
                        (Content) p -> p.empty(p.document, "P"),
                        (Content) p -> p.text(p.document, "P", "A paragraph", 12, 0)),
                Arguments.of("4.1.2-17 empty span", "4.1.2", 17,
                        (Content) p -> p.empty(p.text(p.document, "P", "A paragraph", 12, 0), "Span"),
                        (Content) p -> p.text(p.text(p.document, "P", "A paragraph", 12, 0), "Span", "with a span", 12, 0)),
                Arguments.of("4.1.2-18 empty heading", "4.1.2", 18,
                        (Content) p -> p.empty(p.document, "H"),
                        (Content) p -> p.text(p.document, "H", "A heading", 18, 0)),
                Arguments.of("4.1.2-19 empty numbered heading", "4.1.2", 19,
                        (Content) p -> p.empty(p.document, "H1"),
                        (Content) p -> p.text(p.document, "H1", "A heading", 18, 0)),
                Arguments.of("4.1.2-29 TOC item without text", "4.1.2", 29,
                        (Content) p -> p.empty(p.empty(p.document, "TOC"), "TOCI"),
                        (Content) p -> p.text(p.empty(p.document, "TOC"), "TOCI", "Chapter one", 12, 0)));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("cases")
    void eachRuleFailsOnItsFaultAndPassesOnTheFixedPage(String name, String clause, int test, Content bad,
            Content fixed) throws Exception {
        // Only the rule under test may fail among the WCAG rules: the other rules see a clean page.
        assertEquals(Set.of("WCAG_2_2:" + clause + "-" + test), wcagIssues(validate("bad.pdf", bad)), name);
        assertEquals(Set.of(), wcagIssues(validate("fixed.pdf", fixed)), name);
    }

    /** Runs of repeated characters are counted within a line: a line's end and the next line's start are not one run. */
    @ParameterizedTest(name = "{0}")
    @MethodSource("runsAcrossLines")
    void repeatedCharactersDoNotRunAcrossLines(String name, String first, String second) throws Exception {
        ObjectNode v = validate("lines.pdf", p -> {
            p.text(p.document, "P", first, 12, 0);
            p.text(p.document, "P", second, 12, 0);
        });
        assertEquals(Set.of(), wcagIssues(v), name);
    }

    static Stream<Arguments> runsAcrossLines() {
        return Stream.of(
                Arguments.of("spaces", "Name ", "  Value"),
                Arguments.of("dots", "Wait...", "...then go on"));
    }

    private ObjectNode validate(String file, Content content) throws Exception {
        Path pdf;
        try (TaggedPage p = new TaggedPage()) {
            content.draw(p);
            pdf = p.save(dir.resolve(file));
        }
        ObjectNode v = Validation.validate(pdf, "wcag22");
        ValidationTest.assertInvariants(v, 1);
        assertEquals(108, v.get("totalRulesChecked").asInt());
        return v;
    }

    private static Set<String> wcagIssues(ObjectNode v) {
        Set<String> ids = new TreeSet<>();
        for (JsonNode i : v.get("issues")) {
            if (i.get("specification").asText().equals("WCAG_2_2")) {
                ids.add(i.get("id").asText());
            }
        }
        return ids;
    }
}
