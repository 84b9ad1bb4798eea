package app.ovra.engine.autotag;

import static org.junit.jupiter.api.Assertions.assertEquals;

import app.ovra.engine.content.Box;
import app.ovra.engine.content.PaintKind;
import app.ovra.engine.content.TextStyle;
import java.util.List;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class BlocksTest {
    @ParameterizedTest(name = "\"{0}\" is a caption: {1}")
    @CsvSource(delimiter = '|', value = {
        "Figure 1: The team at work|true",
        "Fig. 12 Overview|true",
        "Table 3.2 - Results|true",
        "Abbildung 4: Aufbau|true",
        "Figure IV|true",
        "Figure evaluation|false",
        "Tables of contents are useful|false",
        "The figure 1 shows|false",
    })
    void captionsNeedAKeywordAndANumber(String text, boolean caption) {
        assertEquals(caption, Blocks.isCaptionText(text));
    }

    private static PageModel.Paint word(int op, String text, double x0, double x1) {
        return new PageModel.Paint(op, PaintKind.TEXT, new Box(x0, 700, x1, 711), text,
                new TextStyle(11, false, false, "Body"));
    }

    /** A line of words at the given x positions: "text@x0-x1". */
    private static Line line(String spec) {
        Line l = null;
        int op = 0;
        for (String w : spec.split(";")) {
            String[] p = w.split("@");
            String[] x = p[1].split("-");
            PageModel.Paint paint = word(op++, p[0], Double.parseDouble(x[0]), Double.parseDouble(x[1]));
            if (l == null) {
                l = new Line(paint);
            } else {
                l.add(paint);
            }
        }
        return l;
    }

    @ParameterizedTest(name = "{0} -> label {1}")
    @CsvSource(delimiter = '|', value = {
        "\u2022@80-85;First item@98-150|\u2022",
        "1.@80-88;Step one@98-150|1.",
        "a)@80-88;Lettered@98-150|a)",
        "iv.@80-90;Roman@98-150|iv.",
        "1. Step in one operator@80-200|1. Step in one operator",
        "-@80-84;Dash item@98-150|-",
        "- dash at the start of a sentence@80-200|",
        "o@80-84;Symbol-font bullet@98-150|o",
        "only words here@80-200|",
        "\u2022@80-85|",
        "12.5 percent more@80-200|",
    })
    void listLabelsStartALine(String spec, String label) {
        PageModel.Paint found = Blocks.listLabel(line(spec));
        assertEquals(label == null ? null : label, found == null ? null : found.text());
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        // Body lines 14.3 apart; a gap of a paragraph; a hyphenated line end.
        "two lines of a paragraph|700;685.7|1",
        "paragraph spacing splits|700;685.7;664.4|2",
        "a column change splits|400;385.7;700|2",
    })
    void groupsLinesIntoParagraphs(String title, String tops, int blocks) {
        List<Line> lines = new java.util.ArrayList<>();
        int op = 0;
        for (String t : tops.split(";")) {
            double top = Double.parseDouble(t);
            lines.add(new Line(new PageModel.Paint(op++, PaintKind.TEXT, new Box(72, top - 12.2, 540, top),
                    "words of a full line of running text", new TextStyle(11, false, false, "Body"))));
        }
        assertEquals(blocks, Blocks.group(lines).size());
    }
}
