package app.ovra.engine.validation;

import app.ovra.engine.base.EngineVersions;
import app.ovra.engine.base.Json;
import app.ovra.engine.rules.RuleTable;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.File;
import java.util.ArrayList;
import java.util.Collection;
import java.util.Comparator;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import org.verapdf.pdfa.results.TestAssertion;
import org.verapdf.pdfa.results.ValidationResult;
import org.verapdf.pdfa.validation.profiles.Rule;
import org.verapdf.pdfa.validation.profiles.RuleId;
import org.verapdf.pdfa.validation.profiles.ValidationProfile;
import org.verapdf.processor.reports.enums.JobEndStatus;

/**
 * The {@code validation} half of the analysis record, shaped from what a {@link VeraPdfRun} found: one issue per
 * failed rule, in a stable order, with the rule table's words, the pages it failed on and its sample locations;
 * the exact failed-check counts per page; and whether the run is a verdict at all. Also how a reader counts its
 * failures.
 */
public final class ValidationRecord {

    private ValidationRecord() {}

    /**
     * A failure count of a validation record. A file the validator could not parse has no rule
     * results, yet it is not compliant: its parse failure counts as one failed rule and check, so
     * that a reader of the counts (the batch job marks a file compliant at 0 and 0) never takes it
     * for a clean file.
     */
    public static long failureCount(JsonNode validation, String key) {
        long n = validation.path(key).asLong(0);
        return validation.path("parserFailed").asBoolean(false) ? Math.max(1, n) : n;
    }

    /** The record of a file veraPDF's parser could not read: not compliant, nothing counted. */
    static ObjectNode parserFailedRecord(ValidationProfile profile, String error, long durationMs) {
        ObjectNode v = Json.object();
        v.put("compliant", false);
        v.put("profileName", profileName(profile));
        v.put("totalRulesChecked", 0);
        v.put("durationMs", durationMs);
        v.put("failedRules", 0);
        v.put("failedChecks", 0);
        v.put("autoFixableCheckCount", 0);
        v.set("issues", Json.array());
        v.set("pageIssueCounts", Json.object());
        v.put("parserFailed", true);
        v.put("parserError", error);
        v.put("validatorVersion", "veraPDF " + EngineVersions.verapdfVersion());
        return v;
    }

    private static String profileName(ValidationProfile profile) {
        String name = profile.getDetails() == null ? null : profile.getDetails().getName();
        return name == null || name.isBlank() ? String.valueOf(profile.getPDFAFlavour()) : name;
    }

    /** The record of a run that validated the file. */
    static ObjectNode buildRecord(File file, ValidationProfile profile, ValidationResult result,
            Map<RuleId, RecordingValidator.Tally> tallies, Map<Long, Integer> placed, long durationMs) {
        Map<RuleId, Integer> failed = result.getFailedChecks();
        List<RuleId> ids = failedRules(result);

        // Samples, grouped by rule, in the validator's traversal order.
        Map<RuleId, List<TestAssertion>> samples = new HashMap<>();
        for (TestAssertion a : result.getTestAssertions()) {
            if (a.getStatus() == TestAssertion.Status.FAILED) {
                samples.computeIfAbsent(a.getRuleId(), k -> new ArrayList<>()).add(a);
            }
        }

        ArrayNode issues = Json.array();
        TreeMap<Integer, Long> pageCounts = new TreeMap<>();
        long failedChecks = 0;
        long autoFixable = 0;
        for (RuleId id : ids) {
            int checks = failed.get(id);
            failedChecks += checks;
            String spec = id.getSpecification().name();
            RuleTable.Entry entry = RuleTable.lookupOrFallback(spec, id.getClause(), id.getTestNumber());
            if (RuleTable.TIER1_AUTO.equals(entry.fixCategory())) {
                autoFixable += checks;
            }
            Rule rule = profile.getRuleByRuleId(id);

            TreeMap<Integer, Long> rulePages = new TreeMap<>();
            RecordingValidator.Tally t = tallies.get(id);
            if (t != null) {
                t.pages.forEach((p, c) -> rulePages.merge(p, (long) c, Long::sum));
                t.objects.forEach((k, c) -> {
                    Integer p = placed.get(k);
                    if (p != null) {
                        rulePages.merge(p, (long) c, Long::sum);
                    }
                });
            }
            rulePages.forEach((p, c) -> pageCounts.merge(p + 1, c, Long::sum));

            ObjectNode issue = Json.object();
            issue.put("id", spec + ":" + id.getClause() + "-" + id.getTestNumber());
            issue.put("title", entry.title() != null ? entry.title() : (rule != null ? rule.getDescription() : ""));
            issue.put("clause", id.getClause());
            issue.put("testNumber", id.getTestNumber());
            issue.put("specification", spec);
            issue.put("failedChecks", checks);
            issue.put("matterhornCode", matterhornCode(file, id, t, entry));
            issue.put("fixCategory", entry.fixCategory());
            issue.put("explanation", entry.explanation());
            issue.put("howToFix", entry.howToFix());
            ArrayNode editors = issue.putArray("editors");
            entry.editors().forEach(editors::add);
            ArrayNode pages = issue.putArray("affectedPages");
            for (Integer p : rulePages.keySet()) {
                pages.add(p + 1);
            }
            ArrayNode locations = issue.putArray("locations");
            for (TestAssertion a : samples.getOrDefault(id, List.of())) {
                ObjectNode loc = Json.object();
                String ctx = RecordingValidator.contextOf(a);
                Integer p = RecordingValidator.pageIndexOf(ctx);
                if (p == null) {
                    Long k = RecordingValidator.lastObjectKey(ctx);
                    p = k == null ? null : placed.get(k);
                }
                if (p != null) {
                    loc.put("page", p + 1);
                }
                if (a.getErrorMessage() != null && !a.getErrorMessage().isBlank()) {
                    loc.put("errorMessage", a.getErrorMessage());
                }
                loc.put("context", ctx == null ? "" : ctx);
                locations.add(loc);
            }
            issues.add(issue);
        }

        int rulesChecked = profile.getRules().size();

        ObjectNode pageIssueCounts = Json.object();
        pageCounts.forEach((p, c) -> pageIssueCounts.put(Integer.toString(p), c));

        String incomplete = incompleteReason(result.getJobEndStatus(), result.isCompliant(), ids);
        ObjectNode v = Json.object();
        v.put("compliant", incomplete == null && result.isCompliant() && ids.isEmpty());
        v.put("profileName", profileName(profile));
        v.put("totalRulesChecked", rulesChecked);
        v.put("durationMs", durationMs);
        v.put("failedRules", ids.size());
        v.put("failedChecks", failedChecks);
        v.put("autoFixableCheckCount", autoFixable);
        v.set("issues", issues);
        v.set("pageIssueCounts", pageIssueCounts);
        if (incomplete != null) {
            // The counts above stay true; this says they are not a verdict.
            v.put("validationIncomplete", true);
            v.put("validationError", incomplete);
        }
        v.put("validatorVersion", "veraPDF " + EngineVersions.verapdfVersion());
        return v;
    }

    /**
     * The record of {@link #buildRecord} without its issues and per-page counts (empty here): whether the file
     * passed, how many rules and checks failed, and whether the run is a verdict at all.
     */
    static ObjectNode verdictRecord(ValidationProfile profile, ValidationResult result, long durationMs) {
        List<RuleId> ids = failedRules(result);
        long failedChecks = 0;
        for (RuleId id : ids) {
            failedChecks += result.getFailedChecks().get(id);
        }
        String incomplete = incompleteReason(result.getJobEndStatus(), result.isCompliant(), ids);
        ObjectNode v = Json.object();
        v.put("compliant", incomplete == null && result.isCompliant() && ids.isEmpty());
        v.put("profileName", profileName(profile));
        v.put("totalRulesChecked", profile.getRules().size());
        v.put("durationMs", durationMs);
        v.put("failedRules", ids.size());
        v.put("failedChecks", failedChecks);
        v.set("issues", Json.array());
        v.set("pageIssueCounts", Json.object());
        if (incomplete != null) {
            v.put("validationIncomplete", true);
            v.put("validationError", incomplete);
        }
        v.put("validatorVersion", "veraPDF " + EngineVersions.verapdfVersion());
        return v;
    }

    /** The rules with failed checks, in {@link #RULE_ORDER}. */
    private static List<RuleId> failedRules(ValidationResult result) {
        List<RuleId> ids = new ArrayList<>();
        for (Map.Entry<RuleId, Integer> e : result.getFailedChecks().entrySet()) {
            if (e.getValue() != null && e.getValue() > 0) {
                ids.add(e.getKey());
            }
        }
        ids.sort(RULE_ORDER);
        return ids;
    }

    /**
     * The failure conditions the rule's failed checks hit, space-separated, where the rule tests several and the
     * checks tell which; otherwise the rule table's code.
     */
    private static String matterhornCode(File file, RuleId id, RecordingValidator.Tally t, RuleTable.Entry entry) {
        Set<String> codes = new java.util.TreeSet<>();
        if (t != null) {
            codes.addAll(t.conditions);
        }
        if (FailedConditions.isEmbeddedFileRule(id)) {
            // The embedded-file rule also covers file attachment annotations, which the check's context does
            // not show; it names the file's attachments when one of their file specifications fails.
            codes.add(entry.matterhornCode());
            if (AttachmentSpecs.lackFileNames(file)) {
                codes.add("28-016");
            }
        }
        codes.remove("");
        return codes.isEmpty() ? entry.matterhornCode() : String.join(" ", codes);
    }

    /**
     * Why veraPDF's run is no verdict on the document, or null when it is: the job ended early, or it called
     * the document not compliant without a failed rule to show for it.
     */
    static String incompleteReason(JobEndStatus status, boolean compliant, Collection<RuleId> failedRules) {
        if (status != null && status != JobEndStatus.NORMAL) {
            return "Validation did not complete (veraPDF job status: " + status.getValue() + ")";
        }
        if (!compliant && failedRules.isEmpty()) {
            return "Validation did not complete (veraPDF reported the document as not compliant"
                    + " without recording a failed rule)";
        }
        return null;
    }

    /** Specification, then clause by its numeric parts, then test number: stable across runs. */
    static final Comparator<RuleId> RULE_ORDER = Comparator
            .comparing((RuleId r) -> r.getSpecification().ordinal())
            .thenComparing(RuleId::getClause, ValidationRecord::compareClauses)
            .thenComparingInt(RuleId::getTestNumber);

    /** "7.2" < "7.10" < "7.18.1"; non-numeric parts compare as text. */
    static int compareClauses(String a, String b) {
        String[] pa = a.split("\\.");
        String[] pb = b.split("\\.");
        for (int i = 0; i < Math.min(pa.length, pb.length); i++) {
            int c;
            if (pa[i].matches("\\d{1,9}") && pb[i].matches("\\d{1,9}")) {
                c = Integer.compare(Integer.parseInt(pa[i]), Integer.parseInt(pb[i]));
            } else {
                c = pa[i].compareTo(pb[i]);
            }
            if (c != 0) {
                return c;
            }
        }
        return Integer.compare(pa.length, pb.length);
    }
}
