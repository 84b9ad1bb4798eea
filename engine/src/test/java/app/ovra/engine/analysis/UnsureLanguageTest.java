package app.ovra.engine.analysis;

import static org.junit.jupiter.api.Assertions.assertEquals;

import app.ovra.engine.base.Json;
import com.fasterxml.jackson.databind.node.ObjectNode;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class UnsureLanguageTest {
    private static ObjectNode issue(String clause, int test) {
        ObjectNode i = Json.object();
        i.put("specification", "ISO_14289_1").put("clause", clause).put("testNumber", test).put("fixCategory", "tier1_auto");
        return i;
    }

    @ParameterizedTest(name = "language \"{0}\", guess \"{1}\" confident {2}")
    @CsvSource(delimiter = '|', textBlock = """
            ''    | pt  | false | tier2_visual
            ''    | ''  | false | tier2_visual
            ''    | pt  | true  | tier1_auto
            en-GB | ''  | false | tier1_auto
            """)
    void aLanguageRepairIsSafeOnlyWhenTheTextSaysSurely(String language, String guess, boolean confident,
            String languageCategory) {
        ObjectNode inspection = Json.object();
        if (!language.isEmpty()) {
            inspection.put("language", language);
        }
        if (!guess.isEmpty()) {
            inspection.put("languageGuess", guess).put("languageGuessConfident", confident);
        }
        ObjectNode validation = Json.object();
        validation.putArray("issues").add(issue("7.2", 34)).add(issue("7.1", 9));
        UnsureLanguage.route(inspection, validation);
        assertEquals(languageCategory, validation.path("issues").get(0).path("fixCategory").asText());
        assertEquals("tier1_auto", validation.path("issues").get(1).path("fixCategory").asText(), "the title rule");
    }
}
