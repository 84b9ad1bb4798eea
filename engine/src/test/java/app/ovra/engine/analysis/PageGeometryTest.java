package app.ovra.engine.analysis;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;

import app.ovra.engine.content.Box;
import java.util.stream.Stream;
import org.apache.pdfbox.cos.COSName;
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
}
