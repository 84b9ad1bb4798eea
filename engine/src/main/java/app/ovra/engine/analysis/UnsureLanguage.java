package app.ovra.engine.analysis;

import app.ovra.engine.autofix.Tier1Repairs;
import app.ovra.engine.rules.RuleTable;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;

/**
 * A document without a language whose text does not say surely which it is: setting one would be a guess, so its
 * language rules are not offered as a safe automatic repair but sent to the metadata editor (the rule table's editor
 * for them), where the guess is offered for the user to confirm.
 */
final class UnsureLanguage {
    private UnsureLanguage() {}

    static void route(JsonNode inspection, ObjectNode validation) {
        if (!inspection.path("language").asText("").isBlank() || inspection.path("languageGuessConfident").asBoolean(false)) {
            return;
        }
        for (JsonNode issue : validation.path("issues")) {
            RuleTable.Key key = new RuleTable.Key(issue.path("specification").asText(), issue.path("clause").asText(),
                    issue.path("testNumber").asInt());
            if (issue instanceof ObjectNode o && Tier1Repairs.repairsLanguage(key)) {
                o.put("fixCategory", RuleTable.TIER2_VISUAL);
            }
        }
    }
}
