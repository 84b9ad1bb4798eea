package app.ovra.engine.ocr;

/**
 * One recognised line of a page image: its text and its box as fractions of the displayed page
 * (origin at the top left, y growing downwards), with the recogniser's confidence (0 to 1).
 */
public record RecognisedLine(String text, double x, double y, double width, double height, double confidence) {}
