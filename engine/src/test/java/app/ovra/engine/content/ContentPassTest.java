package app.ovra.engine.content;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.analysis.Fixtures;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import java.util.stream.Stream;
import org.apache.pdfbox.contentstream.operator.Operator;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.apache.pdfbox.pdmodel.graphics.form.PDFormXObject;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

public class ContentPassTest {

    /** Content, then the expected runs as "first..last" operator ranges. */
    static Stream<Arguments> runCases() {
        return Stream.of(
                Arguments.of("header before tagged body",
                        "BT /F1 10 Tf 72 760 Td (Header) Tj ET /P <</MCID 0>> BDC BT (Body) Tj ET EMC", List.of("0..4")),
                Arguments.of("untagged text after a tagged span inside one text object",
                        "BT /P <</MCID 0>> BDC (a) Tj EMC (b) Tj ET", List.of("4..4")),
                Arguments.of("state operators around a path are left outside",
                        "q 1 0 0 1 0 0 cm 10 10 5 5 re f Q", List.of("2..3")),
                Arguments.of("a path starts at its first construction operator",
                        "10 10 m 20 20 l S", List.of("0..2")),
                Arguments.of("an unpainted clip path is not content",
                        "0 0 m 10 10 l W n 5 5 5 5 re f", List.of("4..5")),
                Arguments.of("unbalanced EMC is ignored but ends the run",
                        "EMC 10 10 5 5 re f EMC 1 1 1 1 re f", List.of("1..2", "4..5")),
                Arguments.of("BDC without operands opens untagged content",
                        "BDC 10 10 5 5 re f EMC", List.of("1..2")),
                Arguments.of("unclosed artifact covers the rest of the page",
                        "/Artifact BMC 10 10 5 5 re f", List.of()),
                Arguments.of("unclosed tagged content covers the rest of the page",
                        "/P <</MCID 3>> BDC 10 10 5 5 re f", List.of()),
                Arguments.of("optional content does not tag",
                        "/OC <</Type /OCMD>> BDC 10 10 5 5 re f EMC", List.of("1..2")),
                Arguments.of("nested artifact inside untagged marked content",
                        "/Span BMC /Artifact BMC 0 0 1 1 re f EMC 2 2 1 1 re f EMC", List.of("5..6")),
                Arguments.of("an image is one operator", "q 10 0 0 10 0 0 cm /Im1 Do Q", List.of("2..2")),
                Arguments.of("text state operators before BT stay outside",
                        "/F1 12 Tf BT (x) Tj ET", List.of("1..3")),
                Arguments.of("a text object cut by tagged content splits the run at its BT",
                        "BT (a) Tj ET BT (b) Tj /P <</MCID 0>> BDC (c) Tj EMC ET", List.of("0..2", "4..4")),
                Arguments.of("an open text object at the start of a run keeps its BT outside",
                        "BT (a) Tj /P <</MCID 0>> BDC (c) Tj EMC ET", List.of("1..1")),
                Arguments.of("a path before a cut text object stays one run",
                        "q 0 0 5 5 re f BT (a) Tj /P <</MCID 0>> BDC (c) Tj EMC ET Q", List.of("1..2", "4..4")),
                Arguments.of("text objects closed inside the run stay whole",
                        "BT (a) Tj ET BT (b) Tj ET /Artifact BMC EMC", List.of("0..5")),
                Arguments.of("operators PDFBox runs through others count once",
                        "BT /F1 12 Tf 0 -14 TD (a) Tj T* (b) ' 1 2 (c) \" ET", List.of("0..7")),
                Arguments.of("nothing painted, no run", "q 1 0 0 1 5 5 cm Q BT ET", List.of()));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("runCases")
    void untaggedRuns(String name, String content, List<String> expected) throws Exception {
        try (Fixtures f = new Fixtures()) {
            PDPage page = f.page(content);
            PageScan scan = ContentPass.scan(page, 1);
            List<String> got = new ArrayList<>();
            for (UntaggedRun r : scan.untaggedRuns()) {
                got.add(r.firstOperator() + ".." + r.lastOperator());
            }
            assertEquals(expected, got);
            assertRunsAreWrappable(page, scan);
        }
    }

    /** The token ranges line up with the token list and never hold a marked-content operator. */
    public static void assertRunsAreWrappable(PDPage page, PageScan scan) throws Exception {
        List<Object> tokens = ContentTokens.parse(page);
        int[] ops = ContentTokens.operatorTokenIndices(tokens);
        assertEquals(ops.length, scan.operatorCount());
        for (UntaggedRun r : scan.untaggedRuns()) {
            assertEquals(ops[r.lastOperator()], r.lastToken());
            int firstOpToken = ops[r.firstOperator()];
            int prevOpToken = r.firstOperator() == 0 ? -1 : ops[r.firstOperator() - 1];
            assertEquals(prevOpToken + 1, r.firstToken());
            assertTrue(r.firstToken() <= firstOpToken);
            for (int i = r.firstToken(); i <= r.lastToken(); i++) {
                if (tokens.get(i) instanceof Operator o) {
                    assertFalse(Set.of("BMC", "BDC", "EMC").contains(o.getName()), "run holds " + o.getName());
                }
            }
        }
    }

    @Test
    void namedPropertiesAndFormsAreResolved() throws Exception {
        try (Fixtures f = new Fixtures()) {
            PDPage page = f.page("/P /MC0 BDC 10 10 5 5 re f EMC q /Fx1 Do Q q /Fx2 Do Q");
            COSDictionary props = new COSDictionary();
            props.setInt(COSName.MCID, 0);
            COSDictionary propRes = new COSDictionary();
            propRes.setItem(COSName.getPDFName("MC0"), props);
            page.getResources().getCOSObject().setItem(COSName.PROPERTIES, propRes);
            PDFormXObject artifactForm = form(f, "/Artifact BMC 0 0 10 10 re f EMC");
            PDFormXObject plainForm = form(f, "BT /F1 12 Tf (inside) Tj ET");
            page.getResources().put(COSName.getPDFName("Fx1"), artifactForm);
            page.getResources().put(COSName.getPDFName("Fx2"), plainForm);
            List<PaintEvent> events = new ArrayList<>();
            PageScan scan = ContentPass.scan(page, 1, events::add);
            assertEquals(1, scan.untaggedRuns().size());
            UntaggedRun r = scan.untaggedRuns().get(0);
            assertEquals(8, r.firstOperator());
            assertEquals(PaintKind.TEXT, r.kind());
            assertEquals("inside", r.text());
            assertEquals(3, events.size());
            assertEquals(0, events.get(0).context().mcid());
            assertTrue(events.get(1).context().untagged());
            assertEquals(PaintKind.FORM, events.get(2).kind());
            assertEquals(1, scan.mcids().get(0).paints());
            assertRunsAreWrappable(page, scan);
        }
    }

    private static PDFormXObject form(Fixtures f, String content) throws Exception {
        PDFormXObject form = new PDFormXObject(f.doc);
        form.setBBox(new PDRectangle(0, 0, 100, 100));
        form.setResources(f.doc.getPage(0).getResources());
        try (var out = form.getContentStream().createOutputStream()) {
            out.write(content.getBytes(StandardCharsets.ISO_8859_1));
        }
        return form;
    }

    @Test
    void mcidTextAndBoxesAndScannedTest() throws Exception {
        try (Fixtures f = new Fixtures()) {
            PDPage page = f.page("BT /F1 10 Tf 100 100 Td /Span <</MCID 4>> BDC (Hello) Tj [(Wor) -50 (ld)] TJ EMC ET");
            PageScan scan = ContentPass.scan(page, 7);
            assertEquals(7, scan.pageNumber());
            McidContent c = scan.mcids().get(4);
            assertEquals("Hello World", c.text());
            assertEquals(100, c.box().x0(), 0.01);
            assertTrue(c.box().x1() > 140 && c.box().x1() < 200, "width from glyph widths: " + c.box());
            assertEquals(10, scan.glyphCount());
            assertFalse(scan.isScanned());
            assertTrue(scan.complete());
            assertTrue(scan.untaggedRuns().isEmpty());
        }
    }

    /**
     * Damaged content: the operators counted, whether the pass read to the end, the recoveries it made (in the
     * order of {@link ContentPass.Problem}: unbalanced EMC, bad marked-content operands, bad operands, unclosed
     * marked content, unreadable content) and the untagged runs it still found.
     */
    static Stream<Arguments> damagedCases() {
        return Stream.of(
                Arguments.of("unbalanced EMCs", "EMC EMC 1 1 1 1 re f", 4, true, List.of(2, 0, 0, 0, 0),
                        List.of("2..3")),
                Arguments.of("marked content without a tag", "BDC 1 1 1 1 re f EMC BMC EMC", 6, true,
                        List.of(0, 2, 0, 0, 0), List.of("1..2")),
                Arguments.of("sequences left open count once each", "/P <</MCID 0>> BDC /Span BMC 1 1 1 1 re f", 4, true,
                        List.of(0, 0, 0, 2, 0), List.of()),
                // PDFBox itself skips Tj and TJ without a string; Do and cm without operands are ours to skip.
                Arguments.of("operators without their operands", ") ) ] >> EMC Tj TJ Do cm", 8, true,
                        List.of(1, 0, 2, 0, 0), List.of()),
                // A missing font falls back to PDFBox's default; a missing XObject is skipped.
                Arguments.of("missing resources", "1 0 0 1 0 0 cm /Missing Do /NoFont 12 Tf BT (x) Tj ET 5 5 1 1 re f", 8,
                        true, List.of(0, 0, 1, 0, 0), List.of("3..7")),
                Arguments.of("an unclosed dictionary ends the content", "10 10 5 5 re f <</Unclosed", 2, true,
                        List.of(0, 0, 0, 0, 0), List.of("0..1")),
                Arguments.of("an inline image cut short", "10 10 5 5 re f BI /W 1 ID", 3, true,
                        List.of(0, 0, 0, 0, 0), List.of("0..1")),
                // Colours are never resolved, yet a colour space missing from the resources and a colour short of
                // operands are damage as before.
                Arguments.of("colour operators", "/Missing cs 1 0 rg 0 0 1 RG 0.5 g /DeviceCMYK CS 0 0 0 1 K /P0 scn "
                        + "sc 10 10 5 5 re f", 10, true, List.of(0, 0, 3, 0, 0), List.of("8..9")));
    }

    @Test
    void aColourSpaceOfTheResourcesIsNamedWithoutReadingIt() throws Exception {
        try (Fixtures f = new Fixtures()) {
            PDPage page = f.page("/CS0 cs 0 0 1 sc /CS0 CS 1 0 0 SC 10 10 5 5 re B");
            // A profile no colour management could read: the pass has no need to.
            COSStream profile = new COSStream();
            try (OutputStream out = profile.createOutputStream()) {
                out.write("not an ICC profile".getBytes(StandardCharsets.US_ASCII));
            }
            profile.setInt(COSName.N, 3);
            COSDictionary spaces = new COSDictionary();
            spaces.setItem(COSName.getPDFName("CS0"), new COSArray(List.of(COSName.ICCBASED, profile)));
            page.getResources().getCOSObject().setItem(COSName.COLORSPACE, spaces);
            PageScan scan = ContentPass.scan(page, 1);
            assertEquals(0, scan.recoveries().get(ContentPass.Problem.BAD_OPERANDS));
            assertEquals(1, scan.untaggedRuns().size());
        }
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("damagedCases")
    void damagedContentIsCountedAndRecoveredFrom(String name, String content, int operators, boolean complete,
            List<Integer> recoveries, List<String> runs) throws Exception {
        try (Fixtures f = new Fixtures()) {
            PDPage page = f.page(content);
            PageScan scan = ContentPass.scan(page, 1);
            List<Integer> counted = new ArrayList<>();
            for (ContentPass.Problem p : ContentPass.Problem.values()) {
                counted.add(scan.recoveries().get(p));
            }
            List<String> got = new ArrayList<>();
            for (UntaggedRun r : scan.untaggedRuns()) {
                got.add(r.firstOperator() + ".." + r.lastOperator());
            }
            assertEquals(List.of(operators, complete, recoveries, runs),
                    List.of(scan.operatorCount(), scan.complete(), counted, got));
        }
    }

    @Test
    void inlineImageIsImageContent() throws Exception {
        try (Fixtures f = new Fixtures()) {
            PDPage page = f.page("q 612 0 0 792 0 0 cm BI /W 2 /H 1 /CS /G /BPC 8 ID \u0080\u0080 EI Q");
            PageScan scan = ContentPass.scan(page, 1);
            assertEquals(1, scan.untaggedRuns().size());
            assertEquals(PaintKind.IMAGE, scan.untaggedRuns().get(0).kind());
            assertTrue(scan.isScanned());
            assertRunsAreWrappable(page, scan);
        }
    }
}
