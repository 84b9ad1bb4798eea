package app.ovra.engine.ocr;

import app.ovra.engine.base.EngineException;
import com.fasterxml.jackson.databind.JsonNode;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.SortedMap;
import java.util.TreeMap;

/**
 * The recognised pages of a request ("pages" of "ocrTag", "ocrPages" of "vectorAutoTag"): an
 * array of {"page": n, "lines": [{"text", "box": [x, y, w, h], "confidence"}]}. A line may also be
 * the array [text, box, confidence].
 *
 * <p>Structural faults (not an array, a page that is not a page number of the document, a line
 * without text or box) are errors that name the offending entry. Values the recognition side can
 * legitimately produce are tolerated: a box number written as null (not finite) or a box with no
 * area inside the page drops that line, boxes reaching past the page are clipped to it, and blank
 * text is dropped. A page given more than once is taken once, from its first entry.
 */
public final class RecognisedPages {
    /** Far beyond any real page; stops a runaway request before it exhausts memory. */
    static final int MAX_LINES_PER_PAGE = 100_000;

    /** The pages by number (ascending), the lines of each in request order, and what was dropped. */
    public record Parsed(SortedMap<Integer, List<RecognisedLine>> pages, int droppedLines, int repeatedPages) {}

    private RecognisedPages() {}

    /**
     * Reads {@code params[key]}.
     *
     * @param pageCount the document's page count; page numbers outside 1..pageCount are errors
     */
    public static Parsed parse(JsonNode params, String key, int pageCount) throws EngineException {
        JsonNode pages = params.get(key);
        if (pages == null || !pages.isArray()) {
            throw new EngineException("Missing or invalid parameter \"" + key + "\" (expected an array of recognised pages)");
        }
        SortedMap<Integer, List<RecognisedLine>> out = new TreeMap<>();
        int dropped = 0;
        int repeated = 0;
        for (int i = 0; i < pages.size(); i++) {
            JsonNode p = pages.get(i);
            String where = key + "[" + i + "]";
            if (!p.isObject()) {
                throw new EngineException("Invalid " + where + " (expected an object with \"page\" and \"lines\")");
            }
            JsonNode pageNode = p.get("page");
            if (pageNode == null || !pageNode.isIntegralNumber() || !pageNode.canConvertToInt()) {
                throw new EngineException("Invalid " + where + ".page (expected a page number)");
            }
            int page = pageNode.intValue();
            if (page < 1 || page > pageCount) {
                throw new EngineException("Invalid " + where + ".page: page " + page + " does not exist (the document has "
                        + pageCount + (pageCount == 1 ? " page)" : " pages)"));
            }
            JsonNode lines = p.get("lines");
            if (lines == null || !lines.isArray()) {
                throw new EngineException("Invalid " + where + ".lines (expected an array of lines)");
            }
            if (lines.size() > MAX_LINES_PER_PAGE) {
                throw new EngineException("Invalid " + where + ".lines: " + lines.size() + " lines on one page (at most "
                        + MAX_LINES_PER_PAGE + ")");
            }
            List<RecognisedLine> parsed = new ArrayList<>(lines.size());
            for (int j = 0; j < lines.size(); j++) {
                RecognisedLine line = line(lines.get(j), where + ".lines[" + j + "]");
                if (line == null) {
                    dropped++;
                } else {
                    parsed.add(line);
                }
            }
            if (out.putIfAbsent(page, Collections.unmodifiableList(parsed)) != null) {
                repeated++;
            }
        }
        return new Parsed(Collections.unmodifiableSortedMap(out), dropped, repeated);
    }

    /** One line, or null when it carries nothing to place. */
    private static RecognisedLine line(JsonNode n, String where) throws EngineException {
        JsonNode text;
        JsonNode box;
        JsonNode confidence;
        if (n.isObject()) {
            text = n.get("text");
            box = n.get("box");
            confidence = n.get("confidence");
        } else if (n.isArray() && n.size() == 3) {
            text = n.get(0);
            box = n.get(1);
            confidence = n.get(2);
        } else {
            throw new EngineException("Invalid " + where + " (expected an object with \"text\", \"box\" and \"confidence\")");
        }
        if (text == null || !text.isTextual()) {
            throw new EngineException("Invalid " + where + ".text (expected a string)");
        }
        if (box == null || !box.isArray() || box.size() != 4) {
            throw new EngineException("Invalid " + where + ".box (expected an array of four numbers)");
        }
        double[] b = new double[4];
        for (int k = 0; k < 4; k++) {
            JsonNode v = box.get(k);
            if (v.isNull()) {
                return null;
            }
            if (!v.isNumber()) {
                throw new EngineException("Invalid " + where + ".box (expected an array of four numbers)");
            }
            b[k] = v.doubleValue();
            if (!Double.isFinite(b[k])) {
                return null;
            }
        }
        if (confidence != null && !confidence.isNull() && !confidence.isNumber()) {
            throw new EngineException("Invalid " + where + ".confidence (expected a number)");
        }
        RecognisedLine line = normalised(text.asText(), b[0], b[1], b[2], b[3],
                confidence == null || confidence.isNull() ? 0 : confidence.doubleValue());
        JsonNode pieces = n.isObject() ? n.get("pieces") : null;
        return line == null || pieces == null || !pieces.isArray() ? line : withPieces(line, text.asText().strip(), pieces);
    }

    /**
     * The line with its pieces, given as [characters, x, width] each (characters counted in code points of the
     * text, the pieces parted by one space each): the line alone when they do not fit its text as placed (a
     * joined ideograph moved them) or are not numbers.
     */
    static RecognisedLine withPieces(RecognisedLine line, String given, JsonNode pieces) {
        String t = line.text();
        if (!t.equals(given) || pieces.size() % 3 != 0 || pieces.size() < 6) {
            return line;
        }
        List<RecognisedLine.Piece> out = new ArrayList<>();
        int at = 0;
        for (int k = 0; k < pieces.size(); k += 3) {
            if (!pieces.get(k).isNumber() || !pieces.get(k + 1).isNumber() || !pieces.get(k + 2).isNumber()) {
                return line;
            }
            int n = pieces.get(k).intValue();
            if (at > t.length() || n < 1 || t.codePointCount(at, t.length()) < n) {
                return line;
            }
            int end = t.offsetByCodePoints(at, n);
            double x0 = Math.max(line.x(), clamp(pieces.get(k + 1).doubleValue()));
            double x1 = Math.min(line.x() + line.width(), clamp(pieces.get(k + 1).doubleValue() + pieces.get(k + 2).doubleValue()));
            if (!(x1 > x0) || (end < t.length() && t.charAt(end) != ' ')) {
                return line;
            }
            out.add(new RecognisedLine.Piece(at, end, x0, x1 - x0));
            at = end + 1;
        }
        return at == t.length() + 1 ? new RecognisedLine(t, line.x(), line.y(), line.width(), line.height(),
                line.confidence(), List.copyOf(out)) : line;
    }

    /**
     * A recognised line ready to place: text trimmed (and without spaces between Chinese or
     * Japanese characters), box clipped to the page, confidence to 0..1. Null when there is no text
     * or the box has no finite area on the page.
     */
    public static RecognisedLine normalised(String text, double x, double y, double w, double h, double confidence) {
        String s = text == null ? "" : joinIdeographs(text.strip());
        if (s.isEmpty()) {
            return null;
        }
        double x0 = clamp(x);
        double y0 = clamp(y);
        double x1 = clamp(x + w);
        double y1 = clamp(y + h);
        if (!(x1 > x0) || !(y1 > y0)) {
            return null;
        }
        double c = Double.isFinite(confidence) ? clamp(confidence) : 0;
        return new RecognisedLine(s, x0, y0, x1 - x0, y1 - y0, c);
    }

    /**
     * Removes the white space that recognisers put between two Chinese or Japanese characters
     * (ideographs, kana, their punctuation): those scripts are written without spaces, and a
     * text layer reading "经 济" could not be searched for "经济". Hangul keeps its spaces, which
     * Korean uses between words.
     */
    static String joinIdeographs(String text) {
        StringBuilder out = new StringBuilder(text.length());
        int i = 0;
        while (i < text.length()) {
            int cp = text.codePointAt(i);
            if (Character.isWhitespace(cp) && out.length() > 0) {
                int j = i;
                while (j < text.length() && Character.isWhitespace(text.codePointAt(j))) {
                    j += Character.charCount(text.codePointAt(j));
                }
                if (j < text.length() && ideographic(out.codePointBefore(out.length())) && ideographic(text.codePointAt(j))) {
                    i = j;
                    continue;
                }
            }
            out.appendCodePoint(cp);
            i += Character.charCount(cp);
        }
        return out.toString();
    }

    private static boolean ideographic(int cp) {
        Character.UnicodeScript s = Character.UnicodeScript.of(cp);
        if (s == Character.UnicodeScript.HAN || s == Character.UnicodeScript.HIRAGANA
                || s == Character.UnicodeScript.KATAKANA) {
            return true;
        }
        Character.UnicodeBlock b = Character.UnicodeBlock.of(cp);
        return b == Character.UnicodeBlock.CJK_SYMBOLS_AND_PUNCTUATION
                || b == Character.UnicodeBlock.HALFWIDTH_AND_FULLWIDTH_FORMS && !Character.isLetterOrDigit(cp);
    }

    private static double clamp(double v) {
        return v < 0 ? 0 : v > 1 ? 1 : v;
    }
}
