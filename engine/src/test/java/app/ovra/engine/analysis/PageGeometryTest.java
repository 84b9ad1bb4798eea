package app.ovra.engine.analysis;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;

import app.ovra.engine.content.Box;
import java.util.stream.Stream;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSFloat;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class PageGeometryTest {
    /** A 200×100 CropBox at (100, 50); the region x 120..160, y 70..90 in user space. */
    static Stream<Arguments> rotations() {
        return Stream.of(
                Arguments.of(0, 200, 100, new double[] {0.1, 0.6, 0.2, 0.2}),
                Arguments.of(90, 100, 200, new double[] {0.2, 0.1, 0.2, 0.2}),
                Arguments.of(180, 200, 100, new double[] {0.7, 0.2, 0.2, 0.2}),
                Arguments.of(270, 100, 200, new double[] {0.6, 0.7, 0.2, 0.2}),
                Arguments.of(-90, 100, 200, new double[] {0.6, 0.7, 0.2, 0.2}),
                Arguments.of(450, 100, 200, new double[] {0.2, 0.1, 0.2, 0.2}),
                Arguments.of(135, 100, 200, new double[] {0.2, 0.1, 0.2, 0.2}),
                Arguments.of(45, 200, 100, new double[] {0.1, 0.6, 0.2, 0.2}));
    }

    @ParameterizedTest(name = "rotate {0}")
    @MethodSource("rotations")
    void cropBoxAndRotation(int rotate, double w, double h, double[] expected) {
        PDPage page = new PDPage(new PDRectangle(0, 0, 400, 300));
        page.setCropBox(new PDRectangle(100, 50, 200, 100));
        page.getCOSObject().setInt(COSName.ROTATE, rotate);
        PageGeometry g = PageGeometry.of(page);
        assertEquals(w, g.widthPt(), 1e-9);
        assertEquals(h, g.heightPt(), 1e-9);
        assertArrayEquals(expected, g.normBox(new Box(120, 70, 160, 90)), 1e-6);
    }

    /** /Rotate on the page and on its page tree node (null: absent), and the quarter turns shown. */
    static Stream<Arguments> inheritedRotations() {
        return Stream.of(
                Arguments.of(null, COSInteger.get(90), 1),
                Arguments.of(COSInteger.get(180), COSInteger.get(90), 2),
                Arguments.of(COSName.getPDFName("Ninety"), COSInteger.get(90), 0),
                Arguments.of(new COSFloat(270.5f), null, 3));
    }

    @ParameterizedTest(name = "page {0}, parent {1}")
    @MethodSource("inheritedRotations")
    void nearestRotateEntryDecides(COSBase own, COSBase inherited, int turns) throws Exception {
        try (PDDocument doc = new PDDocument()) {
            PDPage page = new PDPage(new PDRectangle(0, 0, 300, 500));
            doc.addPage(page);
            if (own != null) {
                page.getCOSObject().setItem(COSName.ROTATE, own);
            }
            if (inherited != null) {
                doc.getPages().getCOSObject().setItem(COSName.ROTATE, inherited);
            }
            PageGeometry g = PageGeometry.of(page);
            assertEquals(turns % 2 == 0 ? 300 : 500, g.widthPt(), 1e-9);
            assertEquals(turns, PageGeometry.quarterTurns(PageGeometry.rawRotate(page)));
        }
    }

    @Test
    void clampsAndRejects() {
        PDPage page = new PDPage(new PDRectangle(0, 0, 100, 100));
        PageGeometry g = PageGeometry.of(page);
        assertArrayEquals(new double[] {0, 0, 0.5, 1}, g.normBox(new Box(-50, -50, 50, 150)), 1e-9);
        assertNull(g.normBox(new Box(200, 200, 300, 300)));
        assertNull(g.normBox(null));
        assertNull(g.normBox(new Box(0, 0, Double.NaN, 1)));

        PDPage empty = new PDPage(new PDRectangle(0, 0, 0, 0));
        PageGeometry letter = PageGeometry.of(empty);
        assertEquals(612, letter.widthPt(), 1e-9);
        assertEquals(792, letter.heightPt(), 1e-9);

        PDPage offPage = new PDPage(new PDRectangle(0, 0, 100, 100));
        offPage.setCropBox(new PDRectangle(500, 500, 10, 10));
        assertEquals(100, PageGeometry.of(offPage).widthPt(), 1e-9);
    }

    /** MediaBox and CropBox entries as written, and the displayed size pdfium gives the page. */
    static Stream<Arguments> rawBoxes() {
        return Stream.of(
                Arguments.of("five-number MediaBox", "[0 0 300 500 7]", null, 612, 792),
                Arguments.of("three-number MediaBox", "[0 0 300]", null, 612, 792),
                Arguments.of("inverted MediaBox", "[300 500 0 0]", null, 300, 500),
                Arguments.of("non-number entry", "[0 0 /W 500]", null, 612, 792),
                Arguments.of("CropBox past the MediaBox", "[0 0 400 400]", "[200 -100 700 300]", 200, 300),
                Arguments.of("five-number CropBox", "[0 0 400 300]", "[0 0 100 100 1]", 400, 300),
                Arguments.of("inherited CropBox", "[0 0 400 300]", "parent [10 10 110 60]", 100, 50));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("rawBoxes")
    void boxesAsPdfiumReadsThem(String name, String media, String crop, double w, double h) throws Exception {
        PDDocument doc = new PDDocument();
        PDPage page = new PDPage();
        doc.addPage(page);
        page.getCOSObject().setItem(COSName.MEDIA_BOX, array(media));
        if (crop != null && crop.startsWith("parent ")) {
            doc.getPages().getCOSObject().setItem(COSName.CROP_BOX, array(crop.substring(7)));
        } else if (crop != null) {
            page.getCOSObject().setItem(COSName.CROP_BOX, array(crop));
        }
        PageGeometry g = PageGeometry.of(page);
        assertEquals(w, g.widthPt(), 1e-9);
        assertEquals(h, g.heightPt(), 1e-9);
        doc.close();
    }

    private static COSArray array(String text) {
        COSArray a = new COSArray();
        for (String t : text.replace("[", "").replace("]", "").trim().split("\\s+")) {
            a.add(t.startsWith("/") ? COSName.getPDFName(t.substring(1))
                    : new COSFloat(Float.parseFloat(t)));
        }
        return a;
    }
}
