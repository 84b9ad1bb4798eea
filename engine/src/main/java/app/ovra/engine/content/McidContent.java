package app.ovra.engine.content;

/**
 * What one marked-content sequence with an MCID painted on a page.
 *
 * @param mcid the MCID
 * @param box union of its painted boxes (default user space), null when unknown
 * @param text its text, capped at {@link ContentPass#MAX_MCID_TEXT} characters
 * @param paints number of painting operators inside it
 */
public record McidContent(int mcid, Box box, String text, int paints) {}
