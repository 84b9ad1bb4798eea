package app.ovra.engine.validation;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.EngineVersions;
import app.ovra.engine.base.Json;
import app.ovra.engine.base.Profile;
import app.ovra.engine.rules.RuleTable;
import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collection;
import java.util.Comparator;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import org.verapdf.core.EncryptedPdfException;
import org.verapdf.core.ModelParsingException;
import org.verapdf.core.ValidationException;
import org.verapdf.gf.model.GFModelParser;
import org.verapdf.pdfa.PDFAParser;
import org.verapdf.pdfa.results.TestAssertion;
import org.verapdf.pdfa.results.ValidationResult;
import org.verapdf.pdfa.validation.profiles.Rule;
import org.verapdf.pdfa.validation.profiles.RuleId;
import org.verapdf.pdfa.validation.profiles.ValidationProfile;
import org.verapdf.processor.reports.enums.JobEndStatus;

/**
 * Conformance validation with veraPDF, turned into the {@code validation} half of the analysis record.
 *
 * <p>Only failed checks are recorded; per rule at most {@link #SAMPLES_PER_RULE} sample locations are kept,
 * while the failed-check counts and the per-page tallies stay exact.
 */
public final class Validation {
    /** Sample locations kept per failing rule (the audit panel lists six). */
    static final int SAMPLES_PER_RULE = 10;

    /** veraPDF looks for the header within the first 1024 bytes; so do we, to tell non-PDFs apart. */
    private static final int HEADER_WINDOW = 1024;

    private Validation() {}

    /** "ua1", "ua2" or "wcag22"; absent means "ua1"; anything else is an error naming it. */
    public static String normaliseFlavour(String flavour) throws EngineException {
        return Profile.of(flavour).id();
    }

    /**
     * Validates {@code pdf} against the flavour's profile.
     *
     * <p>A file veraPDF's parser cannot read gives a record with {@code parserFailed} true, its
     * {@code parserError} and {@code compliant} false; whether the file is usable at all is the caller's call.
     *
     * @throws EngineException for an unknown flavour, a missing or unreadable file, a file that is not a PDF,
     *     or an encrypted file
     */
    public static ObjectNode validate(Path pdf, String flavour) throws EngineException {
        String f = normaliseFlavour(flavour);
        checkReadablePdf(pdf);
        Profiles profiles = Profiles.get();
        long start = System.nanoTime();
        File file = pdf.toFile();
        ValidationProfile profile = null;
        ValidationResult result;
        Map<RuleId, RecordingValidator.Tally> tallies;
        Map<Long, Integer> placed;
        // The file is opened before the profile is asked for: a worker that has just started is still reading
        // the profile in the background meanwhile.
        try (PDFAParser parser = profiles.foundry().createParser(file, Profiles.pdfFlavour(f))) {
            profile = profiles.profile(f);
            try (RecordingValidator validator = new RecordingValidator(profile, SAMPLES_PER_RULE)) {
                result = validator.validate(parser);
                tallies = validator.tallies();
            }
            // Placed while veraPDF's parse of the file is still open: the contexts' object numbers are its own.
            placed = PagePlacer.place(parsedDocument(parser), pagelessObjects(result, tallies));
        } catch (EngineException e) {
            throw e;
        } catch (EncryptedPdfException e) {
            throw encrypted();
        } catch (ModelParsingException e) {
            if (isEncryption(e)) {
                throw encrypted();
            }
            return parserFailedRecord(loaded(profile, profiles, f), describe(e), elapsedMs(start));
        } catch (ValidationException e) {
            // The model is built lazily, so a damaged object can also surface while validating.
            return parserFailedRecord(loaded(profile, profiles, f), describe(e), elapsedMs(start));
        } catch (IOException e) {
            throw new EngineException("Failed to read the PDF " + quoted(pdf) + ": " + describe(e), e);
        } catch (RuntimeException e) {
            // Anything the parser throws on a malformed file is that file's problem, not the worker's.
            return parserFailedRecord(loaded(profile, profiles, f), describe(e), elapsedMs(start));
        } catch (Exception e) {
            throw new EngineException("Validation failed: " + describe(e), e);
        } catch (StackOverflowError e) {
            // A cyclic or absurdly deep object graph; the worker's stack unwinds cleanly from here.
            throw new EngineException("The PDF's structure is nested too deeply to validate");
        } finally {
            releaseParserState();
        }
        return buildRecord(file, profile, result, tallies, placed, elapsedMs(start));
    }

    private static org.verapdf.pd.PDDocument parsedDocument(PDFAParser parser) {
        return parser instanceof GFModelParser gf ? gf.getPDDocument() : null;
    }

    /** The objects of failed checks whose context names no page: structure elements, mostly. */
    private static Set<Long> pagelessObjects(ValidationResult result, Map<RuleId, RecordingValidator.Tally> tallies) {
        Set<Long> keys = new HashSet<>();
        for (RecordingValidator.Tally t : tallies.values()) {
            keys.addAll(t.objects.keySet());
        }
        for (TestAssertion a : result.getTestAssertions()) {
            if (a.getStatus() == TestAssertion.Status.FAILED) {
                String ctx = contextOf(a);
                if (RecordingValidator.pageIndexOf(ctx) == null) {
                    Long k = RecordingValidator.lastObjectKey(ctx);
                    if (k != null) {
                        keys.add(k);
                    }
                }
            }
        }
        return keys;
    }

    /** The profile, loaded now when opening the file failed before it was asked for. */
    private static ValidationProfile loaded(ValidationProfile profile, Profiles profiles, String flavour)
            throws EngineException {
        return profile != null ? profile : profiles.profile(flavour);
    }

    /**
     * veraPDF keeps the last parsed document in thread-local caches until the next parse; drop it so a large
     * file does not stay in the worker's heap between requests.
     */
    private static void releaseParserState() {
        try {
            org.verapdf.gf.model.impl.containers.StaticContainers.clearAllContainers();
            org.verapdf.tools.StaticResources.clear();
            // The WCAG model and algorithms keep the page content and semantic tree of a "wcag22" run.
            org.verapdf.gf.model.impl.containers.StaticStorages.clearAllContainers();
            org.verapdf.wcag.algorithms.semanticalgorithms.containers.StaticContainers.updateContainers(null);
        } catch (RuntimeException | LinkageError e) {
            // Only a cache; the next parse resets it anyway.
        }
    }

    private static EngineException encrypted() {
        return new EngineException("The PDF is encrypted with a password and cannot be validated. "
                + "Remove the password in the application that created it, then open it again.");
    }

    private static boolean isEncryption(Throwable t) {
        for (Throwable c = t; c != null; c = c.getCause()) {
            if (c instanceof EncryptedPdfException
                    || c.getClass().getSimpleName().contains("InvalidPassword")) {
                return true;
            }
        }
        return false;
    }

    private static void checkReadablePdf(Path pdf) throws EngineException {
        if (!Files.isRegularFile(pdf)) {
            throw new EngineException("PDF file does not exist: " + quoted(pdf));
        }
        byte[] head = new byte[HEADER_WINDOW];
        int n = 0;
        try (InputStream in = Files.newInputStream(pdf)) {
            int r;
            while (n < head.length && (r = in.read(head, n, head.length - n)) > 0) {
                n += r;
            }
        } catch (IOException e) {
            throw new EngineException("Failed to read the PDF " + quoted(pdf) + ": " + describe(e), e);
        }
        String text = new String(head, 0, n, StandardCharsets.ISO_8859_1);
        if (!text.contains("%PDF-")) {
            throw new EngineException("The file is not a PDF document: " + quoted(pdf));
        }
    }

    static String quoted(Path p) {
        return "\"" + p + "\"";
    }

    private static long elapsedMs(long startNanos) {
        return Math.max(0, (System.nanoTime() - startNanos) / 1_000_000);
    }

    /** The message of a failure with the innermost distinct cause appended, e.g. "Couldn't parse stream: ...". */
    static String describe(Throwable e) {
        String msg = e.getMessage() == null || e.getMessage().isBlank() ? e.getClass().getSimpleName() : e.getMessage();
        Throwable root = e;
        int depth = 0;
        while (root.getCause() != null && root.getCause() != root && depth++ < 20) {
            root = root.getCause();
        }
        if (root != e && root.getMessage() != null && !root.getMessage().isBlank() && !msg.contains(root.getMessage())) {
            msg = msg + ": " + root.getMessage();
        }
        return msg;
    }

    private static ObjectNode parserFailedRecord(ValidationProfile profile, String error, long durationMs) {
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

    private static ObjectNode buildRecord(File file, ValidationProfile profile, ValidationResult result,
            Map<RuleId, RecordingValidator.Tally> tallies, Map<Long, Integer> placed, long durationMs) {
        Map<RuleId, Integer> failed = result.getFailedChecks();

        // Samples, grouped by rule, in the validator's traversal order.
        Map<RuleId, List<TestAssertion>> samples = new HashMap<>();
        for (TestAssertion a : result.getTestAssertions()) {
            if (a.getStatus() == TestAssertion.Status.FAILED) {
                samples.computeIfAbsent(a.getRuleId(), k -> new ArrayList<>()).add(a);
            }
        }


        List<RuleId> ids = new ArrayList<>();
        for (Map.Entry<RuleId, Integer> e : failed.entrySet()) {
            if (e.getValue() != null && e.getValue() > 0) {
                ids.add(e.getKey());
            }
        }
        ids.sort(RULE_ORDER);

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
                String ctx = contextOf(a);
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

    private static String contextOf(TestAssertion a) {
        return a.getLocation() == null ? null : a.getLocation().getContext();
    }

    /** Specification, then clause by its numeric parts, then test number: stable across runs. */
    static final Comparator<RuleId> RULE_ORDER = Comparator
            .comparing((RuleId r) -> r.getSpecification().ordinal())
            .thenComparing(RuleId::getClause, Validation::compareClauses)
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
