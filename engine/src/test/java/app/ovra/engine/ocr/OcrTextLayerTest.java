package app.ovra.engine.ocr;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.autotag.RecognisedTextLayer;
import app.ovra.engine.autotag.VectorAutoTagMethod;
import app.ovra.engine.base.Json;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.file.Path;
import java.util.List;
import org.apache.pdfbox.Loader;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.font.PDFont;
import org.apache.pdfbox.text.PDFTextStripper;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** The text layer as auto-tagging finds and uses it. */
class OcrTextLayerTest {
    @TempDir
    Path dir;

    @Test
    void theInstalledLayerGivesEachPlacedLineItsMcidAndMinusOneToTheRest() throws Exception {
        assertTrue(RecognisedTextLayer.installed().orElseThrow() instanceof OcrTextLayer);
        try (app.ovra.engine.analysis.Fixtures f = new app.ovra.engine.analysis.Fixtures()) {
            PDPage page = f.page("/P <</MCID 2>> BDC BT /F1 12 Tf 72 700 Td (a) Tj ET EMC");
            RecognisedTextLayer.Session s = new OcrTextLayer().open(f.doc, "en-US");
            int[] mcids = s.place(page, List.of(
                    new RecognisedTextLayer.Line("kept", 0.1, 0.1, 0.3, 0.05, 0.9),
                    new RecognisedTextLayer.Line("   ", 0.1, 0.2, 0.3, 0.05, 0.9),
                    new RecognisedTextLayer.Line("off the page", 1.5, 0.3, 0.3, 0.05, 0.9),
                    new RecognisedTextLayer.Line("also kept", 0.1, 0.4, 0.3, 0.05, Double.NaN)));
            s.close();
            assertArrayEquals(new int[] {3, -1, -1, 4}, mcids);
        }
    }

    /**
     * Auto-tagging closes its session before it saves: the fonts must still be there for their
     * subsets, so the output carries embedded subsets with ToUnicode maps and the text reads back.
     */
    @Test
    void autoTaggingWithRecognisedPagesWritesASearchableLayer() throws Exception {
        List<ScanFixtures.Line> lines = List.of(
                new ScanFixtures.Line("Scanned heading line", 0.10, 0.10, 0.60, 0.08),
                new ScanFixtures.Line("and a body line below", 0.10, 0.30, 0.70, 0.07));
        List<ScanFixtures.Page> pages = List.of(new ScanFixtures.Page(lines));
        Path in = ScanFixtures.write(dir, "scan.pdf", pages);
        Path out = dir.resolve("auto.pdf");
        ObjectNode p = Json.object();
        p.put("flavour", "ua1");
        p.put("inputPath", in.toString());
        p.put("language", "en-US");
        p.put("layoutMode", "auto");
        p.set("ocrPages", ScanFixtures.request(pages));
        p.put("outputPath", out.toString());
        JsonNode r = new VectorAutoTagMethod().handle(p);
        assertEquals(2, r.path("ocrLinesPlaced").asInt(), r.toPrettyString());
        assertEquals(0, ScanFixtures.changedPixels(ScanFixtures.render(in), ScanFixtures.render(out)));
        try (PDDocument doc = Loader.loadPDF(out.toFile())) {
            assertEquals("Scanned heading line\nand a body line below", new PDFTextStripper().getText(doc).strip());
            for (COSName n : doc.getPage(0).getResources().getFontNames()) {
                PDFont font = doc.getPage(0).getResources().getFont(n);
                assertTrue(font.getName().matches("[A-Z]{6}\\+.*"), font.getName());
                assertTrue(font.getCOSObject().containsKey(COSName.TO_UNICODE));
            }
        }
    }
}
