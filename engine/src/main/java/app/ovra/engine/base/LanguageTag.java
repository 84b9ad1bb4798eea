package app.ovra.engine.base;

import java.util.List;
import java.util.Locale;
import java.util.Set;
import java.util.regex.Pattern;

/**
 * The rule for language tags and for the OCR language hint. contracts/language-tags.json lists examples of both,
 * which the core's rule answers the same way.
 */
public final class LanguageTag {
    private LanguageTag() {}

    /** The grandfathered tags that the langtag form does not cover; the others ("art-lojban") fit it. */
    private static final Set<String> IRREGULAR = Set.of("en-gb-oed", "i-ami", "i-bnn", "i-default", "i-enochian",
            "i-hak", "i-klingon", "i-lux", "i-mingo", "i-navajo", "i-pwn", "i-tao", "i-tay", "i-tsu", "sgn-be-fr",
            "sgn-be-nl", "sgn-ch-de");

    private static final Pattern SUBTAG = Pattern.compile("[A-Za-z0-9]{1,8}");
    private static final Pattern ALPHA = Pattern.compile("[A-Za-z]+");
    private static final Pattern DIGITS = Pattern.compile("[0-9]+");
    private static final Pattern WHITE_SPACE = Pattern.compile("\\p{IsWhite_Space}");

    /**
     * Whether the text is a well-formed BCP 47 language tag ("en", "en-US", "zh-Hant-TW", "x-private", "i-klingon"),
     * in any letter case; whether its subtags are registered is not asked. The text is not trimmed.
     */
    public static boolean isWellFormed(String text) {
        if (IRREGULAR.contains(text.toLowerCase(Locale.ROOT)) && text.chars().allMatch(c -> c < 0x80)) {
            return true;
        }
        List<String> subtags = List.of(text.split("-", -1));
        for (String s : subtags) {
            if (!SUBTAG.matcher(s).matches()) {
                return false;
            }
        }
        Walk w = new Walk(subtags);
        if (w.privateUseToEnd()) {
            return true;
        }
        String language = w.next();
        if (language.length() < 2 || !ALPHA.matcher(language).matches()) {
            return false;
        }
        if (language.length() <= 3) {
            for (int k = 0; k < 3 && w.at(0).length() == 3 && ALPHA.matcher(w.at(0)).matches(); k++) {
                w.next();
            }
        }
        if (w.at(0).length() == 4 && ALPHA.matcher(w.at(0)).matches()) {
            w.next();
        }
        String region = w.at(0);
        if (region.length() == 2 && ALPHA.matcher(region).matches()
                || region.length() == 3 && DIGITS.matcher(region).matches()) {
            w.next();
        }
        while (w.more() && isVariant(w.at(0))) {
            w.next();
        }
        // Extensions: a singleton other than "x", then subtags of 2 to 8 letters or digits.
        while (w.more() && w.at(0).length() == 1 && !w.at(0).equalsIgnoreCase("x")) {
            w.next();
            if (w.at(0).length() < 2) {
                return false;
            }
            while (w.at(0).length() >= 2) {
                w.next();
            }
        }
        return !w.more() || w.privateUseToEnd();
    }

    private static boolean isVariant(String s) {
        return s.length() >= 5 || s.length() == 4 && Character.isDigit(s.charAt(0));
    }

    /** A position in the subtags; past the end every subtag reads as "". */
    private static final class Walk {
        private final List<String> subtags;
        private int i;

        Walk(List<String> subtags) {
            this.subtags = subtags;
        }

        String at(int ahead) {
            return i + ahead < subtags.size() ? subtags.get(i + ahead) : "";
        }

        String next() {
            return subtags.get(i++);
        }

        boolean more() {
            return i < subtags.size();
        }

        /** "x" and at least one more subtag from here to the end: the private-use part. */
        boolean privateUseToEnd() {
            return at(0).equalsIgnoreCase("x") && i + 1 < subtags.size();
        }
    }

    /**
     * The language a language hint names, trimmed of white space at both ends; null when the hint asks for the
     * language to be detected: absent, or empty or "auto" (in any letter case) once trimmed.
     */
    public static String fromHint(String hint) {
        if (hint == null) {
            return null;
        }
        String trimmed = trimWhiteSpace(hint);
        return trimmed.isEmpty() || trimmed.equalsIgnoreCase("auto") ? null : trimmed;
    }

    /** The text without the Unicode white space at its ends (String.strip keeps a no-break space). */
    private static String trimWhiteSpace(String text) {
        int begin = 0;
        int end = text.length();
        while (begin < end && isWhiteSpace(text.codePointAt(begin))) {
            begin += Character.charCount(text.codePointAt(begin));
        }
        while (end > begin && isWhiteSpace(text.codePointBefore(end))) {
            end -= Character.charCount(text.codePointBefore(end));
        }
        return text.substring(begin, end);
    }

    private static boolean isWhiteSpace(int codePoint) {
        return WHITE_SPACE.matcher(Character.toString(codePoint)).matches();
    }
}
