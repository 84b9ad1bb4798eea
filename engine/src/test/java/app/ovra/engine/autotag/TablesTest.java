package app.ovra.engine.autotag;

import static org.junit.jupiter.api.Assertions.assertEquals;

import app.ovra.engine.content.Box;
import app.ovra.engine.content.PaintKind;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class TablesTest {
    /**
     * Rows of pieces: "x0-x1" cells (or "text@x0-x1") separated by ";", rows by "/", rows 22 points apart from the
     * top.
     */
    private static List<Line> rows(String spec) {
        List<Line> out = new ArrayList<>();
        double top = 700;
        for (String row : spec.split("/")) {
            for (String cell : row.split(";")) {
                out.add(TextLines.line(top, cell.contains("@") ? cell : "cell@" + cell));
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
    })
    void findsTablesAlignedByWhiteSpace(String title, String spec, int tables, String shape) {
        List<AlignedTables.Found> found = AlignedTables.find(rows(spec));
        assertEquals(tables, found.size());
        if (tables == 1) {
            RuledTables.Grid g = found.get(0).grid();
            assertEquals(shape, g.rows() + "x" + g.cols());
        }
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
