package app.ovra.engine.language;

import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.util.HashMap;
import java.util.Locale;
import java.util.Map;
import opennlp.tools.langdetect.Language;
import opennlp.tools.langdetect.LanguageDetector;
import opennlp.tools.langdetect.LanguageDetectorModel;
import opennlp.tools.langdetect.ThreadSafeLanguageDetectorME;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.text.PDFTextStripper;

/**
 * The language a document's text is written in, as a language tag, and whether there is enough text to be sure of
 * it. A wrong /Lang makes a screen reader read the whole document with the wrong voice, which is worse than none: a
 * guess is only acted on when it is confident. Apache OpenNLP's language detector (103 languages) does the work; its
 * model is loaded on first use, since only documents without a language need it.
 *
 * @param tag the language tag ("pt", "en", "zh"), empty when there was no text to go on
 * @param confident whether the text was long and clear enough to set the language without asking
 */
public record LanguageGuess(String tag, boolean confident) {
    public static final LanguageGuess NONE = new LanguageGuess("", false);

    /** Characters of text below which no guess is trusted: short texts are mistaken for related languages. */
    static final int MIN_LETTERS = 200;
    /** How many times likelier than the runner-up the best language must be. */
    static final double MIN_LEAD = 5.0;
    /** The most text read: enough to be sure, without scoring a whole book. */
    static final int MAX_CHARS = 20_000;

    /** Guesses the language of the text (only its first {@link #MAX_CHARS} characters are read). */
    public static LanguageGuess of(CharSequence text) {
        String sample = text.length() > MAX_CHARS ? text.subSequence(0, MAX_CHARS).toString() : text.toString();
        long letters = sample.codePoints().filter(Character::isLetter).count();
        if (letters == 0) {
            return NONE;
        }
        Language[] ranked = Detector.INSTANCE.predictLanguages(sample);
        if (ranked.length == 0) {
            return NONE;
        }
        double runnerUp = ranked.length > 1 ? ranked[1].getConfidence() : 0;
        boolean confident = letters >= MIN_LETTERS && ranked[0].getConfidence() >= MIN_LEAD * runnerUp;
        return new LanguageGuess(tagOf(ranked[0].getLang()), confident);
    }

    /**
     * Guesses the language of a document from the text of its pages, read in order until there is enough of it.
     * Pages whose text cannot be read are passed over.
     */
    public static LanguageGuess ofDocument(PDDocument doc) {
        StringBuilder text = new StringBuilder();
        int pages = doc.getNumberOfPages();
        for (int page = 1; page <= pages && text.length() < MAX_CHARS; page++) {
            try {
                PDFTextStripper stripper = new PDFTextStripper();
                stripper.setStartPage(page);
                stripper.setEndPage(page);
                text.append(stripper.getText(doc)).append('\n');
            } catch (IOException | RuntimeException e) {
                // a damaged page holds no text to go on
            }
        }
        return of(text);
    }

    /** The shortest tag for an ISO 639-3 code: its ISO 639-1 code where it has one ("por" → "pt"). */
    static String tagOf(String iso639_3) {
        String code = iso639_3.toLowerCase(Locale.ROOT);
        return Iso639.TWO_LETTER.getOrDefault(code, code);
    }

    private static final class Iso639 {
        static final Map<String, String> TWO_LETTER = new HashMap<>();

        static {
            for (String two : Locale.getISOLanguages()) {
                try {
                    TWO_LETTER.putIfAbsent(new Locale(two).getISO3Language(), two);
                } catch (java.util.MissingResourceException e) {
                    // a code without a three-letter form: nothing to map
                }
            }
            // The detector names macrolanguage members; a document tag names the macrolanguage.
            TWO_LETTER.put("cmn", "zh");
            TWO_LETTER.put("zho", "zh");
            TWO_LETTER.put("arb", "ar");
            TWO_LETTER.put("pes", "fa");
            TWO_LETTER.put("zsm", "ms");
            TWO_LETTER.put("ekk", "et");
            TWO_LETTER.put("lvs", "lv");
            TWO_LETTER.put("nob", "nb");
            TWO_LETTER.put("swh", "sw");
            TWO_LETTER.put("uzn", "uz");
        }
    }

    /** The detector, made on first use and shared by every thread (each gets its own over the one model). */
    private static final class Detector {
        static final LanguageDetector INSTANCE = load();

        private static LanguageDetector load() {
            try (InputStream in = LanguageGuess.class.getClassLoader().getResourceAsStream("langdetect-183.bin")) {
                if (in == null) {
                    throw new IllegalStateException("the language detection model is missing from the engine");
                }
                return new ThreadSafeLanguageDetectorME(new LanguageDetectorModel(in));
            } catch (IOException e) {
                throw new UncheckedIOException(e);
            }
        }
    }
}
