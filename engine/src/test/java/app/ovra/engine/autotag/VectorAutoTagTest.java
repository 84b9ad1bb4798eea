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
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Tagging whole documents: the method's reply and options, the compliance and rendering of its output, bad and
 * refused input, an existing tree, recognised text of scanned pages. The page-reading and annotation cases are in
 * {@link VectorAutoTagReadingTest} and {@link VectorAutoTagAnnotationsTest}.
 */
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
            Path in = RawPages.pdf(dir, c.name().replace(' ', '-') + ".pdf", c.pages());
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
        Path plain = RawPages.pdf(dir, "plain.pdf", "BT /F1 12 Tf 72 700 Td (Secret) Tj ET");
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
        Path in = RawPages.pdf(dir, "scan.pdf", "BT /F1 12 Tf 72 700 Td (Digital page) Tj ET", "q 612 0 0 792 0 0 cm /Im1 Do Q");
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
