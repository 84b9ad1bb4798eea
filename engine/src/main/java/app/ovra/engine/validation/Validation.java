package app.ovra.engine.validation;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Profile;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.file.Path;

/**
 * Conformance validation with veraPDF, turned into the {@code validation} half of the analysis record:
 * {@link VeraPdfRun} runs veraPDF over the file, {@link ValidationRecord} shapes what it found.
 *
 * <p>Only failed checks are recorded; per rule at most {@link VeraPdfRun#SAMPLES_PER_RULE} sample locations are
 * kept, while the failed-check counts and the per-page tallies stay exact.
 */
public final class Validation {

    private Validation() {}

    /**
     * Starts filling the process-wide caches veraPDF fills without a lock on first use, on a thread of its own;
     * validations wait for it, so that validations on several threads at once only read them. veraPDF keeps a
     * document's own state per thread; these two are the exceptions its validations of UA and WCAG profiles reach.
     */
    public static void startFillingSharedCaches() {
        VeraPdfRun.startFillingSharedCaches();
    }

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
        VeraPdfRun.Outcome run = VeraPdfRun.run(pdf, f, true);
        if (run.parserError() != null) {
            return ValidationRecord.parserFailedRecord(run.profile(), run.parserError(), run.durationMs());
        }
        return ValidationRecord.buildRecord(pdf.toFile(), run.profile(), run.result(), run.tallies(), run.placed(),
                run.durationMs());
    }

    /**
     * The verdict of {@link #validate} alone, for a caller that reports only whether the file passes and how many
     * rules and checks failed: the record with its issues and per-page counts left empty and no auto-fixable
     * count, which spares placing page-less failures on pages and, for some rules, another read of the file.
     *
     * @throws EngineException as {@link #validate} does
     */
    public static ObjectNode verdict(Path pdf, String flavour) throws EngineException {
        String f = normaliseFlavour(flavour);
        VeraPdfRun.Outcome run = VeraPdfRun.run(pdf, f, false);
        if (run.parserError() != null) {
            return ValidationRecord.parserFailedRecord(run.profile(), run.parserError(), run.durationMs());
        }
        return ValidationRecord.verdictRecord(run.profile(), run.result(), run.durationMs());
    }
}
