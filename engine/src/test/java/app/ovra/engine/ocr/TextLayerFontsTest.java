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
        try (PDDocument doc = new PDDocument()) {
            TextLayerFonts f = TextLayerFonts.forDocument(doc);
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
        try (PDDocument doc = new PDDocument()) {
            TextLayerFonts f = TextLayerFonts.forDocument(doc, List.of(missing), List.of(missing));
            assertEquals("[LiberationSans:Hello]", describe(f.runs("Hello東")));
            assertEquals(1, f.droppedCharacters());
            assertEquals("LiberationSans", f.fontUsed());
        }
    }

    /**
     * A font collection (.ttc, as fonts-wqy-zenhei ships) is read, its first font used, embedded
     * as a subset and read back as text. The collection is made here from a TrueType file: the
     * collection header in front, every table offset moved past it.
     */
    @Test
    void aFontCollectionServesAsFallback(@org.junit.jupiter.api.io.TempDir Path dir) throws Exception {
        Path droid = TextLayerFonts.FALLBACKS.get(0);
        assumeTrue(Files.isRegularFile(droid), "Droid Sans Fallback not installed");
        byte[] ttf = Files.readAllBytes(droid);
        java.nio.ByteBuffer in = java.nio.ByteBuffer.wrap(ttf);
        int numTables = in.getShort(4) & 0xFFFF;
        java.nio.ByteBuffer out = java.nio.ByteBuffer.allocate(16 + ttf.length);
        out.putInt(0x74746366).putInt(0x00010000).putInt(1).putInt(16).put(ttf);
        for (int t = 0; t < numTables; t++) {
            int at = 16 + 12 + 16 * t + 8;
            out.putInt(at, out.getInt(at) + 16);
        }
        Path ttc = dir.resolve("collection.ttc");
        Files.write(ttc, out.array());
        Path missing = Path.of("/nonexistent/font.ttf");
        java.io.ByteArrayOutputStream saved = new java.io.ByteArrayOutputStream();
        try (PDDocument doc = new PDDocument()) {
            TextLayerFonts f = TextLayerFonts.forDocument(doc, List.of(missing), List.of(missing, ttc));
            org.apache.pdfbox.pdmodel.PDPage page = new org.apache.pdfbox.pdmodel.PDPage();
            doc.addPage(page);
            List<TextLayer.Placed> placed = TextLayer.place(doc, page,
                    List.of(new RecognisedLine("東京 Tokyo", 0.1, 0.1, 0.5, 0.05, 1)), f);
            assertEquals(1, placed.size());
            assertEquals("DroidSansFallback + LiberationSans", f.fontUsed());
            doc.save(saved);
        }
        try (PDDocument doc = org.apache.pdfbox.Loader.loadPDF(saved.toByteArray())) {
            assertEquals("東京 Tokyo", new org.apache.pdfbox.text.PDFTextStripper().getText(doc).strip());
        }
    }
}
