package app.ovra.engine.autotag;

import static org.junit.jupiter.api.Assertions.assertEquals;

import app.ovra.engine.edits.Fixtures;
import com.fasterxml.jackson.databind.JsonNode;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * How the method reads pages of raw content: a table of contents, list items and code carried over a page break,
 * content drawn out of order, drawn bullets, heading levels from the whole style, a turned page.
 */
class VectorAutoTagReadingTest {
    @TempDir
    Path dir;

    @Test
    void aTableOfContentsIsTaggedAsOne() throws Exception {
        Path in = RawPages.pdf(dir, "toc.pdf", """
                BT /F1 18 Tf 72 720 Td (Contents) Tj ET
                BT /F1 11 Tf 72 690 Td (Introduction ........................................ 1) Tj ET
                BT /F1 11 Tf 72 675 Td (Background ......................................... 2) Tj ET
                BT /F1 11 Tf 72 660 Td (Method) Tj ET BT /F1 11 Tf 120 660 Td (.................................... 3) Tj ET
                BT /F1 11 Tf 72 620 Td (The report begins here and goes on for a while.) Tj ET
                """);
        Path out = dir.resolve("toc-out.pdf");
        JsonNode r = VectorAutoTagTest.run(in, out);
        assertEquals(3, r.path("tocEntries").asInt());
        Fixtures.assertSameRendering(in, out);
        List<String> top = Trees.elements(out).stream().filter(e -> e.depth() == 1 || e.depth() == 2).map(e -> e.type()).toList();
        assertEquals(List.of("H1", "TOC", "TOCI", "TOCI", "TOCI", "P"), top);
    }

    @Test
    void aListItemBrokenByThePageStaysOneItem() throws Exception {
        List<String> bodies = listBodies("listbreak", """
                BT /F1 11 Tf 80 120 Td (\\225) Tj ET BT /F1 11 Tf 98 120 Td (The first item of the list) Tj ET
                BT /F1 11 Tf 80 105 Td (\\225) Tj ET BT /F1 11 Tf 98 105 Td (The second item, which runs on to the) Tj ET
                BT /F1 11 Tf 98 91 Td (bottom of the page and then) Tj ET
                """, """
                BT /F1 11 Tf 98 720 Td (carries on at the top of the next one.) Tj ET
                BT /F1 11 Tf 80 705 Td (\\225) Tj ET BT /F1 11 Tf 98 705 Td (The third item) Tj ET
                BT /F1 11 Tf 72 660 Td (A paragraph after the list.) Tj ET
                """);
        assertEquals(List.of("The first item of the list",
                "The second item, which runs on to the bottom of the page and then carries on at the top of the next one.",
                "The third item"), bodies);
    }

    @Test
    void aCodeBlockUnderAnItemCarriedOverThePageStaysInTheItem() throws Exception {
        List<String> bodies = listBodies("item-code", """
                BT /F1 11 Tf 80 105 Td (\\225) Tj ET BT /F1 11 Tf 98 105 Td (Build the program, which runs on to the) Tj ET
                BT /F1 11 Tf 98 91 Td (bottom of the page and then) Tj ET
                """, """
                BT /F1 11 Tf 98 720 Td (carries on with the command:) Tj ET
                BT /F1 9 Tf 104 700 Td (make all) Tj ET
                BT /F1 11 Tf 72 670 Td (A paragraph after the list.) Tj ET
                """);
        assertEquals(List.of("Build the program, which runs on to the bottom of the page and then carries on with the "
                + "command: make all"), bodies);
    }

    /**
     * Tags pages of raw content that hold a list and then a paragraph, checks that they render as before with a
     * consistent parent tree and that the list and the paragraph were found; returns the items' bodies.
     */
    private List<String> listBodies(String name, String... pages) throws Exception {
        Path in = RawPages.pdf(dir, name + ".pdf", pages);
        Path out = dir.resolve(name + "-out.pdf");
        VectorAutoTagTest.run(in, out);
        Fixtures.assertSameRendering(in, out);
        Fixtures.assertParentTreeConsistent(out);
        List<Trees.Element> els = Trees.elements(out);
        assertEquals(List.of("L", "P"), els.stream().filter(e -> e.depth() == 1).map(Trees.Element::type).toList());
        return els.stream().filter(e -> e.type().equals("LBody")).map(Trees.Element::text).toList();
    }

    /** The elements below the document, as "type:text", links and spans left out. */
    private static List<String> structure(Path tagged) throws Exception {
        return Trees.elements(tagged).stream().filter(e -> e.depth() >= 1 && !e.type().equals("Link")
                && !e.type().equals("Span")).map(e -> "  ".repeat(e.depth() - 1) + e.type() + ":" + e.text()).toList();
    }

    /** A text object for {@code t} at (x, y) in 11-point Helvetica, and where the next word on its line starts. */
    private static double word(List<String> objects, String t, double x, double y) throws Exception {
        objects.add("BT /F1 11 Tf " + x + " " + y + " Td (" + t + ") Tj ET");
        var helvetica = new org.apache.pdfbox.pdmodel.font.PDType1Font(
                org.apache.pdfbox.pdmodel.font.Standard14Fonts.FontName.HELVETICA);
        return x + helvetica.getStringWidth(t) / 1000 * 11 + 3;
    }

    @Test
    void aPageReadsTheSameWhateverOrderItsContentIsDrawnIn() throws Exception {
        // Every word a text object of its own; a second copy draws the same objects shuffled. Lines, paragraphs
        // and list items come from where the words are, so both read the same.
        List<String> objects = new ArrayList<>();
        objects.add("BT /F1 18 Tf 72 720 Td (Keeping bees) Tj ET");
        String[] para = {"Bees need a dry hive, a clear flight path and water", "close by. Check the hive every week in summer."};
        for (int i = 0; i < para.length; i++) {
            double x = 72;
            for (String w : para[i].split(" ")) {
                x = word(objects, w, x, 690 - 14 * i);
            }
        }
        String[] items = {"Open the hive on a warm day.", "Move slowly and calmly.", "Close it before the evening."};
        for (int i = 0; i < items.length; i++) {
            objects.add("BT /F1 11 Tf 80 " + (640 - 16 * i) + " Td (\\225) Tj ET");
            double x = 98;
            for (String w : items[i].split(" ")) {
                x = word(objects, w, x, 640 - 16 * i);
            }
        }
        List<String> shuffled = new ArrayList<>(objects);
        java.util.Collections.shuffle(shuffled, new java.util.Random(3));
        Path plain = RawPages.pdf(dir, "plain.pdf", String.join("\n", objects));
        Path mixed = RawPages.pdf(dir, "shuffled.pdf", String.join("\n", shuffled));
        Path plainOut = dir.resolve("plain-out.pdf");
        Path mixedOut = dir.resolve("shuffled-out.pdf");
        VectorAutoTagTest.run(plain, plainOut);
        VectorAutoTagTest.run(mixed, mixedOut);
        Fixtures.assertSameRendering(mixed, mixedOut);
        List<String> expected = List.of("H1:Keeping bees", "P:" + para[0] + " " + para[1], "L:\u2022 " + items[0]
                + " \u2022 " + items[1] + " \u2022 " + items[2]);
        assertEquals(expected, structure(plainOut).stream().filter(e -> !e.startsWith(" ")).toList());
        assertEquals(structure(plainOut), structure(mixedOut));
    }

    @Test
    void wordsDrawnAfterTheTextAroundThemAreReadInTheirPlace() throws Exception {
        // A browser draws a line's code span after the words on both sides of it, which share one text object:
        // the paragraph still reads in the order of the line.
        Path in = RawPages.pdf(dir, "late-span.pdf", """
                BT /F1 11 Tf 72 700 Td (Compile the sources with) Tj 166 0 Td (before you run them.) Tj ET
                BT /F1 11 Tf 202 700 Td (-O2 -g) Tj ET
                """);
        Path out = dir.resolve("late-span-out.pdf");
        VectorAutoTagTest.run(in, out);
        Fixtures.assertSameRendering(in, out);
        Fixtures.assertParentTreeConsistent(out);
        assertEquals(List.of("P:Compile the sources with -O2 -g before you run them."), Trees.elements(out).stream()
                .filter(e -> e.depth() == 1).map(e -> e.type() + ":" + e.text()).toList());
    }

    @Test
    void smallShapesBeforeAlignedLinesAreListLabels() throws Exception {
        // A browser draws bullets as filled paths: a disc before the first level, a square before the nested one.
        StringBuilder c = new StringBuilder("BT /F1 11 Tf 72 700 Td (Things to take:) Tj ET\n");
        String[][] rows = {{"80", "A map of the area"}, {"80", "Water for the day"}, {"96", "At least two litres"},
            {"80", "A warm layer"}};
        for (int i = 0; i < rows.length; i++) {
            double x = Double.parseDouble(rows[i][0]);
            double y = 680 - 15 * i;
            c.append(i == 2 ? "" + x + " " + (y + 1.5) + " 4 4 re f\n"
                    : "q 1 0 0 1 " + (x + 2) + " " + (y + 3.5) + " cm 2 0 m 2 1.1 1.1 2 0 2 c -1.1 2 -2 1.1 -2 0 c "
                            + "-2 -1.1 -1.1 -2 0 -2 c 1.1 -2 2 -1.1 2 0 c f Q\n");
            c.append("BT /F1 11 Tf ").append(x + 12).append(' ').append(y).append(" Td (").append(rows[i][1])
                    .append(") Tj ET\n");
        }
        c.append("BT /F1 11 Tf 72 600 Td (A paragraph after the list.) Tj ET\n");
        Path in = RawPages.pdf(dir, "drawn-bullets.pdf", c.toString());
        Path out = dir.resolve("drawn-bullets-out.pdf");
        VectorAutoTagTest.run(in, out);
        Fixtures.assertSameRendering(in, out);
        Fixtures.assertParentTreeConsistent(out);
        List<Trees.Element> els = Trees.elements(out);
        assertEquals(List.of("P", "L", "P"), els.stream().filter(e -> e.depth() == 1).map(Trees.Element::type).toList());
        assertEquals(List.of("A map of the area", "Water for the day At least two litres", "At least two litres",
                "A warm layer"), els.stream().filter(e -> e.type().equals("LBody")).map(Trees.Element::text).toList());
    }

    @Test
    void headingsOfOneSizeAndWeightTakeTheirLevelFromTheWholeStyle() throws Exception {
        // An office suite's second level is 14-point bold italic, its third 14-point bold: the slant alone tells
        // them apart, and each keeps its level wherever it comes back.
        String body = "BT /F1 11 Tf 72 %d Td (Some ordinary text of the section that runs along the line.) Tj ET\n";
        StringBuilder c = new StringBuilder("BT /F2 18 Tf 72 720 Td (Planting trees) Tj ET\n");
        c.append(body.formatted(696));
        String[][] heads = {{"F3", "Choosing a place"}, {"F2", "Soil"}, {"F2", "Light"}, {"F3", "Looking after them"},
            {"F2", "Water"}};
        int y = 660;
        for (String[] h : heads) {
            c.append("BT /").append(h[0]).append(" 14 Tf 72 ").append(y).append(" Td (").append(h[1]).append(") Tj ET\n");
            c.append(body.formatted(y - 22));
            y -= 60;
        }
        Path in = RawPages.pdf(dir, "levels.pdf", c.toString());
        Path out = dir.resolve("levels-out.pdf");
        VectorAutoTagTest.run(in, out);
        Fixtures.assertSameRendering(in, out);
        assertEquals(List.of("H1:Planting trees", "H2:Choosing a place", "H3:Soil", "H3:Light", "H2:Looking after them",
                "H3:Water"), Trees.elements(out).stream().filter(e -> e.type().matches("H\\d"))
                        .map(e -> e.type() + ":" + e.text()).toList());
    }

    @Test
    void aTurnedPageIsReadAsItIsShown() throws Exception {
        // Landscape by /Rotate 90: the content is drawn turned, so that it reads upright on screen; on screen the
        // heading is above two columns, though in user space it lies to their left.
        StringBuilder c = new StringBuilder("q 0 1 -1 0 612 0 cm BT /F1 20 Tf 72 540 Td (Landscape heading) Tj ET\n");
        for (int i = 0; i < 4; i++) {
            String end = i < 3 ? " of running text here" : " ends.";
            c.append("BT /F1 10 Tf 72 ").append(500 - 13 * i).append(" Td (left column line ").append(i)
                    .append(end).append(") Tj ET\n");
            c.append("BT /F1 10 Tf 420 ").append(500 - 13 * i).append(" Td (right column line ").append(i)
                    .append(end).append(") Tj ET\n");
        }
        c.append("Q");
        Path in;
        try (app.ovra.engine.analysis.Fixtures f = new app.ovra.engine.analysis.Fixtures()) {
            f.page(org.apache.pdfbox.pdmodel.common.PDRectangle.LETTER, null, 90, c.toString());
            in = f.save(dir, "turned.pdf");
        }
        Path out = dir.resolve("turned-out.pdf");
        VectorAutoTagTest.run(in, out);
        Fixtures.assertSameRendering(in, out);
        List<String> top = Trees.elements(out).stream().filter(e -> e.depth() == 1).map(e -> e.type() + ":" + e.text())
                .toList();
        assertEquals(List.of("H1:Landscape heading",
                "P:left column line 0 of running text here left column line 1 of running text here "
                        + "left column line 2 of running text here left column line 3 ends.",
                "P:right column line 0 of running text here right column line 1 of running text here "
                        + "right column line 2 of running text here right column line 3 ends."), top);
    }
}
