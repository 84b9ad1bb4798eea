package app.ovra.engine.ocr;

import app.ovra.engine.autotag.RecognisedTextLayer;
import app.ovra.engine.base.EngineException;
import java.io.IOException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;

/**
 * The invisible text layer of "ocrTag", offered to auto-tagging for the recognised pages of a
 * hybrid document: the same fonts and placement, with auto-tagging making the structure elements
 * that own the MCIDs. Found through {@link java.util.ServiceLoader} (META-INF/services).
 */
public final class OcrTextLayer implements RecognisedTextLayer {

    @Override
    public Session open(PDDocument doc, String language) throws IOException {
        TextLayerFonts fonts;
        try {
            fonts = TextLayerFonts.forDocument(doc);
        } catch (EngineException e) {
            throw new IOException(e.getMessage(), e);
        }
        return new Session() {
            @Override
            public int[] place(PDPage page, List<Line> lines) throws IOException {
                int[] mcids = new int[lines.size()];
                Arrays.fill(mcids, -1);
                List<RecognisedLine> placeable = new ArrayList<>(lines.size());
                Map<RecognisedLine, Integer> index = new IdentityHashMap<>();
                for (int i = 0; i < lines.size(); i++) {
                    Line l = lines.get(i);
                    RecognisedLine r = RecognisedPages.normalised(l.text(), l.x(), l.y(), l.width(), l.height(),
                            l.confidence());
                    if (r != null) {
                        placeable.add(r);
                        index.put(r, i);
                    }
                }
                for (TextLayer.Placed p : TextLayer.place(doc, page, placeable, fonts)) {
                    Integer i = index.get(p.line());
                    if (i != null) {
                        mcids[i] = p.mcid();
                    }
                }
                return mcids;
            }

            @Override
            public void close() {
                // The fonts are closed with the document, after it has been saved with their subsets.
            }
        };
    }
}
