package app.ovra.engine.content;

/**
 * What the current top-level operator of a page painted, filled by {@link PaintDetector} while the operator
 * runs (a form XObject's inner painting counts for its Do) and read by {@link RunTracker} when it is done.
 */
final class TopOperator {
    String name;
    /** 0-based index among the page's operators. */
    int index = -1;
    /** Token index of its first operand (or of the operator itself). */
    int firstToken;
    /** Token index of the operator. */
    int token;
    /** Painted content that is neither tagged nor an artifact. */
    boolean paintsUntagged;
    /** Painted tagged or artifact content. */
    boolean paintsCovered;
    /** What it painted first (FORM for a form XObject); null when nothing. */
    PaintKind kind;
    final Bounds box = new Bounds();
    final StringBuilder text = new StringBuilder();
    /** How its first glyph is set; null when it showed none. */
    TextStyle style;
    int imageWidth;
    int imageHeight;
    /** A text adjustment wide enough to read as a space came after the last text. */
    boolean pendingSpace;

    void start(String operatorName, int operatorIndex, int first, int operatorToken) {
        name = operatorName;
        index = operatorIndex;
        firstToken = first;
        token = operatorToken;
        paintsUntagged = false;
        paintsCovered = false;
        kind = null;
        box.clear();
        text.setLength(0);
        style = null;
        imageWidth = 0;
        imageHeight = 0;
        pendingSpace = false;
    }

    boolean painted() {
        return paintsUntagged || paintsCovered;
    }
}
