package app.ovra.engine.content;

/**
 * A run of consecutive top-level operators of a page that paint content which is neither tagged
 * (inside marked content with an MCID) nor an /Artifact. Wrapping the operators from
 * {@code firstOperator} to {@code lastOperator} (inclusive) in {@code /Artifact BMC … EMC} turns
 * exactly this run into an artifact.
 *
 * <p>A run never contains a BMC, BDC or EMC operator, so the wrapper nests properly with the
 * existing marked content. It starts at the first operator of its first graphics object (the
 * path construction that leads to a paint, or the BT of a text object wholly inside the run) and
 * ends at its last paint (or the ET of such a text object). A run never holds the BT of a text
 * object without its ET: where marked content interrupts a text object that began inside a run,
 * the run is split at that BT and the second part starts at the first painting operator after it.
 *
 * @param run 1-based number of the run on its page (the "2" of "u-p3-2")
 * @param firstOperator 0-based operator index of the first operator of the run
 * @param lastOperator 0-based operator index of the last operator of the run
 * @param firstToken token index of the first operand (or the operator itself) of the first operator
 * @param lastToken token index of the last operator token
 * @param kind TEXT when the run shows any text, else IMAGE when it draws any image, else PATH
 * @param box union of the painted boxes in default user space; null when unknown
 * @param text the run's text (capped), "" when none
 * @param imageWidth pixel width of the first image drawn, 0 when none
 * @param imageHeight pixel height of the first image drawn, 0 when none
 */
public record UntaggedRun(int run, int firstOperator, int lastOperator, int firstToken, int lastToken,
        PaintKind kind, Box box, String text, int imageWidth, int imageHeight) {}
