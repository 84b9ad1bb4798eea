package app.ovra.engine.autofix;

import static app.ovra.engine.validation.ValidationRecord.failureCount;

import app.ovra.engine.base.Json;
import app.ovra.engine.base.LanguageTag;
import app.ovra.engine.base.MethodHandler;
import app.ovra.engine.base.Profile;
import app.ovra.engine.edits.EditDocument;
import app.ovra.engine.rules.RuleTable;
import app.ovra.engine.validation.Validation;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;
import java.util.UUID;

/**
 * "autofix": the Tier-1 safe auto-fix. Validates the input, applies the repairs registered for the
 * failing tier-1 rules (all of them when the validator could not parse the file; the rewrite
 * itself then gives the file a clean cross-reference table), writes the output and validates it
 * again. Page content is never touched, so the output renders exactly like the input.
 */
public final class AutofixMethod implements MethodHandler {
    private static final int MAX_EXTRA_PASSES = 2;

    @Override
    public JsonNode handle(JsonNode params) throws Exception {
        String flavour = Validation.normaliseFlavour(Json.optString(params, "flavour"));
        JsonNode options = params.get("options");
        if (options == null || !options.isObject()) {
            options = Json.object();
        }
        String part = Profile.of(flavour).pdfUaPart();
        String language = LanguageTag.fromHint(option(options, "language"));
        ArrayNode warnings = Json.array();
        String sourceFileName = option(options, "sourceFileName");

        Path input = Path.of(Json.requireString(params, "inputPath"));
        ObjectNode before = Validation.validate(input, flavour);
        boolean parserFailed = before.path("parserFailed").asBoolean(false);

        List<Tier1Repairs.Action> actions = new ArrayList<>();
        if (parserFailed) {
            actions.add(new Tier1Repairs.Action("XREF_REBUILT", "Rebuilt a clean cross-reference table and trailer"));
        }
        Path output;
        try (EditDocument ed = EditDocument.open(params)) {
            output = ed.output();
            RepairContext ctx = new RepairContext(ed.pdf(), part, language, sourceFileName);
            actions.addAll(Tier1Repairs.apply(ctx, failingTier1(before), parserFailed));
            ctx.warnings.forEach(warnings::add);
            ed.save();
        }
        ObjectNode after = Validation.validate(output, flavour);

        // One repair can make another rule checkable (a new XMP packet is then checked for its title
        // and PDF/UA identification), so repairs run again on the output for rules that fail now.
        Set<RuleTable.Key> tried = new LinkedHashSet<>(failingTier1(before));
        for (int pass = 0; pass < MAX_EXTRA_PASSES; pass++) {
            Set<RuleTable.Key> fresh = failingTier1(after);
            fresh.removeAll(tried);
            if (fresh.isEmpty()) {
                break;
            }
            tried.addAll(fresh);
            Path tmp = output.resolveSibling(".ovra-autofix-pass-" + UUID.randomUUID().toString().replace("-", "") + ".pdf");
            Files.move(output, tmp, StandardCopyOption.REPLACE_EXISTING);
            boolean saved = false;
            try (EditDocument ed = EditDocument.open(tmp, output)) {
                RepairContext ctx = new RepairContext(ed.pdf(), part, language, sourceFileName);
                for (Tier1Repairs.Action a : Tier1Repairs.apply(ctx, fresh, false)) {
                    if (actions.stream().noneMatch(x -> x.code().equals(a.code()))) {
                        actions.add(a);
                    }
                }
                ctx.warnings.stream().filter(w -> !contains(warnings, w)).forEach(warnings::add);
                ed.save();
                saved = true;
            } finally {
                if (saved) {
                    Files.deleteIfExists(tmp);
                } else {
                    Files.move(tmp, output, StandardCopyOption.REPLACE_EXISTING);
                }
            }
            after = Validation.validate(output, flavour);
        }

        Set<String> stillFailing = new LinkedHashSet<>();
        for (JsonNode issue : after.path("issues")) {
            if (RuleTable.TIER1_AUTO.equals(issue.path("fixCategory").asText())) {
                stillFailing.add(issue.path("specification").asText() + " " + issue.path("clause").asText() + "-"
                        + issue.path("testNumber").asInt());
            }
        }
        if (!stillFailing.isEmpty()) {
            warnings.add("Some automatically fixable rules still fail and need a manual fix: "
                    + String.join(", ", stillFailing) + ".");
        }
        if (after.path("parserFailed").asBoolean(false)) {
            warnings.add("The repaired file still could not be parsed by the validator: "
                    + after.path("parserError").asText("syntax error"));
        }
        if (actions.isEmpty() && before.path("failedChecks").asLong(0) > 0) {
            warnings.add("Auto-Fix found nothing it can repair safely; the remaining issues need the editors "
                    + "or a re-export from the source document.");
        }

        ObjectNode r = Json.object();
        r.put("flavour", flavour);
        r.put("beforeCompliant", before.path("compliant").asBoolean(false));
        r.put("beforeFailedRules", failureCount(before, "failedRules"));
        r.put("beforeFailedChecks", failureCount(before, "failedChecks"));
        r.put("afterCompliant", after.path("compliant").asBoolean(false));
        r.put("afterFailedRules", failureCount(after, "failedRules"));
        r.put("afterFailedChecks", failureCount(after, "failedChecks"));
        r.put("parserRepaired", parserFailed && !after.path("parserFailed").asBoolean(false));
        ArrayNode applied = r.putArray("actionsApplied");
        for (Tier1Repairs.Action a : actions) {
            ObjectNode o = applied.addObject();
            o.put("code", a.code());
            o.put("title", a.title());
        }
        r.set("warnings", warnings);
        return r;
    }

    /** The failing rules of a validation record that Auto-Fix repairs. */
    static Set<RuleTable.Key> failingTier1(JsonNode validation) {
        Set<RuleTable.Key> out = new LinkedHashSet<>();
        for (JsonNode issue : validation.path("issues")) {
            RuleTable.Key k = new RuleTable.Key(issue.path("specification").asText(), issue.path("clause").asText(),
                    issue.path("testNumber").asInt());
            if (RuleTable.isTier1Auto(k.specification(), k.clause(), k.testNumber())) {
                out.add(k);
            }
        }
        return out;
    }

    /**
     * An option's text. The options come from the front end through the core unchecked, so any
     * other value counts as not given instead of failing the whole Auto-Fix.
     */
    private static String option(JsonNode options, String key) {
        JsonNode v = options.get(key);
        return v != null && v.isTextual() ? v.asText() : null;
    }

    private static boolean contains(ArrayNode list, String text) {
        for (JsonNode n : list) {
            if (n.asText().equals(text)) {
                return true;
            }
        }
        return false;
    }

}
