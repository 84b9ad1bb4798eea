package app.ovra.engine.ocr;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.edits.PageContent;
import java.nio.charset.StandardCharsets;
import java.util.List;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.text.PDFTextStripper;
import org.junit.jupiter.api.Test;

/** The placement API on its own, as another method uses it. */
class TextLayerTest {
    private static final RecognisedLine A = new RecognisedLine("first", 0.1, 0.1, 0.3, 0.05, 0.9);
    private static final RecognisedLine B = new RecognisedLine("second", 0.1, 0.2, 0.3, 0.05, 0.9);

    @Test
    void newMarkedContentTakesMcidsAboveEveryOneInUseAndKeepsTheOldContentIntact() throws Exception {
        try (app.ovra.engine.analysis.Fixtures f = new app.ovra.engine.analysis.Fixtures()) {
            TextLayerFonts fonts = TextLayerFonts.forDocument(f.doc);
            String old = "/P <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td (a) Tj ET EMC\n"
                    + "/P <</MCID 4>> BDC BT /F1 12 Tf 72 600 Td (b) Tj ET EMC";
            PDPage page = f.page(old);
            List<TextLayer.Placed> placed = TextLayer.place(f.doc, page, List.of(A, B), fonts);
            assertEquals(List.of(5, 6), placed.stream().map(TextLayer.Placed::mcid).toList());
            assertEquals(List.of("first", "second"), placed.stream().map(TextLayer.Placed::text).toList());
            String content = new String(PageContent.read(page), StandardCharsets.ISO_8859_1);
            assertTrue(content.startsWith("q\n\n" + old + "\nQ\n"), content);
            assertTrue(content.contains("/Span <</MCID 5>> BDC\nBT\n3 Tr\n"), content);
        }
    }

    @Test
    void nothingToPlaceLeavesThePageAlone() throws Exception {
        try (app.ovra.engine.analysis.Fixtures f = new app.ovra.engine.analysis.Fixtures()) {
            TextLayerFonts fonts = TextLayerFonts.forDocument(f.doc);
            PDPage page = f.page("0 0 1 rg 0 0 10 10 re f");
            COSBase before = page.getCOSObject().getItem(COSName.CONTENTS);
            RecognisedLine uncovered = new RecognisedLine("\uE000\u0007", 0.1, 0.1, 0.3, 0.05, 0.9);
            assertEquals(List.of(), TextLayer.place(f.doc, page, List.of(), fonts));
            assertEquals(List.of(), TextLayer.place(f.doc, page, List.of(uncovered), fonts));
            assertSame(before, page.getCOSObject().getItem(COSName.CONTENTS));
        }
    }

    /**
     * A page without content gets just the text layer; a page whose resources it inherits from
     * the page tree gets its own copy, so the font does not appear on its sibling.
     */
    @Test
    void pagesWithoutContentOrWithInheritedResourcesTakeTheLayer() throws Exception {
        try (PDDocument doc = new PDDocument()) {
            TextLayerFonts fonts = TextLayerFonts.forDocument(doc);
            PDPage empty = new PDPage();
            PDPage sibling = new PDPage();
            doc.addPage(empty);
            doc.addPage(sibling);
            org.apache.pdfbox.cos.COSDictionary shared = new org.apache.pdfbox.cos.COSDictionary();
            doc.getPages().getCOSObject().setItem(COSName.RESOURCES, shared);
            empty.getCOSObject().removeItem(COSName.RESOURCES);
            sibling.getCOSObject().removeItem(COSName.RESOURCES);

            assertEquals(1, TextLayer.place(doc, empty, List.of(A), fonts).size());
            assertEquals(0, shared.size(), "the inherited resources stay as they were");
            assertTrue(empty.getCOSObject().getDictionaryObject(COSName.RESOURCES) != shared);
            PDFTextStripper stripper = new PDFTextStripper();
            stripper.setStartPage(1);
            stripper.setEndPage(1);
            java.io.ByteArrayOutputStream bytes = new java.io.ByteArrayOutputStream();
            doc.save(bytes);
            try (PDDocument again = org.apache.pdfbox.Loader.loadPDF(bytes.toByteArray())) {
                assertEquals("first", stripper.getText(again).strip());
            }
        }
    }
}
