package app.ovra.engine.autofix;

import java.util.regex.Pattern;

/**
 * Whether a piece of the document's own text can stand as its title. Screen readers announce the title first, so a
 * mid-sentence fragment (a heading found in body text, a long line of a skewed scan) is worse than the file name.
 */
public final class TitleText {
    private TitleText() {}

    /** Longer than this, a line is body text rather than a title. */
    static final int MAX_LENGTH = 150;

    // Two sentences, the second starting after the first one's full stop: body text.
    private static final Pattern SENTENCE_INSIDE = Pattern.compile("[.!?][\"'”’)\\]]?\\s+[\"'“‘(\\[]?\\p{Lu}");
    private static final Pattern ELLIPSIS_END = Pattern.compile("(\\.\\.\\.|…)$");
    // Words a title does not end on: the sentence goes on.
    private static final Pattern OPEN_END = Pattern.compile(
            "(?i).*\\b(a|an|and|as|at|but|by|for|from|in|into|of|on|or|the|to|which|with|that|whose)$");

    // What producers write when the author gave no title (Ghostscript's "Untitled", "Untitled-1", "Untitled
    // document"): a screen reader would announce it as if it were one.
    private static final Pattern PLACEHOLDER =
            Pattern.compile("(?i)untitled(?:[ _-]?(?:\\d+|document))?(?:\\.[a-z]{2,4})?");

    /** Whether the title is a producer's stand-in for a missing one. */
    private static boolean isPlaceholder(String title) {
        return title != null && PLACEHOLDER.matcher(title.strip()).matches();
    }

    /** Whether the document's title, as written, names it: not empty and no producer's stand-in. */
    public static boolean isTitle(String title) {
        return title != null && !title.isBlank() && !isPlaceholder(title);
    }

    /** The text with its white space collapsed, or null when it is not a whole title. */
    public static String wholeTitle(String text) {
        if (text == null) {
            return null;
        }
        String t = text.strip().replaceAll("\\s+", " ");
        if (t.length() > MAX_LENGTH || t.codePoints().filter(Character::isLetter).count() < 2 || isPlaceholder(t)) {
            return null;
        }
        if (startsMidSentence(t) || SENTENCE_INSIDE.matcher(t).find() || ELLIPSIS_END.matcher(t).find()
                || OPEN_END.matcher(t).matches() || unbalancedQuotes(t) || t.endsWith(",") || t.endsWith(";")) {
            return null;
        }
        return t;
    }

    /**
     * The first letter, after opening quotes or brackets, is lower case in a word without capitals (a word such as
     * "iPhone" or "macOS" may start a title; "the", "calling" or "libraries" continue a sentence).
     */
    private static boolean startsMidSentence(String t) {
        int i = 0;
        while (i < t.length() && !Character.isLetterOrDigit(t.codePointAt(i))) {
            i += Character.charCount(t.codePointAt(i));
        }
        if (i >= t.length() || !Character.isLowerCase(t.codePointAt(i))) {
            return false;
        }
        int end = i;
        while (end < t.length() && !Character.isWhitespace(t.codePointAt(end))) {
            end += Character.charCount(t.codePointAt(end));
        }
        return t.substring(i, end).codePoints().noneMatch(Character::isUpperCase);
    }

    private static boolean unbalancedQuotes(String t) {
        long straight = t.chars().filter(c -> c == '"').count();
        long open = t.chars().filter(c -> c == '“').count();
        long close = t.chars().filter(c -> c == '”').count();
        return straight % 2 != 0 || open != close;
    }
}
