package app.ovra.engine.autotag;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.base.Json;
import app.ovra.engine.edits.Fixtures;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Optional;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSObject;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class VectorAutoTagTest {
    @TempDir
    Path dir;

    static final String REPORT = """
            # Annual report

            This report describes the work of the year in some detail, so that every reader understands what was done and why it mattered to the people involved.

            ## Background

            The project started with a small team. Over the months the team grew, and with it the internationalisation requirements of the product.

            - First point of the list
            - Second point, which is long enough to wrap onto a second line when it is laid out on the page
              - A nested point
            - Third point

            1. Step one
            2. Step two

            | Name | Role | Year |
            | Ann | Lead | 2019 |
            | Bob | Dev | 2021 |

            ![The team at work]

            ### Details

            See [our website](https://example.org) for more.
            """;

    static JsonNode run(Path in, Path out) throws Exception {
        ObjectNode p = Fixtures.params(in, out);
        p.put("language", "en-US");
        p.put("flavour", "ua1");
        p.put("layoutMode", "auto");
        return new VectorAutoTagMethod().handle(p);
    }

    @Test
    void tagsAnOfficeStyleDocumentIntoACompliantTreeThatRendersAsBefore() throws Exception {
        Path in = dir.resolve("in.pdf");
        LayoutDocs.write(REPORT, in, null);
        Path out = dir.resolve("out.pdf");
        JsonNode r = run(in, out);

        Fixtures.assertSameRendering(in, out);
        Fixtures.assertParentTreeConsistent(out);
        assertTrue(r.path("compliant").asBoolean(), r.toPrettyString());
        assertEquals(0, r.path("afterFailedChecks").asInt());
        assertEquals("en-US", r.path("language").asText());

        // Analysed again, the output is a tagged document with nothing left untagged.
        ObjectNode analyse = Json.object();
        analyse.put("path", out.toString());
        analyse.put("flavour", "ua1");
        JsonNode analysis = new app.ovra.engine.analysis.AnalyzeMethod().handle(analyse);
        JsonNode ins = analysis.get("inspection");
        assertTrue(ins.get("hasStructTree").asBoolean() && ins.get("marked").asBoolean());
        assertEquals(0, ins.get("untaggedTotalCount").asInt());
        assertEquals("en-US", ins.get("language").asText());
        assertEquals("Annual report", ins.get("title").asText());
        assertEquals("1", ins.get("pdfUaPart").asText());
        assertTrue(analysis.get("validation").get("compliant").asBoolean());

        List<Trees.Element> els = Trees.elements(out);
        assertEquals(r.path("elementsCreated").asInt(), els.size());
        List<String> top = new ArrayList<>();
        for (Trees.Element e : els) {
            if (e.depth() == 1) {
                top.add(e.type() + (e.type().matches("H\\d|Caption") ? ":" + e.text() : ""));
            }
        }
        // The one-page header line is content (a running header needs two pages to be recognised).
        assertEquals(List.of("P", "H1:Annual report", "P", "H2:Background", "P", "L", "L", "Table", "Figure",
                "H3:Details", "P"), top);
        assertEquals(List.of("Figure", "Caption"), els.stream().filter(e -> e.type().equals("Caption")
                || e.type().equals("Figure")).map(Trees.Element::type).toList(), "the caption is the figure's last child");

        Trees.Element nested = els.stream().filter(e -> e.type().equals("L") && e.depth() > 1).findFirst().orElseThrow();
        assertEquals("\u25e6 A nested point", nested.text());
        assertEquals(List.of(2, 2, 5, 2, 2, 2), els.stream().filter(e -> e.type().equals("LI")).map(Trees.Element::depth).toList(),
                "three bullets (the second with a nested one), then two numbered items");
        assertEquals(3, els.stream().filter(e -> e.type().equals("TH")).count());
        assertEquals(List.of("Column", "Column", "Column"), els.stream().filter(e -> e.type().equals("TH")).map(Trees.Element::scope).toList());
        Trees.Element fig = els.stream().filter(e -> e.type().equals("Figure")).findFirst().orElseThrow();
        assertEquals("Figure 1: The team at work", fig.alt());
        Trees.Element link = els.stream().filter(e -> e.type().equals("Link")).findFirst().orElseThrow();
        assertEquals("our website", link.text());
        assertTrue(link.objr(), "the link element references its annotation");
    }

    @Test
    void aTableOfContentsIsTaggedAsOne() throws Exception {
        Path in = rawPdf("toc.pdf", """
                BT /F1 18 Tf 72 720 Td (Contents) Tj ET
                BT /F1 11 Tf 72 690 Td (Introduction ........................................ 1) Tj ET
                BT /F1 11 Tf 72 675 Td (Background ......................................... 2) Tj ET
                BT /F1 11 Tf 72 660 Td (Method) Tj ET BT /F1 11 Tf 120 660 Td (.................................... 3) Tj ET
                BT /F1 11 Tf 72 620 Td (The report begins here and goes on for a while.) Tj ET
                """);
        Path out = dir.resolve("toc-out.pdf");
        JsonNode r = run(in, out);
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
        Path in = rawPdf(name + ".pdf", pages);
        Path out = dir.resolve(name + "-out.pdf");
        run(in, out);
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
        Path plain = rawPdf("plain.pdf", String.join("\n", objects));
        Path mixed = rawPdf("shuffled.pdf", String.join("\n", shuffled));
        Path plainOut = dir.resolve("plain-out.pdf");
        Path mixedOut = dir.resolve("shuffled-out.pdf");
        run(plain, plainOut);
        run(mixed, mixedOut);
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
        Path in = rawPdf("late-span.pdf", """
                BT /F1 11 Tf 72 700 Td (Compile the sources with) Tj 166 0 Td (before you run them.) Tj ET
                BT /F1 11 Tf 202 700 Td (-O2 -g) Tj ET
                """);
        Path out = dir.resolve("late-span-out.pdf");
        run(in, out);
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
        Path in = rawPdf("drawn-bullets.pdf", c.toString());
        Path out = dir.resolve("drawn-bullets-out.pdf");
        run(in, out);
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
        Path in = rawPdf("levels.pdf", c.toString());
        Path out = dir.resolve("levels-out.pdf");
        run(in, out);
        Fixtures.assertSameRendering(in, out);
        assertEquals(List.of("H1:Planting trees", "H2:Choosing a place", "H3:Soil", "H3:Light", "H2:Looking after them",
                "H3:Water"), Trees.elements(out).stream().filter(e -> e.type().matches("H\\d"))
                        .map(e -> e.type() + ":" + e.text()).toList());
    }

    /** A copy of {@code in} with a link to https://example.org on page 1 for each rectangle (x, y, width, height). */
    private static void withLinks(Path in, Path out, float[]... rects) throws Exception {
        try (var d = Fixtures.load(in)) {
            for (float[] r : rects) {
                var link = new org.apache.pdfbox.pdmodel.interactive.annotation.PDAnnotationLink();
                link.setRectangle(new org.apache.pdfbox.pdmodel.common.PDRectangle(r[0], r[1], r[2], r[3]));
                var uri = new org.apache.pdfbox.pdmodel.interactive.action.PDActionURI();
                uri.setURI("https://example.org");
                link.setAction(uri);
                d.getPage(0).getAnnotations().add(link);
            }
            d.save(out.toFile());
        }
    }

    @Test
    void aLinkOverTwoParagraphsIsReferencedOnce() throws Exception {
        Path plain = rawPdf("twoparas.pdf", """
                BT /F1 11 Tf 72 700 Td (First paragraph that ends here.) Tj ET
                BT /F1 11 Tf 72 660 Td (Second paragraph, further down.) Tj ET
                """);
        Path in = dir.resolve("biglink.pdf");
        withLinks(plain, in, new float[] {60, 650, 300, 70});
        Path out = dir.resolve("biglink-out.pdf");
        run(in, out);
        Fixtures.assertSameRendering(in, out);
        Fixtures.assertParentTreeConsistent(out);
        List<Trees.Element> links = Trees.elements(out).stream().filter(e -> e.type().equals("Link")).toList();
        assertEquals(2, links.size());
        assertEquals(1, links.stream().filter(Trees.Element::objr).count());
    }

    /**
     * Chromium writes a link around an image twice, once per box, and with the image's alternate
     * text painted in its place the two rectangles lie over the same text: each annotation must get
     * a Link element and an entry of its own.
     */
    @Test
    void everyLinkOverTheSameTextIsTagged() throws Exception {
        Path plain = rawPdf("imagelink.pdf", """
                BT /F1 18 Tf 72 720 Td (Image links) Tj ET
                BT /F1 11 Tf 72 690 Td (Text before the link.) Tj ET
                BT /F1 11 Tf 72 666 Td (Home page) Tj ET
                BT /F1 11 Tf 72 640 Td (Text after the link.) Tj ET
                """);
        record Case(String name, float[] second) {}
        for (Case c : List.of(
                new Case("the same rectangle", new float[] {70, 663, 56, 14}),
                new Case("a rectangle a little taller", new float[] {70, 662, 56, 16}))) {
            Path in = dir.resolve("imagelink-in.pdf");
            withLinks(plain, in, new float[] {70, 663, 56, 14}, c.second());
            Path out = dir.resolve("imagelink-out.pdf");
            run(in, out);
            Fixtures.assertSameRendering(in, out);
            Fixtures.assertParentTreeConsistent(out);
            try (var d = Fixtures.load(out)) {
                var root = d.getDocumentCatalog().getStructureTreeRoot();
                java.util.Set<Integer> keys = new java.util.HashSet<>();
                for (var a : d.getPage(0).getAnnotations()) {
                    int key = a.getStructParent();
                    assertTrue(key >= 0 && keys.add(key), c.name() + ": each link holds a key of its own");
                    COSDictionary owner = entry(root.getCOSObject().getCOSDictionary(COSName.PARENT_TREE), key, 0);
                    assertTrue(owner != null && "Link".equals(owner.getNameAsString(COSName.S))
                            && owner.getCOSArray(COSName.K).toList().stream().anyMatch(k -> resolve(k) instanceof COSDictionary o
                                    && COSName.OBJR.equals(o.getCOSName(COSName.TYPE))
                                    && o.getDictionaryObject(COSName.OBJ) == a.getCOSObject()),
                            c.name() + ": key " + key + " names a Link element that lists the annotation");
                }
            }
            List<String> failing = new ArrayList<>();
            app.ovra.engine.validation.Validation.validate(out, "ua1").path("issues")
                    .forEach(i -> failing.add(i.path("id").asText()));
            assertTrue(failing.stream().noneMatch(id -> id.startsWith("ISO_14289_1:7.18")), c.name() + ": " + failing);
            assertEquals(List.of("Home page"), Trees.elements(out).stream().filter(e -> e.type().equals("Link"))
                    .map(Trees.Element::text).toList(), c.name() + ": one Link element holds the text");
        }
    }

    private static COSBase resolve(COSBase b) {
        return b instanceof COSObject o ? o.getObject() : b;
    }

    /** The element a ParentTree (a number tree) gives for {@code key}, or null. */
    private static COSDictionary entry(COSDictionary node, int key, int depth) {
        COSArray nums = node == null || depth > 32 ? null : node.getCOSArray(COSName.NUMS);
        for (int i = 0; nums != null && i + 1 < nums.size(); i += 2) {
            if (nums.getObject(i) instanceof COSInteger n && n.intValue() == key) {
                return resolve(nums.get(i + 1)) instanceof COSDictionary d ? d : null;
            }
        }
        COSArray kids = node == null || depth > 32 ? null : node.getCOSArray(COSName.KIDS);
        for (int i = 0; kids != null && i < kids.size(); i++) {
            COSDictionary found = entry((COSDictionary) kids.getObject(i), key, depth + 1);
            if (found != null) {
                return found;
            }
        }
        return null;
    }

    @Test
    void formFieldsAreTaggedWithTheirWidgets() throws Exception {
        Path plain = dir.resolve("plain.pdf");
        LayoutDocs.write(REPORT, plain, null);
        Path in = dir.resolve("form.pdf");
        Fixtures.addTextField(plain, in);
        Path out = dir.resolve("form-out.pdf");
        JsonNode r = run(in, out);
        assertEquals(1, r.path("formFields").asInt());
        Fixtures.assertSameRendering(in, out);
        Fixtures.assertParentTreeConsistent(out);
        List<Trees.Element> forms = Trees.elements(out).stream().filter(e -> e.type().equals("Form")).toList();
        assertEquals(1, forms.size());
        assertTrue(forms.get(0).objr());
        // The field has no tooltip and no label beside it: its name describes it.
        assertEquals("name", forms.get(0).alt());
        assertTrue(r.path("compliant").asBoolean(), r.toPrettyString());

        // A short text just left of the widget labels it.
        Path labelled = dir.resolve("labelled.pdf");
        Fixtures.addTextField(rawPdf("label.pdf", "BT /F1 10 Tf 250 606 Td (Name:) Tj ET"), labelled);
        run(labelled, dir.resolve("labelled-out.pdf"));
        assertEquals(List.of("Name:"), Trees.elements(dir.resolve("labelled-out.pdf")).stream()
                .filter(e -> e.type().equals("Form")).map(Trees.Element::alt).toList());
    }

    @org.junit.jupiter.params.ParameterizedTest
    @org.junit.jupiter.params.provider.ValueSource(strings = {"ua1", "ua2", "wcag22"})
    void theOutputPassesTheChosenFlavour(String flavour) throws Exception {
        Path in = dir.resolve("in.pdf");
        LayoutDocs.write(REPORT, in, null);
        Path out = dir.resolve("out-" + flavour + ".pdf");
        ObjectNode p = Fixtures.params(in, out);
        p.put("language", "de-DE");
        p.put("flavour", flavour);
        JsonNode r = new VectorAutoTagMethod().handle(p);
        assertTrue(r.path("compliant").asBoolean(), r.toPrettyString());
        assertEquals("de-DE", r.path("language").asText());
        assertEquals(List.of("Disc", "Circle", "Decimal"), Trees.elements(out).stream()
                .filter(e -> e.type().equals("L")).map(Trees.Element::scope).toList(), "ListNumbering of each list");
    }

    @Test
    void runningHeadersFootersAndPageNumbersBecomeArtifacts() throws Exception {
        StringBuilder src = new StringBuilder("# Long document\n\n");
        for (int i = 0; i < 14; i++) {
            src.append("## Part ").append(i + 1).append("\n\n").append(REPORT.lines().skip(2).findFirst().orElseThrow())
                    .append("\n\n");
        }
        Path in = dir.resolve("long.pdf");
        LayoutDocs.write(src.toString(), in, null);
        Path out = dir.resolve("long-out.pdf");
        JsonNode r = run(in, out);
        Fixtures.assertSameRendering(in, out);
        assertTrue(r.path("compliant").asBoolean(), r.toPrettyString());
        String all = String.join("\n", Trees.elements(out).stream().map(Trees.Element::text).toList());
        assertTrue(!all.contains("quality report") && !all.contains("Page 2"), "running header and page numbers are not content");
        assertEquals(15, Trees.elements(out).stream().filter(e -> e.type().matches("H\\d")).count());
    }

    @Test
    void wordsBrokenByAHyphenReadAsOneWord() throws Exception {
        String words = "The internationalisation of documentation and the internationalisation of communication ";
        Path in = dir.resolve("hyphens.pdf");
        LayoutDocs.write("# Hyphens\n\n" + words.repeat(6) + "\n", in, null);
        Path out = dir.resolve("hyphens-out.pdf");
        run(in, out);
        Fixtures.assertSameRendering(in, out);
        List<Trees.Element> els = Trees.elements(out);
        List<Trees.Element> spans = els.stream().filter(e -> e.type().equals("Span")).toList();
        assertTrue(!spans.isEmpty(), "the paragraph breaks words at line ends");
        for (Trees.Element s : spans) {
            assertTrue(s.text().endsWith("-") && !s.actualText().endsWith("-"), s.toString());
            assertEquals(s.text().substring(0, s.text().length() - 1), s.actualText());
        }
        assertEquals(1, els.stream().filter(e -> e.type().equals("P") && e.text().contains("documentation")).count(),
                "one paragraph across all its lines");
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
        run(in, out);
        Fixtures.assertSameRendering(in, out);
        List<String> top = Trees.elements(out).stream().filter(e -> e.depth() == 1).map(e -> e.type() + ":" + e.text())
                .toList();
        assertEquals(List.of("H1:Landscape heading",
                "P:left column line 0 of running text here left column line 1 of running text here "
                        + "left column line 2 of running text here left column line 3 ends.",
                "P:right column line 0 of running text here right column line 1 of running text here "
                        + "right column line 2 of running text here right column line 3 ends."), top);
    }

    /** Pages built from raw content; /F1 is Helvetica, /Im1 a small image. */
    private Path rawPdf(String name, String... pages) throws Exception {
        try (app.ovra.engine.analysis.Fixtures f = new app.ovra.engine.analysis.Fixtures()) {
            for (String content : pages) {
                f.page(content);
            }
            return f.save(dir, name);
        }
    }

    @Test
    void badInputNeverBreaksTheWorker() throws Exception {
        StringBuilder many = new StringBuilder();
        for (int i = 0; i < 3000; i++) {
            many.append("BT /F1 2 Tf 72 ").append(760 - i * 0.23).append(" Td (line ").append(i).append(") Tj ET\n");
        }
        record Bad(String name, String[] pages) {}
        List<Bad> cases = List.of(
                new Bad("empty pages", new String[] {"", " "}),
                new Bad("thousands of lines", new String[] {many.toString()}),
                new Bad("unterminated string and stray operators", new String[] {
                        "BT /F1 12 Tf 72 700 Td (Fine) Tj ET EMC EMC BT /F1 12 Tf 72 680 Td (broken Tj ET"}),
                new Bad("unbalanced marked content and unknown resources", new String[] {
                        "/Span BMC BT /F9 12 Tf 72 700 Td (x) Tj ET q /ImX Do Q ] >> BT /F1 12 Tf 72 600 Td (y) Tj ET"}),
                new Bad("text with an absurd matrix", new String[] {
                        "BT /F1 12 Tf 1e30 0 0 1e30 0 0 Tm (huge) Tj ET BT /F1 12 Tf 0 0 0 0 72 700 Tm (flat) Tj ET"}));
        for (Bad c : cases) {
            Path in = rawPdf(c.name().replace(' ', '-') + ".pdf", c.pages());
            Path out = dir.resolve(c.name().replace(' ', '-') + "-out.pdf");
            JsonNode r = run(in, out);
            assertTrue(r.has("elementsCreated"), c.name());
            Fixtures.assertSameRendering(in, out);
        }
    }

    @Test
    void anExistingTreeIsReplacedWithoutChangingThePages() throws Exception {
        Path in = Fixtures.taggedPdf(dir);
        Path out = dir.resolve("retagged.pdf");
        JsonNode r = run(in, out);
        assertTrue(r.path("replacedExistingTags").asBoolean());
        Fixtures.assertSameRendering(in, out);
        Fixtures.assertParentTreeConsistent(out);
        List<String> texts = Trees.elements(out).stream().map(Trees.Element::text).toList();
        assertTrue(texts.contains("Hello (world)") && texts.contains("Second page"), texts.toString());
    }

    @Test
    void refusesEncryptedAndMissingFilesWithoutWritingAnything() throws Exception {
        Path plain = rawPdf("plain.pdf", "BT /F1 12 Tf 72 700 Td (Secret) Tj ET");
        Path encrypted = dir.resolve("encrypted.pdf");
        try (var d = Fixtures.load(plain)) {
            var policy = new org.apache.pdfbox.pdmodel.encryption.StandardProtectionPolicy("owner", "",
                    new org.apache.pdfbox.pdmodel.encryption.AccessPermission());
            d.protect(policy);
            d.save(encrypted.toFile());
        }
        Path out = dir.resolve("never.pdf");
        var e = org.junit.jupiter.api.Assertions.assertThrows(app.ovra.engine.base.EngineException.class,
                () -> run(encrypted, out));
        assertTrue(e.getMessage().contains("encrypted"), e.getMessage());
        org.junit.jupiter.api.Assertions.assertThrows(app.ovra.engine.base.EngineException.class,
                () -> run(dir.resolve("missing.pdf"), out));
        org.junit.jupiter.api.Assertions.assertThrows(app.ovra.engine.base.EngineException.class, () -> run(plain, plain));
        assertTrue(!java.nio.file.Files.exists(out));
    }

    @Test
    void recognisedTextIsPlacedThroughTheInstalledLayer() throws Exception {
        Path in = rawPdf("scan.pdf", "BT /F1 12 Tf 72 700 Td (Digital page) Tj ET", "q 612 0 0 792 0 0 cm /Im1 Do Q");
        String ocr = """
                [{"lines":[{"box":[0.1,0.1,0.5,0.03],"confidence":0.9,"text":"First recognised line"},
                           {"box":[0.1,0.2,0.5,0.03],"confidence":0.8,"text":"Second line"}],"page":2},
                 {"lines":[{"box":[0.1,0.1,0.5,0.03],"confidence":0.9,"text":"ignored repeat"}],"page":2},
                 {"lines":[],"page":9}]
                """;
        // A stand-in layer: invisible text (render mode 3) in marked content, with MCIDs of its own choosing.
        RecognisedTextLayer layer = (doc, language) -> new RecognisedTextLayer.Session() {
            @Override
            public int[] place(org.apache.pdfbox.pdmodel.PDPage page, List<RecognisedTextLayer.Line> lines)
                    throws java.io.IOException {
                int[] mcids = new int[lines.size()];
                try (var cs = new org.apache.pdfbox.pdmodel.PDPageContentStream(doc, page,
                        org.apache.pdfbox.pdmodel.PDPageContentStream.AppendMode.APPEND, true, true)) {
                    for (int i = 0; i < lines.size(); i++) {
                        mcids[i] = 100 + i;
                        var mc = new org.apache.pdfbox.cos.COSDictionary();
                        mc.setInt(org.apache.pdfbox.cos.COSName.MCID, mcids[i]);
                        cs.beginMarkedContent(org.apache.pdfbox.cos.COSName.P,
                                org.apache.pdfbox.pdmodel.documentinterchange.markedcontent.PDPropertyList.create(mc));
                        cs.beginText();
                        cs.setRenderingMode(org.apache.pdfbox.pdmodel.graphics.state.RenderingMode.NEITHER);
                        cs.setFont(new org.apache.pdfbox.pdmodel.font.PDType1Font(
                                org.apache.pdfbox.pdmodel.font.Standard14Fonts.FontName.HELVETICA), 10);
                        cs.newLineAtOffset(60, 700 - 20 * i);
                        cs.showText(lines.get(i).text());
                        cs.endText();
                        cs.endMarkedContent();
                    }
                }
                return mcids;
            }

            @Override
            public void close() {
            }
        };
        ObjectNode p = Fixtures.params(in, dir.resolve("hybrid.pdf"));
        p.put("language", "en-US");
        p.put("flavour", "ua1");
        p.set("ocrPages", Json.MAPPER.readTree(ocr));
        JsonNode r = new VectorAutoTagMethod(app.ovra.engine.validation.Validation::validate, Optional.of(layer)).handle(p);
        assertEquals(2, r.path("ocrLinesPlaced").asInt());
        assertTrue(r.path("warnings").toString().contains("page 9"), r.toPrettyString());
        Fixtures.assertSameRendering(in, dir.resolve("hybrid.pdf"));
        Fixtures.assertParentTreeConsistent(dir.resolve("hybrid.pdf"));
        List<String> texts = Trees.elements(dir.resolve("hybrid.pdf")).stream()
                .filter(e -> e.type().equals("P")).map(Trees.Element::text).toList();
        assertEquals(List.of("Digital page", "First recognised line", "Second line"), texts);

        // The installed layer (the OCR text layer) places the same lines, invisibly.
        p.put("outputPath", dir.resolve("installed.pdf").toString());
        JsonNode installed = new VectorAutoTagMethod().handle(p);
        assertEquals(2, installed.path("ocrLinesPlaced").asInt(), installed.toPrettyString());
        Fixtures.assertSameRendering(in, dir.resolve("installed.pdf"));
        Fixtures.assertParentTreeConsistent(dir.resolve("installed.pdf"));
        assertEquals(texts, Trees.elements(dir.resolve("installed.pdf")).stream()
                .filter(e -> e.type().equals("P")).map(Trees.Element::text).toList());

        // Without a layer the recognised text describes the scanned image instead.
        p.put("outputPath", dir.resolve("alt.pdf").toString());
        new VectorAutoTagMethod(app.ovra.engine.validation.Validation::validate, Optional.empty()).handle(p);
        Trees.Element fig = Trees.elements(dir.resolve("alt.pdf")).stream().filter(e -> e.type().equals("Figure"))
                .findFirst().orElseThrow();
        assertEquals("First recognised line Second line", fig.alt());
    }

    @Test
    void aTaggedFileTheValidatorCannotReadNeverCountsAsFreeOfFailures() throws Exception {
        Path in = dir.resolve("in.pdf");
        LayoutDocs.write("# Title\n\nOne paragraph of text.\n", in, null);
        record Case(String validation, long rules, long checks, boolean compliant) {}
        for (Case c : List.of(new Case(null, 1, 1, false),
                new Case("{\"parserFailed\":true,\"failedRules\":0,\"failedChecks\":0,\"compliant\":true}", 1, 1, false),
                new Case("{\"parserFailed\":true,\"failedRules\":2,\"failedChecks\":5}", 2, 5, false),
                new Case("{\"failedRules\":0,\"failedChecks\":0,\"compliant\":true}", 0, 0, true),
                new Case("{\"failedRules\":3,\"failedChecks\":7}", 3, 7, false))) {
            // A null record stands for a validator that throws.
            ObjectNode record = c.validation() == null ? null : (ObjectNode) Json.MAPPER.readTree(c.validation());
            VectorAutoTagMethod.Validator validator = (pdf, flavour) -> {
                if (record == null) {
                    throw new app.ovra.engine.base.EngineException("cannot read");
                }
                return record.deepCopy();
            };
            ObjectNode p = Fixtures.params(in, dir.resolve("out.pdf"));
            p.put("flavour", "ua1");
            JsonNode r = new VectorAutoTagMethod(validator, Optional.empty()).handle(p);
            String what = String.valueOf(c.validation());
            assertEquals(c.rules(), r.path("afterFailedRules").asLong(), what);
            assertEquals(c.checks(), r.path("afterFailedChecks").asLong(), what);
            assertEquals(c.compliant(), r.path("compliant").asBoolean(), what);
            assertEquals(c.validation() == null || c.validation().contains("parserFailed"),
                    r.path("warnings").toString().contains("could not be validated"), what);
        }
    }
}
