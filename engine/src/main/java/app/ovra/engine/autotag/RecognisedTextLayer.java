package app.ovra.engine.autotag;

import java.io.IOException;
import java.util.List;
import java.util.Optional;
import java.util.ServiceLoader;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;

/**
 * Places recognised text on a page as an invisible text layer. Auto-tagging owns the structure; the layer owns
 * the text: it adds content to the page that paints nothing visible, with each line wrapped in marked content
 * carrying the MCIDs it is given, and says which line got which MCID. The implementation is found through
 * {@link ServiceLoader}; without one, recognised text is kept only as the alternate text of the scanned image.
 */
public interface RecognisedTextLayer {
    /** A recognised line: its text and its box as fractions of the rendered page (origin top left). */
    record Line(String text, double x, double y, double width, double height, double confidence) {}

    /** Placement of text on the pages of one document; closed once all pages are done, before the document is saved. */
    interface Session extends java.io.Closeable {
        /**
         * Adds the lines to the page, after the marked content already on it.
         *
         * @return per line, the MCID of its marked content (one not used on the page before), or -1 when the line
         *     was not placed
         */
        int[] place(PDPage page, List<Line> lines) throws IOException;
    }

    /**
     * Starts placing text in a document.
     *
     * @param language the document language (a BCP 47 tag), for choosing fonts
     */
    Session open(PDDocument doc, String language) throws IOException;

    /** The installed layer, if any. */
    static Optional<RecognisedTextLayer> installed() {
        return ServiceLoader.load(RecognisedTextLayer.class).findFirst();
    }
}
