package app.ovra.engine.content;

/**
 * One top-level painting operator of a page's content.
 *
 * @param operatorIndex 0-based index of the operator among the page's operators
 * @param tokenIndex index of the operator token in the page's token list ({@link ContentTokens#parse})
 * @param kind what it paints
 * @param box where it paints, in default user space; null when unknown
 * @param text the Unicode text it shows (TEXT only; may be empty)
 * @param context its marked-content context
 * @param style how its first glyph is set (TEXT only; null otherwise)
 */
public record PaintEvent(int operatorIndex, int tokenIndex, PaintKind kind, Box box, String text, MarkedContext context,
        TextStyle style) {}
