package app.ovra.engine.validation;

import app.ovra.engine.base.EngineException;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.lang.reflect.Field;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.CompletableFuture;
import org.verapdf.core.EncryptedPdfException;
import org.verapdf.core.ModelParsingException;
import org.verapdf.core.ValidationException;
import org.verapdf.gf.model.GFModelParser;
import org.verapdf.pdfa.PDFAParser;
import org.verapdf.pdfa.results.TestAssertion;
import org.verapdf.pdfa.results.ValidationResult;
import org.verapdf.pdfa.validation.profiles.RuleId;
import org.verapdf.pdfa.validation.profiles.ValidationProfile;

/**
 * One run of veraPDF over a file: the file is checked to be a readable PDF, parsed, validated with the flavour's
 * profile while {@link RecordingValidator} keeps samples and exact tallies, the checks that name no page are placed
 * on one ({@link PagePlacer}), and veraPDF's per-thread caches are released. veraPDF's failures are told apart
 * here: a file its parser cannot read is an outcome, an encrypted or unreadable file an error.
 */
final class VeraPdfRun {
    /** Sample locations kept per failing rule (the audit panel lists six). */
    static final int SAMPLES_PER_RULE = 10;

    /** veraPDF looks for the header within the first 1024 bytes; so do we, to tell non-PDFs apart. */
    private static final int HEADER_WINDOW = 1024;

    /** The standard fonts whose metrics veraPDF reads from its own resources. */
    private static final List<String> STANDARD_FONTS = List.of("Courier", "Courier-Bold", "Courier-BoldOblique",
            "Courier-Oblique", "Helvetica", "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique", "Symbol",
            "Times-Bold", "Times-BoldItalic", "Times-Italic", "Times-Roman", "ZapfDingbats");

    /** Names put in veraPDF's operator cache to grow it (see {@link #growOperatorCache}). */
    private static final int OPERATOR_CACHE_ROOM = 3100;

    /** Done when the shared caches may be used by several validations at once; every run waits for it. */
    private static volatile CompletableFuture<Void> sharedCachesFilled = CompletableFuture.completedFuture(null);

    private VeraPdfRun() {}

    /**
     * The content operators veraPDF's parser has met and the standard fonts' metrics are kept in plain maps shared
     * by all threads and filled on first use; filled once, every known operator and font is only read later. Filled
     * beside the worker's other start-up work; runs that begin meanwhile wait.
     */
    static void startFillingSharedCaches() {
        sharedCachesFilled = CompletableFuture.runAsync(VeraPdfRun::fillSharedCaches, work -> {
            Thread t = new Thread(work, "ovra-warm-up-caches");
            t.setDaemon(true);
            t.start();
        });
    }

    private static void fillSharedCaches() {
        try {
            growOperatorCache();
            for (String operator : org.verapdf.parser.Operators.operators) {
                org.verapdf.operator.Operator.getOperator(operator);
            }
        } catch (RuntimeException | LinkageError e) {
            // Then the first runs fill it, as in a worker serving one request at a time.
        }
        for (String font : STANDARD_FONTS) {
            try {
                org.verapdf.pd.font.stdmetrics.StandardFontMetricsFactory.getFontMetrics(font);
            } catch (RuntimeException | LinkageError e) {
                // Read again, on first use, by the validation that needs it.
            }
        }
    }

    /**
     * What a run found. When veraPDF's parser could not read the file, {@code parserError} says why and only the
     * profile and the duration are set.
     *
     * @param placed the page (0-based) of each object that failed checks name without a page
     */
    record Outcome(ValidationProfile profile, ValidationResult result, Map<RuleId, RecordingValidator.Tally> tallies,
            Map<Long, Integer> placed, String parserError, long durationMs) {

        static Outcome parserFailed(ValidationProfile profile, String parserError, long durationMs) {
            return new Outcome(profile, null, null, null, parserError, durationMs);
        }
    }

    /**
     * Runs veraPDF over {@code pdf} with the profile of flavour {@code f} (already normalised).
     *
     * <p>A file veraPDF's parser cannot read gives an outcome with its {@code parserError}; whether the file is
     * usable at all is the caller's call.
     *
     * @param place whether failed checks that name no page are placed on one (else {@code placed} is empty)
     * @throws EngineException for a missing or unreadable file, a file that is not a PDF, or an encrypted file
     */
    static Outcome run(Path pdf, String f, boolean place) throws EngineException {
        sharedCachesFilled.join();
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
            placed = place ? PagePlacer.place(parsedDocument(parser), pagelessObjects(result, tallies)) : Map.of();
        } catch (EngineException e) {
            throw e;
        } catch (EncryptedPdfException e) {
            throw encrypted();
        } catch (ModelParsingException e) {
            if (isEncryption(e)) {
                throw encrypted();
            }
            return Outcome.parserFailed(loaded(profile, profiles, f), describe(e), elapsedMs(start));
        } catch (ValidationException e) {
            // The model is built lazily, so a damaged object can also surface while validating.
            return Outcome.parserFailed(loaded(profile, profiles, f), describe(e), elapsedMs(start));
        } catch (IOException e) {
            throw new EngineException("Failed to read the PDF " + quoted(pdf) + ": " + describe(e), e);
        } catch (RuntimeException e) {
            // Anything the parser throws on a malformed file is that file's problem, not the worker's.
            return Outcome.parserFailed(loaded(profile, profiles, f), describe(e), elapsedMs(start));
        } catch (Exception e) {
            throw new EngineException("Validation failed: " + describe(e), e);
        } catch (StackOverflowError e) {
            // A cyclic or absurdly deep object graph; the worker's stack unwinds cleanly from here.
            throw new EngineException("The PDF's structure is nested too deeply to validate");
        } finally {
            releaseParserState();
        }
        return new Outcome(profile, result, tallies, placed, null, elapsedMs(start));
    }

    /**
     * Malformed content still adds the unknown operator names it holds to veraPDF's operator cache, and a plain map
     * that grows while other threads read it may hide their entries from them. The map is grown once here, while
     * nothing else reads it, to room for thousands of names it then never grows again for; a map of another kind,
     * or none, is left alone.
     */
    @SuppressWarnings("unchecked")
    private static void growOperatorCache() {
        try {
            Field field = org.verapdf.operator.Operator.class.getDeclaredField("CACHED_OPERATORS");
            field.setAccessible(true);
            if (!(field.get(null) instanceof HashMap<?, ?> cache)) {
                return;
            }
            Map<String, Object> names = (Map<String, Object>) cache;
            // Above 3072 entries a hash map takes 8192 slots, and it keeps them when the entries are removed.
            List<String> room = new ArrayList<>();
            for (int i = 0; i < OPERATOR_CACHE_ROOM; i++) {
                room.add("ovra room " + i);
            }
            for (String name : room) {
                names.put(name, null);
            }
            names.keySet().removeAll(room);
        } catch (ReflectiveOperationException | RuntimeException e) {
            // Only the margin against a rare race is lost.
        }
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
                String ctx = RecordingValidator.contextOf(a);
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

    private static String quoted(Path p) {
        return "\"" + p + "\"";
    }

    private static long elapsedMs(long startNanos) {
        return Math.max(0, (System.nanoTime() - startNanos) / 1_000_000);
    }

    /** The message of a failure with the innermost distinct cause appended, e.g. "Couldn't parse stream: ...". */
    private static String describe(Throwable e) {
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
}
