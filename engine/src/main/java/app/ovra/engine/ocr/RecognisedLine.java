package app.ovra.engine.ocr;

import java.util.List;

/**
 * One recognised line of a page image: its text and its box as fractions of the displayed page
 * (origin at the top left, y growing downwards), with the recogniser's confidence (0 to 1), and the
 * pieces its words stand apart in (the cells of a table row; empty for a line of one piece).
 */
public record RecognisedLine(String text, double x, double y, double width, double height, double confidence,
        List<Piece> pieces) {

    /** A piece of a line: its characters {@code from} to {@code to} of the text, its x and width. */
    public record Piece(int from, int to, double x, double width) {}

    public RecognisedLine(String text, double x, double y, double width, double height, double confidence) {
        this(text, x, y, width, height, confidence, List.of());
    }
}
