package app.ovra.engine.autotag;

import static org.junit.jupiter.api.Assertions.assertEquals;

import app.ovra.engine.content.Box;
import app.ovra.engine.content.PaintKind;
import app.ovra.engine.content.TextStyle;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class TablesTest {
    /**
     * Rows of pieces: "x0-x1" cells (or "text@x0-x1", or "text@x0-x1:size" in another size than the body's 11
     * points) separated by ";", rows by "/", rows 22 points apart from the top.
     */
    private static List<Line> rows(String spec) {
        List<Line> out = new ArrayList<>();
        double top = 700;
        for (String row : spec.split("/")) {
            for (String cell : row.split(";")) {
                String[] sized = cell.split(":");
                if (sized.length == 2) {
                    String[] p = sized[0].split("@");
                    String[] x = p[1].split("-");
                    double size = Double.parseDouble(sized[1]);
                    Box box = new Box(Double.parseDouble(x[0]), top - size, Double.parseDouble(x[1]), top);
                    out.add(new Line(new PageModel.Paint(0, PaintKind.TEXT, box, p[0],
                            new TextStyle(size, false, false, "Body"))));
                } else {
                    out.add(TextLines.line(top, cell.contains("@") ? cell : "cell@" + cell));
                }
            }
            top -= 22;
        }
        return out;
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "short cells in three rows|77-120;194-230;311-340/77-130;194-210;311-327/77-110;194-210;311-327|1|3x3",
        "two rows of three columns|77-120;194-230;311-340/77-130;194-210;311-327|1|2x3",
        "two rows of two columns are too little|77-120;194-230/77-130;194-210|0|",
        "columns of running text are not a table|72-296;316-540/72-296;316-540/72-296;316-540/72-290;316-540|0|",
        "pieces that share a column are not a row|77-120;100-150/77-120;100-150/77-120;100-150|0|",
        "single pieces are paragraphs|72-540/72-540/72-300|0|",
        "bullets set apart from their items are a list|•@77-83;94-114/•@77-83;94-294/•@77-83;94-394|0|",
        "numbers with a dot before items are a list|1.@77-85;94-114/2.@77-85;94-294/3.@77-85;94-394|0|",
        "a column of plain numbers is a table's|1@77-83;94-114/2@77-83;94-294/3@77-83;94-394|1|3x2",
        "labels under an empty corner cell are a table's|94-114;150-170/1.@77-85;94-114;150-170/2.@77-85;94-114;150-170|1|3x3",
        "categories flush with the right margin beside one piece are no column|"
                + "Running text up to the margin,@90-522/justified on both sides.@90-522/"
                + "a_ctx@90-197;[Context struct]@446-522/A_SIZE@90-203;[Constant]@473-522/"
                + "B_SIZE@90-197;[Constant]@473-522|0|",
        "a right-aligned column at the margin beside two others is a table's|"
                + "Running text up to the margin,@77-522/justified on both sides.@77-522/"
                + "Item@77-120;Qty@194-230;Price@497-522/Tea@77-110;2@194-200;4.50@504-522/"
                + "Cake@77-115;1@194-200;12.00@495-522|1|3x3",
        "a table alone in its block keeps the column aligned at its right|"
                + "Name@77-120;2021@200-222/Tea@77-100;2022@200-222/Cake@77-110;2023@200-222|1|3x2",
        "a table under a short line keeps the column that reaches past it|"
                + "Prices@77-110/Name@77-120;2021@200-222/Tea@77-100;2022@200-222/Cake@77-110;2023@200-222|1|3x2",
        "numbered equations aligned at their signs are display math|"
                + "Running text up to the margin,@100-477/justified on both sides.@100-477/"
                + "x@200-215;= a + b@225-300;(1)@465-477/"
                + "y@200-215;= c@225-260;(2)@465-477/z@200-215;= d + e@225-290;(3)@465-477|0|",
        "limits under a formula's signs are display math|"
                + "∑@200-212;a@280-290/∑@200-212;b@280-288/i=1@200-212:7;j=1@280-286:7|0|",
        "pieces in columns of their own are no table|"
                + "29@115-124;}@165-169/30@115-124;}@155-159/31@115-124;}@144-149|0|",
    })
    void findsTablesAlignedByWhiteSpace(String title, String spec, int tables, String shape) {
        List<AlignedTables.Found> found = AlignedTables.find(rows(spec));
        assertEquals(tables, found.size());
        if (tables == 1) {
            RuledTables.Grid g = found.get(0).grid();
            assertEquals(shape, g.rows() + "x" + g.cols());
        }
    }

    /**
     * Gutters: a strip the long lines leave free, at least 0.8 times as wide as most lines are tall, with two long
     * lines wholly on each side and at most a tenth of them across it. A line across a gutter is a region of its own
     * and ends the columns above it; a line that ends or starts exactly at the strip's edge is beside it.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "two columns|72-296;316-540/72-296;316-540/72-296;316-540|2",
        "columns meeting at one point|72-306;306-540/72-306;306-540/72-306;306-540|1",
        "a strip of 0.8 line heights with both its edges|72-300;309.5-540/72-300;309.5-540/72-300;309.5-540|2",
        "a strip of less|72-300;309-540/72-300;309-540/72-300;309-540|1",
        "one line of eleven across the gutter|72-540/72-296;316-540/72-296;316-540/72-296;316-540/72-296;316-540"
                + "/72-296;316-540|3",
        "two lines of ten across the gutter|72-540/72-540/72-296;316-540/72-296;316-540/72-296;316-540"
                + "/72-296;316-540|1",
        "one long line on a side|72-296/72-296/72-296/72-296/72-296/72-296;316-540|1",
    })
    void pagesAreSplitAtTheirGutters(String title, String spec, int regions) {
        assertEquals(regions, AlignedTables.byPageColumn(rows(spec)).size());
    }

    @Test
    void aCellWhoseTextReachesTheNextColumnIsSplitWhereOtherRowsStart() {
        // Row 1's last two cells came out as one line; the other rows start a column at 428.
        List<Line> lines = new ArrayList<>();
        lines.add(TextLines.line(700, "Accessibility@77-135"));
        lines.add(TextLines.line(700, "Internationalisation@311-400;Paragraph@428-478"));
        for (int r = 1; r <= 3; r++) {
            lines.add(TextLines.line(700 - 22 * r, "word@77-120"));
            lines.add(TextLines.line(700 - 22 * r, "850@311-327"));
            lines.add(TextLines.line(700 - 22 * r, "838@428-444"));
        }
        java.util.Map<Line, Line> origin = new java.util.IdentityHashMap<>();
        List<Line> pieces = AlignedTables.splitAtColumns(lines, origin);
        assertEquals(lines.size() + 1, pieces.size());
        List<AlignedTables.Found> found = AlignedTables.find(pieces);
        assertEquals(1, found.size());
        assertEquals("4x3", found.get(0).grid().rows() + "x" + found.get(0).grid().cols());
    }

    private static PageModel.Paint rule(double x0, double y0, double x1, double y1) {
        return new PageModel.Paint(0, PaintKind.PATH, new Box(x0, y0, x1, y1), "", null);
    }

    @Test
    void ruledGridsNeedTwoRowsAndTwoColumns() {
        List<PageModel.Paint> grid = new ArrayList<>();
        // A 2x3 grid drawn cell edge by cell edge, plus a lone frame elsewhere on the page.
        for (double y : new double[] {700, 680, 660}) {
            for (double x = 72; x < 372; x += 100) {
                grid.add(rule(x, y - 0.4, x + 100, y + 0.4));
            }
        }
        for (double x = 72; x <= 372; x += 100) {
            grid.add(rule(x - 0.4, 680, x + 0.4, 700));
            grid.add(rule(x - 0.4, 660, x + 0.4, 680));
        }
        grid.add(rule(72, 399.6, 300, 400.4));
        grid.add(rule(72, 299.6, 300, 300.4));
        grid.add(rule(71.6, 300, 72.4, 400));
        grid.add(rule(299.6, 300, 300.4, 400));
        grid.add(new PageModel.Paint(0, PaintKind.PATH, new Box(72, 100, 300, 200), "", null)); // a filled shape
        List<RuledTables.Grid> found = RuledTables.find(grid);
        assertEquals(1, found.size(), "the frame is one cell, not a table");
        assertEquals(2, found.get(0).rows());
        assertEquals(3, found.get(0).cols());
        assertEquals("1,2", found.get(0).cellAt(330, 665)[0] + "," + found.get(0).cellAt(330, 665)[1]);
    }
}
