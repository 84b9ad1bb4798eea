package app.ovra.engine.content;

import static org.junit.jupiter.api.Assertions.assertEquals;

import app.ovra.engine.analysis.Fixtures;
import java.util.ArrayList;
import java.util.List;
import org.apache.pdfbox.pdmodel.PDPage;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/** The content pass's own text showing finds exactly what PDFBox's general text showing finds. */
class TextShowingTest {
    @ParameterizedTest
    @ValueSource(strings = {
        "BT /F1 12 Tf 72 700 Td (Hello, world) Tj ET",
        // spacing, scaling and rise; word spacing applies to the one-byte code 32 only
        "BT /F1 9 Tf 80 Tz 0.7 Tc 3 Tw 2.5 Ts 10 10 Td (a b  c) Tj [(x) -300 (y) 1200 (z)] TJ ET",
        // rotated and scaled text and current matrices, negative font size
        "q 0.5 0 0 2 30 40 cm BT /F1 -11 Tf 0.8660254 0.5 -0.5 0.8660254 100 200 Tm (turned) Tj T* (next) Tj ET Q",
        // marked content and artifacts around glyphs
        "BT /F1 10 Tf /P <</MCID 0>> BDC (tagged) Tj EMC /Artifact BMC (art) Tj EMC (loose) Tj ET",
        // a glyph matrix that overflows stops the page the same way
        "BT /F1 10 Tf 3e38 0 0 3e38 0 0 Tm (a) Tj ET 10 10 5 5 re f",
        "q 1e30 0 0 1e30 0 0 cm BT /F1 1e10 Tf (ab) Tj ET Q",
        // text without a font
        "BT 12 0 0 12 5 5 Tm (nofont) Tj ET",
    })
    void agreesWithPdfbox(String content) throws Exception {
        try (Fixtures f = new Fixtures()) {
            PDPage page = f.page(content);
            List<PaintEvent> ownEvents = new ArrayList<>();
            List<PaintEvent> pdfboxEvents = new ArrayList<>();
            PageScan own = scan(page, ownEvents, false);
            PageScan pdfbox = scan(page, pdfboxEvents, true);
            assertEquals(pdfboxEvents, ownEvents);
            assertEquals(pdfbox, own);
        }
    }

    private static PageScan scan(PDPage page, List<PaintEvent> events, boolean pdfboxTextShowing) throws Exception {
        RunTracker runs = new RunTracker();
        PaintDetector d = new PaintDetector(page, events::add, runs);
        d.pdfboxTextShowing = pdfboxTextShowing;
        try {
            d.processPage(page);
        } catch (RuntimeException e) {
            ContentPass.recover(ContentPass.Problem.UNREADABLE_CONTENT, d);
        }
        runs.finish();
        return d.result(1);
    }
}
