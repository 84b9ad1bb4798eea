package app.ovra.engine.contract;

import static org.junit.jupiter.api.Assertions.assertEquals;

import app.ovra.engine.base.Json;
import app.ovra.engine.base.LanguageTag;
import com.fasterxml.jackson.databind.JsonNode;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * The engine's rules for language tags and language hints answer every example of contracts/language-tags.json as
 * the file does; the core's rule is checked against the same examples.
 */
class LanguageTagContractTest {
    private static JsonNode contract;

    @BeforeAll
    static void read() throws Exception {
        contract = Json.MAPPER.readTree(GoldenFile.contractsDir().resolve("language-tags.json").toFile());
    }

    @Test
    void theTagRuleAnswersEveryExampleAsTheContractDoes() {
        StringBuilder wrong = new StringBuilder();
        for (String list : new String[] {"wellFormed", "notWellFormed"}) {
            boolean expected = list.equals("wellFormed");
            for (JsonNode example : contract.get("tags").get(list)) {
                if (LanguageTag.isWellFormed(example.asText()) != expected) {
                    wrong.append("  ").append(example).append(": not ").append(list).append('\n');
                }
            }
        }
        assertEquals("", wrong.toString());
    }

    @Test
    void aHintAsksForDetectionExactlyAsTheContractSays() {
        StringBuilder wrong = new StringBuilder();
        for (JsonNode example : contract.get("hints").get("detect")) {
            String language = LanguageTag.fromHint(example.isNull() ? null : example.asText());
            if (language != null) {
                wrong.append("  ").append(example).append(": gave ").append(language).append('\n');
            }
        }
        for (JsonNode example : contract.get("hints").get("language")) {
            String language = LanguageTag.fromHint(example.asText());
            // Any other hint is the language, without the white space at its ends.
            String trimmed = example.asText().replaceAll("^\\p{IsWhite_Space}+|\\p{IsWhite_Space}+$", "");
            if (!trimmed.equals(language)) {
                wrong.append("  ").append(example).append(": gave ").append(language).append('\n');
            }
        }
        assertEquals("", wrong.toString());
    }
}
