package app.ovra.engine.ocr;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import app.ovra.engine.analysis.Inspector;
import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.edits.PageContent;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.awt.image.BufferedImage;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import org.apache.pdfbox.Loader;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.encryption.AccessPermission;
import org.apache.pdfbox.pdmodel.encryption.StandardProtectionPolicy;
import org.apache.pdfbox.text.PDFTextStripper;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class OcrTagMethodTest {
    @TempDir
    Path dir;

    private static final List<ScanFixtures.Line> LETTER = List.of(
            new ScanFixtures.Line("Dear Reader,", 0.10, 0.10, 0.35, 0.07),
            new ScanFixtures.Line("the quick brown fox jumps", 0.10, 0.25, 0.75, 0.07),
            new ScanFixtures.Line("over the lazy dog again.", 0.10, 0.34, 0.72, 0.07),
            new ScanFixtures.Line("Signed, the Fox", 0.50, 0.80, 0.40, 0.07));

    private static final List<ScanFixtures.Line> SECOND = List.of(
            new ScanFixtures.Line("Second page heading", 0.10, 0.10, 0.60, 0.08),
            new ScanFixtures.Line("More text on page two", 0.10, 0.40, 0.70, 0.07));

    private ObjectNode params(Path in, Path out, JsonNode pages, boolean rebuildAll) {
        return ScanFixtures.ocrTagParams(in, out, pages, rebuildAll);
    }

    private static JsonNode run(ObjectNode params) throws Exception {
        return new OcrTagMethod().handle(params);
    }

    private static String text(Path pdf) throws Exception {
        try (PDDocument doc = Loader.loadPDF(pdf.toFile())) {
            PDFTextStripper s = new PDFTextStripper();
            s.setLineSeparator("\n");
            s.setPageEnd("\n\f");
            return s.getText(doc);
        }
    }

    private static JsonNode inspect(Path pdf) throws Exception {
        try (PDDocument doc = Loader.loadPDF(pdf.toFile())) {
            return Inspector.inspect(doc, pdf);
        }
    }

    /** The tags and texts of the analysis' screen-reader items, as "Tag:text" (text omitted when empty). */
    private static List<String> items(JsonNode inspection) {
        List<String> out = new ArrayList<>();
        for (JsonNode i : inspection.path("screenReaderItems")) {
            String t = i.path("text").asText();
            out.add(i.path("tag").asText() + (t.isEmpty() ? "" : ":" + t));
        }
        return out;
    }

    @Test
    void imageOnlyPagesBecomeSearchableTaggedAndRenderTheSame() throws Exception {
        List<ScanFixtures.Page> pages = List.of(new ScanFixtures.Page(LETTER), new ScanFixtures.Page(SECOND));
        Path in = ScanFixtures.write(dir, "scan.pdf", pages);
        Path out = dir.resolve("out.pdf");
        JsonNode before = inspect(in);
        assertEquals(List.of(1, 2), ints(before.path("scannedPages")));

        JsonNode r = run(params(in, out, ScanFixtures.request(pages), true));

        assertEquals(2, r.path("pagesTagged").asInt());
        assertEquals(6, r.path("linesTagged").asInt());
        assertTrue(r.path("fontUsed").asText().startsWith("DejaVu") || r.path("fontUsed").asText().startsWith("Liberation"),
                r.toString());
        assertTrue(r.path("afterFailedChecks").isIntegralNumber() && r.path("afterFailedRules").isIntegralNumber());
        assertTrue(r.path("compliant").isBoolean());
        assertEquals(0, ScanFixtures.changedPixels(ScanFixtures.render(in), ScanFixtures.render(out)));
        assertEquals("Dear Reader,\nthe quick brown fox jumps\nover the lazy dog again.\nSigned, the Fox\n\f"
                + "Second page heading\nMore text on page two\n\f", text(out));

        // The fonts go in as subsets with a ToUnicode map: small, and every glyph maps to text.
        assertTrue(Files.size(out) < Files.size(in) + 60_000, Files.size(in) + " -> " + Files.size(out));
        for (JsonNode issue : app.ovra.engine.validation.Validation.validate(out, "ua1").path("issues")) {
            assertFalse(issue.path("clause").asText().startsWith("7.21"), issue.toString());
        }
        try (PDDocument doc = Loader.loadPDF(out.toFile())) {
            for (org.apache.pdfbox.cos.COSName n : doc.getPage(0).getResources().getFontNames()) {
                org.apache.pdfbox.pdmodel.font.PDFont font = doc.getPage(0).getResources().getFont(n);
                assertTrue(font.getName().matches("[A-Z]{6}\\+.*"), font.getName());
                assertTrue(font.getCOSObject().containsKey(org.apache.pdfbox.cos.COSName.TO_UNICODE));
            }
        }

        JsonNode after = inspect(out);
        assertTrue(after.path("hasStructTree").asBoolean());
        assertTrue(after.path("marked").asBoolean());
        assertEquals("en-US", after.path("language").asText());
        // Without a title of its own, and with no line at the top that stands out as one (a letter's salutation is
        // no title), the document takes its file name.
        assertEquals("scan", after.path("title").asText());
        assertFalse(r.path("warnings").toString().contains("taken from the recognised text"), r.toString());
        assertEquals(List.of(), ints(after.path("scannedPages")), "pages now carry text");
        assertEquals(0, after.path("untaggedTotalCount").asInt(), "the scan images are artifacts");
        // Lines close together with the same height share a paragraph; the rest stand alone, but for a line that
        // ends a page mid-sentence, which reads on into the next page's first paragraph (as vector text would).
        assertEquals(List.of("Document", "P:Dear Reader,", "P:the quick brown fox jumps over the lazy dog again.",
                "P:Signed, the Fox Second page heading", "P:More text on page two"), items(after));
        try (PDDocument doc = Loader.loadPDF(out.toFile())) {
            List<String> spans = new ArrayList<>();
            collectSpanLangs(doc.getDocumentCatalog().getStructureTreeRoot().getCOSObject(), spans, 0);
            assertEquals(6, spans.size(), "one Span per line");
        }
    }

    static Stream<Arguments> placements() {
        List<Arguments> out = new ArrayList<>();
        for (int rotate : new int[] {0, 90, 180, 270}) {
            for (boolean cropped : new boolean[] {false, true}) {
                out.add(Arguments.of(rotate, cropped));
            }
        }
        return out.stream();
    }

    /**
     * The text layer lands where the recognised box is on the displayed page: made visible, its
     * ink lies inside the box (and fills most of its width), on rotated and cropped pages alike.
     */
    @ParameterizedTest(name = "rotate {0}, cropped {1}")
    @MethodSource("placements")
    void textIsPlacedInTheRecognisedBoxThroughRotateAndCropBox(int rotate, boolean cropped) throws Exception {
        ScanFixtures.Line line = new ScanFixtures.Line("Placed HERE", 0.15, 0.20, 0.40, 0.10);
        List<ScanFixtures.Page> pages = List.of(new ScanFixtures.Page(300, 200, rotate, cropped, List.of(line)));
        Path in = ScanFixtures.write(dir, "r.pdf", pages);
        Path out = dir.resolve("r-out.pdf");
        run(params(in, out, ScanFixtures.request(pages), false));
        List<BufferedImage> original = ScanFixtures.render(in);
        assertEquals(0, ScanFixtures.changedPixels(original, ScanFixtures.render(out)));
        assertEquals("Placed HERE\n\f", text(out));

        Path visible = dir.resolve("r-visible.pdf");
        try (PDDocument doc = Loader.loadPDF(out.toFile())) {
            PDPage page = doc.getPage(0);
            String content = new String(PageContent.read(page), StandardCharsets.ISO_8859_1);
            assertTrue(content.contains("3 Tr"));
            PageContent.write(doc, page, content.replace("3 Tr", "0 Tr").getBytes(StandardCharsets.ISO_8859_1));
            doc.save(visible.toFile());
        }
        BufferedImage a = original.get(0);
        BufferedImage b = ScanFixtures.render(visible).get(0);
        assertEquals(a.getWidth(), b.getWidth());
        int x0 = Integer.MAX_VALUE;
        int y0 = Integer.MAX_VALUE;
        int x1 = -1;
        int y1 = -1;
        for (int y = 0; y < a.getHeight(); y++) {
            for (int x = 0; x < a.getWidth(); x++) {
                if (a.getRGB(x, y) != b.getRGB(x, y)) {
                    x0 = Math.min(x0, x);
                    y0 = Math.min(y0, y);
                    x1 = Math.max(x1, x);
                    y1 = Math.max(y1, y);
                }
            }
        }
        assertTrue(x1 >= 0, "the visible text layer shows");
        double w = a.getWidth();
        double h = a.getHeight();
        double tol = 0.02;
        String where = "ink at [" + x0 / w + ", " + y0 / h + " – " + x1 / w + ", " + y1 / h + "]";
        assertTrue(x0 / w >= line.x() - tol && x1 / w <= line.x() + line.w() + tol, where);
        assertTrue(y0 / h >= line.y() - tol && y1 / h <= line.y() + line.h() + tol, where);
        assertTrue((x1 - x0) / w >= 0.8 * line.w(), "the text is stretched over the box: " + where);
        assertTrue((y1 - y0) / h >= 0.4 * line.h(), "the text is as tall as the line: " + where);
    }

    @Test
    void mixedCjkAndLatinUseAFontForEachScriptAndMarkTheLanguage() throws Exception {
        assumeTrue(TextLayerFonts.FALLBACKS.stream().anyMatch(Files::isRegularFile), "no CJK font installed");
        List<ScanFixtures.Line> lines = List.of(
                new ScanFixtures.Line("Invoice 请求书 No. 42", 0.10, 0.10, 0.70, 0.08),
                new ScanFixtures.Line("東京都の住所です", 0.10, 0.30, 0.60, 0.08),
                new ScanFixtures.Line("中文和英文混排 OK", 0.10, 0.50, 0.60, 0.08));
        List<ScanFixtures.Page> pages = List.of(new ScanFixtures.Page(lines));
        Path in = ScanFixtures.write(dir, "cjk.pdf", pages);
        Path out = dir.resolve("cjk-out.pdf");
        JsonNode r = run(params(in, out, ScanFixtures.request(pages), true));
        assertTrue(r.path("fontUsed").asText().contains("+"), r.toString());
        assertTrue(r.path("warnings").isEmpty() || !r.path("warnings").toString().contains("no installed font"),
                r.toString());
        assertEquals("Invoice 请求书 No. 42\n東京都の住所です\n中文和英文混排 OK\n\f", text(out));
        assertEquals(0, ScanFixtures.changedPixels(ScanFixtures.render(in), ScanFixtures.render(out)));
        try (PDDocument doc = Loader.loadPDF(out.toFile())) {
            List<String> langs = new ArrayList<>();
            collectSpanLangs(doc.getDocumentCatalog().getStructureTreeRoot().getCOSObject(), langs, 0);
            // The mostly-Latin line takes the document's language; the others say theirs.
            assertEquals(List.of("", "ja-JP", "zh-CN"), langs);
        }
    }

    private static void collectSpanLangs(org.apache.pdfbox.cos.COSDictionary node, List<String> out, int depth) {
        for (org.apache.pdfbox.cos.COSBase k : OcrStructure.kids(node)) {
            org.apache.pdfbox.cos.COSBase b = k instanceof org.apache.pdfbox.cos.COSObject o ? o.getObject() : k;
            if (b instanceof org.apache.pdfbox.cos.COSDictionary d && depth < 8) {
                if ("Span".equals(d.getNameAsString(org.apache.pdfbox.cos.COSName.S))) {
                    String lang = d.getString(org.apache.pdfbox.cos.COSName.LANG);
                    out.add(lang == null ? "" : lang);
                } else {
                    collectSpanLangs(d, out, depth + 1);
                }
            }
        }
    }

    @Test
    void repeatedPagesAreTakenOnceAndBlankPagesAreAccepted() throws Exception {
        List<ScanFixtures.Page> pages = List.of(new ScanFixtures.Page(SECOND), new ScanFixtures.Page(List.of()));
        Path in = ScanFixtures.write(dir, "rep.pdf", pages);
        ArrayNode req = Json.array();
        req.add(ScanFixtures.pageJson(1, SECOND));
        req.add(ScanFixtures.pageJson(2, List.of()));
        req.add(ScanFixtures.pageJson(1, List.of(new ScanFixtures.Line("other", 0.1, 0.1, 0.2, 0.1))));
        req.add(ScanFixtures.pageJson(1, SECOND));
        Path out = dir.resolve("rep-out.pdf");
        JsonNode r = run(params(in, out, req, false));
        assertEquals(1, r.path("pagesTagged").asInt());
        assertEquals(2, r.path("linesTagged").asInt());
        assertEquals("Second page heading\nMore text on page two\n\f\n\f", text(out));
        assertEquals(0, ScanFixtures.changedPixels(ScanFixtures.render(in), ScanFixtures.render(out)));

        // Only blank pages: still a complete output, with a warning instead of an error.
        Path blankOut = dir.resolve("blank-out.pdf");
        ArrayNode blank = Json.array();
        blank.add(ScanFixtures.pageJson(2, List.of()));
        JsonNode b = run(params(in, blankOut, blank, false));
        assertEquals(0, b.path("pagesTagged").asInt());
        assertTrue(b.path("warnings").toString().contains("No recognised text"), b.toString());
        assertTrue(Files.size(blankOut) > 0);
        assertEquals(0, ScanFixtures.changedPixels(ScanFixtures.render(in), ScanFixtures.render(blankOut)));
    }

    @Test
    void aPageWithThousandsOfLinesIsPlacedInOrder() throws Exception {
        List<ScanFixtures.Line> many = new ArrayList<>();
        int n = 3000;
        for (int i = 0; i < n; i++) {
            many.add(new ScanFixtures.Line("line " + i, 0.02 + (i % 3) * 0.33, (i / 3) * 0.001, 0.12, 0.0008));
        }
        // A very tall page (a long receipt, a listing) with 1000 rows of three 7-point lines.
        List<ScanFixtures.Page> pages = List.of(new ScanFixtures.Page(600, 9000, 0, false, List.of()));
        Path in = ScanFixtures.write(dir, "many.pdf", pages);
        ArrayNode req = Json.array();
        req.add(ScanFixtures.pageJson(1, many));
        Path out = dir.resolve("many-out.pdf");
        JsonNode r = run(params(in, out, req, false));
        assertEquals(n, r.path("linesTagged").asInt());
        StringBuilder want = new StringBuilder();
        for (int i = 0; i < n; i++) {
            want.append("line").append(i);
        }
        assertEquals(want.toString(), text(out).replaceAll("\\s", ""));
        assertEquals(0, ScanFixtures.changedPixels(ScanFixtures.render(in), ScanFixtures.render(out)));
    }

    @Test
    void anExistingTreeIsKeptAndTheNewTextJoinsItAtItsPage() throws Exception {
        Path tagged = taggedWithScannedSecondPage();
        Path out = dir.resolve("merge-out.pdf");
        ArrayNode req = Json.array();
        req.add(ScanFixtures.pageJson(2, SECOND));
        JsonNode r = run(params(tagged, out, req, false));
        assertFalse(r.path("structureRebuilt").asBoolean());
        assertEquals(List.of("Document", "P:Vector text on page one", "P:Second page heading", "P:More text on page two",
                "P:Closing note on page three"), items(inspect(out)));
        assertEquals(0, ScanFixtures.changedPixels(ScanFixtures.render(tagged), ScanFixtures.render(out)));
        assertEquals(0, inspect(out).path("untaggedTotalCount").asInt());

        // A page that already carries text gets no second copy; it is named in the reply.
        Path again = dir.resolve("again-out.pdf");
        ArrayNode both = Json.array();
        both.add(ScanFixtures.pageJson(1, List.of(new ScanFixtures.Line("Vector text on page one", 0.1, 0.1, 0.5, 0.05))));
        both.add(ScanFixtures.pageJson(2, SECOND));
        JsonNode ra = run(params(tagged, again, both, false));
        assertEquals(1, ra.path("pagesTagged").asInt());
        assertTrue(ra.path("warnings").toString().contains("Page 1 already carries text;"), ra.toString());
        assertEquals(text(out), text(again));
        // Nor does recognising the output again add a second layer.
        Path twice = dir.resolve("twice-out.pdf");
        JsonNode rt = run(params(out, twice, both, false));
        assertEquals(0, rt.path("pagesTagged").asInt());
        assertTrue(rt.path("warnings").toString().contains("Pages 1 and 2 already carry text;"), rt.toString());
        assertEquals(text(out), text(twice));

        // Rebuilding replaces the tree: the old elements go. The pages given have their old content
        // made artifacts; the others keep their text as it was (untagged, not hidden as artifacts).
        Path rebuilt = dir.resolve("rebuild-out.pdf");
        JsonNode rr = run(params(tagged, rebuilt, req, true));
        assertTrue(rr.path("structureRebuilt").asBoolean());
        JsonNode ins = inspect(rebuilt);
        assertEquals(List.of("Document", "P:Second page heading", "P:More text on page two"), items(ins));
        try (PDDocument doc = Loader.loadPDF(rebuilt.toFile())) {
            for (int i : new int[] {0, 2}) {
                String content = new String(PageContent.read(doc.getPage(i)), StandardCharsets.ISO_8859_1);
                assertTrue(content.startsWith("/P <</MCID 0>> BDC") && !content.contains("Artifact"), content);
            }
            assertTrue(new String(PageContent.read(doc.getPage(1)), StandardCharsets.ISO_8859_1).contains("/Artifact"));
        }
        assertEquals(0, ScanFixtures.changedPixels(ScanFixtures.render(tagged), ScanFixtures.render(rebuilt)));
    }

    /** Three pages, tagged: page 1 and 3 carry vector text in P elements, page 2 is a scan no element covers. */
    private Path taggedWithScannedSecondPage() throws Exception {
        try (app.ovra.engine.analysis.Fixtures f = new app.ovra.engine.analysis.Fixtures()) {
            PDPage p1 = f.page("/P <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td (Vector text on page one) Tj ET EMC");
            ScanFixtures.addPage(f.doc, new ScanFixtures.Page(SECOND));
            PDPage p3 = f.page("/P <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td (Closing note on page three) Tj ET EMC");
            org.apache.pdfbox.cos.COSDictionary root = f.root();
            org.apache.pdfbox.cos.COSDictionary document = f.elem("Document", root, null);
            org.apache.pdfbox.cos.COSDictionary a = f.elem("P", document, p1, 0);
            org.apache.pdfbox.cos.COSDictionary c = f.elem("P", document, p3, 0);
            org.apache.pdfbox.cos.COSDictionary parentTree = new org.apache.pdfbox.cos.COSDictionary();
            parentTree.setItem(org.apache.pdfbox.cos.COSName.NUMS, app.ovra.engine.analysis.Fixtures.arr(
                    org.apache.pdfbox.cos.COSInteger.get(0), app.ovra.engine.analysis.Fixtures.arr(a),
                    org.apache.pdfbox.cos.COSInteger.get(1), app.ovra.engine.analysis.Fixtures.arr(c)));
            root.setItem(org.apache.pdfbox.cos.COSName.PARENT_TREE, parentTree);
            root.setInt(org.apache.pdfbox.cos.COSName.PARENT_TREE_NEXT_KEY, 2);
            p1.getCOSObject().setInt(org.apache.pdfbox.cos.COSName.STRUCT_PARENTS, 0);
            p3.getCOSObject().setInt(org.apache.pdfbox.cos.COSName.STRUCT_PARENTS, 1);
            f.doc.getDocumentCatalog().setLanguage("en-US");
            return f.save(dir, "tagged.pdf");
        }
    }

    /**
     * On a skewed scan each line's box also holds its slope, so the boxes of neighbouring lines
     * overlap; the text must still read back as separate lines with their spaces.
     */
    @Test
    void overlappingBoxesOfASkewedScanStillReadAsSeparateLines() throws Exception {
        List<ScanFixtures.Line> skewed = List.of(
                new ScanFixtures.Line("about the first line", 0.10, 0.100, 0.80, 0.090),
                new ScanFixtures.Line("life on the second", 0.10, 0.150, 0.80, 0.090),
                new ScanFixtures.Line("and a third one here", 0.10, 0.200, 0.80, 0.090));
        List<ScanFixtures.Page> pages = List.of(new ScanFixtures.Page(skewed));
        Path in = ScanFixtures.write(dir, "skew.pdf", pages);
        Path out = dir.resolve("skew-out.pdf");
        run(params(in, out, ScanFixtures.request(pages), false));
        assertEquals("about the first line\nlife on the second\nand a third one here\n\f", text(out));
    }

    @Test
    void anEncryptedFileIsRefused() throws Exception {
        List<ScanFixtures.Page> pages = List.of(new ScanFixtures.Page(SECOND));
        Path in = ScanFixtures.write(dir, "plain.pdf", pages);
        Path enc = dir.resolve("enc.pdf");
        try (PDDocument doc = Loader.loadPDF(in.toFile())) {
            StandardProtectionPolicy policy = new StandardProtectionPolicy("owner", "", new AccessPermission());
            policy.setEncryptionKeyLength(128);
            doc.protect(policy);
            doc.save(enc.toFile());
        }
        Path out = dir.resolve("enc-out.pdf");
        EngineException e = assertThrows(EngineException.class,
                () -> run(params(enc, out, ScanFixtures.request(pages), false)));
        assertTrue(e.getMessage().contains("encrypted"), e.getMessage());
        assertFalse(Files.exists(out));
    }

    static Stream<Arguments> badParams() {
        return Stream.of(
                Arguments.of("pages", null, "\"pages\""),
                Arguments.of("pages", "{\"page\":1}", "\"pages\""),
                Arguments.of("pages", "[3]", "pages[0]"),
                Arguments.of("pages", "[{\"page\":0,\"lines\":[]}]", "page 0 does not exist"),
                Arguments.of("pages", "[{\"page\":2,\"lines\":[]}]", "page 2 does not exist (the document has 1 page)"),
                Arguments.of("pages", "[{\"page\":\"1\",\"lines\":[]}]", "pages[0].page"),
                Arguments.of("pages", "[{\"page\":1.5,\"lines\":[]}]", "pages[0].page"),
                Arguments.of("pages", "[{\"page\":1}]", "pages[0].lines"),
                Arguments.of("pages", "[{\"page\":1,\"lines\":[{\"text\":\"a\",\"box\":[0,0,1],\"confidence\":1}]}]",
                        "pages[0].lines[0].box"),
                Arguments.of("pages", "[{\"page\":1,\"lines\":[{\"text\":\"a\",\"box\":[0,0,\"1\",1]}]}]",
                        "pages[0].lines[0].box"),
                Arguments.of("pages", "[{\"page\":1,\"lines\":[{\"text\":7,\"box\":[0,0,1,1]}]}]",
                        "pages[0].lines[0].text"),
                Arguments.of("pages", "[{\"page\":1,\"lines\":[\"text\"]}]", "pages[0].lines[0]"),
                Arguments.of("pages", "[{\"page\":1,\"lines\":[{\"text\":\"a\",\"box\":[0,0,1,1],\"confidence\":\"x\"}]}]",
                        "confidence"),
                Arguments.of("rebuildAll", "\"yes\"", "\"rebuildAll\""),
                Arguments.of("language", "5", "\"language\""),
                Arguments.of("flavour", "\"pdfa\"", "flavour \"pdfa\""),
                Arguments.of("inputPath", null, "\"inputPath\""),
                Arguments.of("outputPath", "\"\"", "\"outputPath\""));
    }

    @ParameterizedTest(name = "{0} = {1}")
    @MethodSource("badParams")
    void malformedParamsFailWithAMessageNamingTheFault(String key, String json, String expected) throws Exception {
        List<ScanFixtures.Page> pages = List.of(new ScanFixtures.Page(SECOND));
        Path in = ScanFixtures.write(dir, "one.pdf", pages);
        Path out = dir.resolve("bad-out.pdf");
        ObjectNode p = params(in, out, ScanFixtures.request(pages), false);
        if (json == null) {
            p.remove(key);
        } else {
            p.set(key, Json.MAPPER.readTree(json));
        }
        EngineException e = assertThrows(EngineException.class, () -> run(p));
        assertTrue(e.getMessage().contains(expected), e.getMessage());
        assertFalse(Files.exists(out), "no output on failure");
    }

    @Test
    void linesWithNothingToPlaceAreDroppedNotFatal() throws Exception {
        List<ScanFixtures.Page> pages = List.of(new ScanFixtures.Page(SECOND));
        Path in = ScanFixtures.write(dir, "drop.pdf", pages);
        JsonNode req = Json.MAPPER.readTree("[{\"page\":1,\"lines\":["
                + "{\"text\":\"kept\",\"box\":[0.1,0.1,0.3,0.1],\"confidence\":null},"
                + "[\"array form\",[0.1,0.3,0.3,0.1],0.5],"
                + "{\"text\":\"not finite\",\"box\":[null,0.1,0.3,0.1],\"confidence\":0.5},"
                + "{\"text\":\"   \",\"box\":[0.1,0.5,0.3,0.1],\"confidence\":0.5},"
                + "{\"text\":\"off the page\",\"box\":[1.2,0.5,0.3,0.1],\"confidence\":0.5},"
                + "{\"text\":\"clipped\",\"box\":[0.8,0.7,0.5,0.1],\"confidence\":2}]}]");
        Path out = dir.resolve("drop-out.pdf");
        JsonNode r = run(params(in, out, req, false));
        assertEquals(3, r.path("linesTagged").asInt());
        assertTrue(r.path("warnings").toString().contains("3 recognised line(s)"), r.toString());
        assertEquals("kept\narray form\nclipped\n\f", text(out));
    }

    private static List<Integer> ints(JsonNode arr) {
        List<Integer> out = new ArrayList<>();
        arr.forEach(n -> out.add(n.asInt()));
        return out;
    }

    /** Recognised lines of one page as (text, x, y, width, height). */
    private static RecognisedPages.Parsed page(Object[]... lines) {
        List<RecognisedLine> out = new ArrayList<>();
        for (Object[] l : lines) {
            out.add(new RecognisedLine((String) l[0], (double) l[1], (double) l[2], (double) l[3], (double) l[4], 0.9));
        }
        return new RecognisedPages.Parsed(new java.util.TreeMap<>(java.util.Map.of(1, out)), 0, 0);
    }

    /** Body text 0.02 high on a scan whose skew adds 0.05 of a line's width to its box, under a larger heading. */
    private static RecognisedPages.Parsed skewedPage() {
        List<Object[]> lines = new ArrayList<>();
        lines.add(new Object[] {"Quarterly Report", 0.35, 0.05, 0.3, 0.035 + 0.05 * 0.3});
        double[] widths = {0.8, 0.8, 0.75, 0.5, 0.8, 0.8, 0.3, 0.8, 0.6, 0.8, 0.8, 0.45};
        for (int i = 0; i < widths.length; i++) {
            lines.add(new Object[] {"body text line number " + i + " of the report", 0.1, 0.1 + 0.04 * i, widths[i],
                    0.02 + 0.05 * widths[i]});
        }
        return page(lines.toArray(new Object[0][]));
    }

    static Stream<Arguments> titlePages() {
        Object[] body1 = {"Lorem ipsum dolor sit amet, consectetur adipiscing", 0.1, 0.30, 0.8, 0.020};
        Object[] body2 = {"elit sed do eiusmod tempor incididunt ut labore et", 0.1, 0.33, 0.8, 0.020};
        Object[] body3 = {"dolore magna aliqua. Ut enim ad minim veniam, quis", 0.1, 0.36, 0.8, 0.020};
        return Stream.of(
                // A large heading above body text.
                Arguments.of("heading", page(new Object[] {"Quarterly Report", 0.3, 0.05, 0.4, 0.040}, body1, body2, body3),
                        "Quarterly Report"),
                // A skewed scan: each line's box grows with its width, so every long body line's box is taller than
                // the heading's; the heading still stands out from lines of its width.
                Arguments.of("skewed", skewedPage(), "Quarterly Report"),
                // Nothing stands out: no title from the text.
                Arguments.of("plain", page(body1, body2, body3), null),
                // The line that stands out is a fragment.
                Arguments.of("fragment", page(new Object[] {"libapt-inst libraries which higher-level", 0.1, 0.05, 0.5, 0.04},
                        body1, body2, body3), null));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("titlePages")
    void aTitleIsTakenOnlyFromALineThatStandsOutAndIsWhole(String name, RecognisedPages.Parsed parsed, String expected)
            throws Exception {
        try (PDDocument doc = new PDDocument()) {
            doc.addPage(new PDPage());
            assertEquals(expected, OcrTagMethod.titleFromText(doc, parsed));
            assertEquals(expected, doc.getDocumentInformation().getTitle());
        }
    }

    @Test
    void taggedForPdfUa2TheElementsAreInThePdf2Namespace() throws Exception {
        List<ScanFixtures.Page> pages = List.of(new ScanFixtures.Page(LETTER));
        Path in = ScanFixtures.write(dir, "scan-ua2.pdf", pages);
        Path out = dir.resolve("out-ua2.pdf");
        ObjectNode p = params(in, out, ScanFixtures.request(pages), true);
        p.put("flavour", "ua2");
        run(p);
        List<String> structure = new ArrayList<>();
        for (JsonNode issue : app.ovra.engine.validation.Validation.validate(out, "ua2").path("issues")) {
            if (issue.path("clause").asText().startsWith("8.2")) {
                structure.add(issue.path("id").asText());
            }
        }
        assertEquals(List.of(), structure, "the structure rules of PDF/UA-2");
    }
}
