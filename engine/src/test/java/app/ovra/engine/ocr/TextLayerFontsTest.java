package app.ovra.engine.ocr;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.junit.jupiter.api.Test;

class TextLayerFontsTest {
    private static String describe(List<TextLayerFonts.Run> runs) {
        StringBuilder sb = new StringBuilder();
        for (TextLayerFonts.Run r : runs) {
            sb.append('[').append(r.font().getName().replaceFirst("^[A-Z]{6}\\+", "")).append(':').append(r.text()).append(']');
        }
        return sb.toString();
    }

    @Test
    void linesAreCutIntoRunsOfTheFirstFontThatCoversEachCharacter() throws Exception {
        assumeTrue(Files.isRegularFile(TextLayerFonts.LATIN.get(0)), "DejaVu Sans not installed");
        assumeTrue(Files.isRegularFile(TextLayerFonts.FALLBACKS.get(0)), "Droid Sans Fallback not installed");
        try (PDDocument doc = new PDDocument(); TextLayerFonts f = TextLayerFonts.forDocument(doc)) {
            assertEquals("[DejaVuSans:Ünïcode Ελλάδα Привет ]", describe(f.runs("Ünïcode Ελλάδα Привет ")));
            assertEquals("[DejaVuSans:No. ][DroidSansFallback:東京]", describe(f.runs("No. 東京")));
            // Control characters and characters no font has (private use) are left out and counted.
            assertEquals("[DejaVuSans:ab]", describe(f.runs("a\u0007\uE000b")));
            assertEquals(2, f.droppedCharacters());
            assertEquals("DejaVuSans + DroidSansFallback", f.fontUsed());
        }
    }

    @Test
    void withoutInstalledFontsLatinFallsBackToTheFontPdfboxCarries() throws Exception {
        Path missing = Path.of("/nonexistent/font.ttf");
        try (PDDocument doc = new PDDocument();
                TextLayerFonts f = TextLayerFonts.forDocument(doc, List.of(missing), List.of(missing))) {
            assertEquals("[LiberationSans:Hello]", describe(f.runs("Hello東")));
            assertEquals(1, f.droppedCharacters());
            assertEquals("LiberationSans", f.fontUsed());
        }
    }
}
