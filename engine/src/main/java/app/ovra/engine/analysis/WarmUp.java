package app.ovra.engine.analysis;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.language.LanguageGuess;
import app.ovra.engine.validation.Profiles;
import app.ovra.engine.validation.Validation;
import java.nio.file.Path;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDPageContentStream;

/**
 * First-use work done in the background as soon as the worker starts: veraPDF and its PDF/UA-1 profile, and the
 * inspection's classes (one inspection of a one-page document made in memory). A request that arrives meanwhile
 * waits only for what it needs and is not yet ready; nothing here is needed for correctness.
 */
public final class WarmUp {
    private WarmUp() {}

    /**
     * Starts the warm-up threads and returns at once; for a worker that serves several requests at once, also the
     * filling of the library caches that only one thread at a time may fill (see
     * {@link Validation#startFillingSharedCaches}), and the language model: it takes a few tenths of a second to
     * load, and the analyses under way would all stop together on the first document without a declared language.
     * A worker of one document at a time loads it on first use, as only such documents need it.
     */
    public static void start(boolean concurrent) {
        if (concurrent) {
            Validation.startFillingSharedCaches();
            daemon("ovra-warm-up-language", () -> LanguageGuess.of("warm"));
        }
        daemon("ovra-warm-up-validation", () -> {
            try {
                Profiles.get().profile("ua1");
            } catch (EngineException e) {
                // The first validation reports it.
            }
        });
        daemon("ovra-warm-up-inspection", () -> {
            try (PDDocument doc = new PDDocument()) {
                PDPage page = new PDPage();
                doc.addPage(page);
                try (PDPageContentStream cs = new PDPageContentStream(doc, page)) {
                    cs.addRect(72, 72, 100, 50);
                    cs.fill();
                }
                Inspector.inspectionRecord(doc, Path.of("warm-up.pdf"));
            } catch (java.io.IOException | RuntimeException e) {
                // Only speed is at stake.
            }
        });
    }

    private static void daemon(String name, Runnable work) {
        Thread t = new Thread(work, name);
        t.setDaemon(true);
        t.setPriority(Thread.NORM_PRIORITY - 1);
        t.start();
    }
}
