package app.ovra.engine.ocr;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.autotag.Trees;
import com.fasterxml.jackson.databind.JsonNode;
import java.nio.file.Path;
import java.text.Normalizer;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The structure "ocrTag" reads from recognised lines: headings, paragraphs, lists and tables. */
class OcrStructureTest {
    @TempDir
    Path dir;

    private static ScanFixtures.Line l(String text, double x, double y, double w, double h) {
        return new ScanFixtures.Line(text, x, y, w, h);
    }

    /** Body text: lines of 0.014 of the page's height, 0.02 apart. */
    private static List<ScanFixtures.Line> body(double x, double y, double w, String... lines) {
        List<ScanFixtures.Line> out = new ArrayList<>();
        for (int i = 0; i < lines.length; i++) {
            out.add(l(lines[i], x, y + 0.02 * i, w, 0.014));
        }
        return out;
    }

    /**
     * A row recognised as one line {@code h} high, its cells ("|" between them) pieces starting at {@code xs},
     * 0.012 wide a character.
     */
    private static ScanFixtures.Line row(String cells, double y, double h, double... xs) {
        String[] c = cells.split("\\|");
        double[] pieces = new double[3 * c.length];
        for (int i = 0; i < c.length; i++) {
            pieces[3 * i] = c[i].codePointCount(0, c[i].length());
            pieces[3 * i + 1] = xs[i];
            pieces[3 * i + 2] = 0.012 * c[i].length();
        }
        double x1 = xs[c.length - 1] + 0.012 * c[c.length - 1].length();
        return new ScanFixtures.Line(String.join(" ", c), xs[0], y, x1 - xs[0], h, pieces);
    }

    @SafeVarargs
    private static List<ScanFixtures.Line> page(List<ScanFixtures.Line>... parts) {
        List<ScanFixtures.Line> out = new ArrayList<>();
        for (List<ScanFixtures.Line> p : parts) {
            out.addAll(p);
        }
        return out;
    }

    static Stream<Arguments> pages() {
        return Stream.of(
                Arguments.of("headings stand apart and larger; a large salutation and a taller line inside a paragraph do not",
                        page(List.of(l("Annual report", 0.10, 0.06, 0.30, 0.026)),
                                body(0.10, 0.11, 0.78, "The year began with a quiet quarter and ended with",
                                        "the busiest month the company has seen in years."),
                                List.of(l("Dear members,", 0.10, 0.20, 0.30, 0.026)),
                                body(0.10, 0.25, 0.78, "Thank you for your support through a difficult spring,"),
                                List.of(l("which we hope is behind us now and for some time yet", 0.10, 0.27, 0.78, 0.018)),
                                body(0.10, 0.29, 0.78, "and for the help many of you gave at the open days."),
                                List.of(l("Results by region", 0.10, 0.36, 0.28, 0.022)),
                                body(0.10, 0.41, 0.78, "Sales grew in every region but the north, where a long",
                                        "strike kept the shops closed for most of the summer.")),
                        List.of("H1:Annual report",
                                "P:The year began with a quiet quarter and ended with the busiest month the company has "
                                        + "seen in years.",
                                "P:Dear members,",
                                "P:Thank you for your support through a difficult spring, which we hope is behind us now "
                                        + "and for some time yet and for the help many of you gave at the open days.",
                                "H2:Results by region",
                                "P:Sales grew in every region but the north, where a long strike kept the shops closed "
                                        + "for most of the summer.")),
                Arguments.of("bullets, also read as other glyphs, and numbers make lists with their labels apart",
                        page(body(0.10, 0.10, 0.78, "Bring these to the first meeting:"),
                                body(0.13, 0.14, 0.40, "\u2022 a notebook", "\u00a2 a pencil", "\u00a9 the signed form"),
                                body(0.10, 0.22, 0.78, "Then follow these steps in order:"),
                                body(0.13, 0.26, 0.40, "1. Sign in at the desk", "2. Collect your badge",
                                        "3. Find your table")),
                        List.of("P:Bring these to the first meeting:",
                                "L", " LI", "  Lbl:\u2022", "  LBody:a notebook", " LI", "  Lbl:\u00a2", "  LBody:a pencil",
                                " LI", "  Lbl:\u00a9", "  LBody:the signed form",
                                "P:Then follow these steps in order:",
                                "L", " LI", "  Lbl:1.", "  LBody:Sign in at the desk", " LI", "  Lbl:2.",
                                "  LBody:Collect your badge", " LI", "  Lbl:3.", "  LBody:Find your table")),
                Arguments.of("a borderless table, one cell wrapped over two lines and one empty, is read by its columns",
                        page(body(0.10, 0.10, 0.78, "The schedule for the spring release, by component."),
                                List.of(l("Component", 0.10, 0.15, 0.13, 0.014), l("Owner", 0.35, 0.15, 0.08, 0.014),
                                        l("Notes", 0.60, 0.15, 0.07, 0.014),
                                        l("Parser", 0.10, 0.18, 0.08, 0.014), l("Alice Moreau", 0.35, 0.18, 0.16, 0.014),
                                        l("Done", 0.60, 0.18, 0.06, 0.014),
                                        l("Renderer", 0.10, 0.21, 0.11, 0.014), l("Bruno Keller", 0.35, 0.21, 0.15, 0.014),
                                        l("Waits for the new font", 0.60, 0.21, 0.28, 0.014),
                                        l("cache to land first", 0.60, 0.227, 0.24, 0.014),
                                        l("Checker", 0.10, 0.26, 0.10, 0.014), l("Chen Wei", 0.35, 0.26, 0.11, 0.014),
                                        l("Installer", 0.10, 0.29, 0.11, 0.014), l("Dana Novak", 0.35, 0.29, 0.13, 0.014),
                                        l("Signed builds", 0.60, 0.29, 0.16, 0.014)),
                                body(0.10, 0.34, 0.78, "Owners update their row when the state of their work changes.")),
                        List.of("P:The schedule for the spring release, by component.",
                                "Table", " TR", "  TD:Component", "  TD:Owner", "  TD:Notes",
                                " TR", "  TD:Parser", "  TD:Alice Moreau", "  TD:Done",
                                " TR", "  TD:Renderer", "  TD:Bruno Keller", "  TD:Waits for the new font cache to land first",
                                " TR", "  TD:Checker", "  TD:Chen Wei", "  TD",
                                " TR", "  TD:Installer", "  TD:Dana Novak", "  TD:Signed builds",
                                "P:Owners update their row when the state of their work changes.")),
                Arguments.of("a table whose rows come as lines of pieces (cells far apart, their starts off by a point or "
                                + "two and a row of capitals and digits short, as recognised) is read by its columns",
                        page(body(0.10, 0.10, 0.78, "Monthly price of each plan."),
                                List.of(row("Plan|Price|Seats", 0.15, 0.014, 0.10, 0.40, 0.70),
                                        row("Basic|4 EUR|1", 0.18, 0.014, 0.10, 0.40, 0.70),
                                        row("TEAM|12 EUR|10", 0.21, 0.009, 0.10, 0.40, 0.70),
                                        row("School|free", 0.24, 0.014, 0.10, 0.40),
                                        row("Office|30 EUR|25", 0.27, 0.014, 0.097, 0.403, 0.702)),
                                body(0.10, 0.32, 0.78, "Prices include tax.")),
                        List.of("P:Monthly price of each plan.",
                                "Table", " TR", "  TD:Plan", "  TD:Price", "  TD:Seats",
                                " TR", "  TD:Basic", "  TD:4 EUR", "  TD:1",
                                " TR", "  TD:TEAM", "  TD:12 EUR", "  TD:10",
                                " TR", "  TD:School", "  TD:free", "  TD",
                                " TR", "  TD:Office", "  TD:30 EUR", "  TD:25",
                                "P:Prices include tax.")),
                Arguments.of("two columns of running text side by side are no table",
                        page(body(0.08, 0.10, 0.40, "Readers of this report will find the", "figures of the last quarter in the",
                                        "column on the right. The numbers were", "collected by the office in the first"),
                                List.of(l("week of the month.", 0.08, 0.18, 0.20, 0.014)),
                                body(0.54, 0.10, 0.40, "Where a value is missing the office", "had no answer in time, and the cell",
                                        "is left empty on purpose so that no", "one reads a zero where there is no"),
                                List.of(l("figure at all.", 0.54, 0.18, 0.15, 0.014))),
                        List.of("P:Readers of this report will find the figures of the last quarter in the column on the "
                                        + "right. The numbers were collected by the office in the first week of the month.",
                                "P:Where a value is missing the office had no answer in time, and the cell is left empty on "
                                        + "purpose so that no one reads a zero where there is no figure at all.")));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("pages")
    void structureIsReadFromTheLines(String name, List<ScanFixtures.Line> lines, List<String> expected) throws Exception {
        List<ScanFixtures.Page> pages = List.of(new ScanFixtures.Page(612, 792, 0, false, lines));
        Path in = ScanFixtures.write(dir, "in.pdf", pages);
        Path out = dir.resolve("out.pdf");
        JsonNode r = new OcrTagMethod().handle(ScanFixtures.ocrTagParams(in, out, ScanFixtures.request(pages), true));
        assertEquals(expected, outline(out));
        assertTrue(r.path("compliant").asBoolean(), r.toString());
        assertEquals(0, ScanFixtures.changedPixels(ScanFixtures.render(in), ScanFixtures.render(out)));
    }

    /** The elements below the Document, one a line, indented by depth, with their text; Spans left out. */
    private static List<String> outline(Path pdf) throws Exception {
        List<String> out = new ArrayList<>();
        for (Trees.Element e : Trees.elements(pdf)) {
            if (e.depth() == 0 || e.type().equals("Span")) {
                continue;
            }
            // The text layer's font writes "fi" and the like as ligatures.
            String text = e.type().matches("L|LI|Table|TR") ? ""
                    : Normalizer.normalize(e.text(), Normalizer.Form.NFKC).replaceAll("\\s+", " ").strip();
            out.add(" ".repeat(e.depth() - 1) + e.type() + (text.isEmpty() ? "" : ":" + text));
        }
        return out;
    }
}
