package app.ovra.engine.structure;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import org.apache.pdfbox.cos.COSName;

/**
 * Places table cells into grid columns the way an HTML table lays them out (the same rule the
 * tables editor uses): per row a cursor moves right past columns occupied by row spans from
 * above; each cell takes the cursor's column and occupies colSpan columns in rowSpan rows.
 */
public final class TableGrid {
    private static final COSName TABLE = COSName.getPDFName("Table");
    private static final COSName ROW_SPAN = COSName.getPDFName("RowSpan");
    private static final COSName COL_SPAN = COSName.getPDFName("ColSpan");
    /** Result of a placement. */
    /**
     * @param columns per row, per cell, the 0-based grid column the cell starts in
     * @param colCount columns of the grid (the rightmost occupied column + 1)
     * @param regular every row fills exactly colCount columns, no cells overlap and no row span
     *     reaches past the last row
     */
    public record Placement(int[][] columns, int colCount, boolean regular) {}

    private TableGrid() {}

    /**
     * @param spans per row, per cell, {rowSpan, colSpan} (values below 1 count as 1)
     */
    public static Placement place(List<int[][]> spans) {
        int rows = spans.size();
        Map<Integer, Set<Integer>> occupied = new HashMap<>();
        int[][] cols = new int[rows][];
        boolean overlap = false;
        boolean overflow = false;
        int colCount = 0;
        for (int r = 0; r < rows; r++) {
            int[][] row = spans.get(r);
            cols[r] = new int[row.length];
            int cursor = 0;
            for (int c = 0; c < row.length; c++) {
                Set<Integer> occ = occupied.computeIfAbsent(r, k -> new TreeSet<>());
                while (occ.contains(cursor)) {
                    cursor++;
                }
                int rs = Math.max(1, row[c][0]);
                int cs = Math.max(1, row[c][1]);
                // Spans are bounded so that an absurd value cannot blow up the grid.
                cs = Math.min(cs, 1000);
                rs = Math.min(rs, 100_000);
                cols[r][c] = cursor;
                if (r + rs > rows) {
                    overflow = true;
                }
                for (int rr = r; rr < Math.min(rows, r + rs); rr++) {
                    Set<Integer> o = occupied.computeIfAbsent(rr, k -> new TreeSet<>());
                    for (int cc = cursor; cc < cursor + cs; cc++) {
                        if (!o.add(cc)) {
                            overlap = true;
                        }
                    }
                }
                cursor += cs;
                colCount = Math.max(colCount, cursor);
            }
        }
        boolean regular = rows > 0 && colCount > 0 && !overlap && !overflow;
        if (regular) {
            for (int r = 0; r < rows; r++) {
                Set<Integer> o = occupied.getOrDefault(r, Set.of());
                if (o.size() != colCount) {
                    regular = false;
                    break;
                }
            }
        }
        return new Placement(cols, colCount, regular);
    }

    /** The rows of a Table element: its TR children and those of its THead, TBody and TFoot, each with its TH/TD cells. */
    public static List<List<StructNode>> rows(StructNode table) {
        List<List<StructNode>> rows = new ArrayList<>();
        for (StructNode c : table.children()) {
            String m = c.mappedTag();
            if ("TR".equals(m)) {
                rows.add(cells(c));
            } else if ("THead".equals(m) || "TBody".equals(m) || "TFoot".equals(m)) {
                for (StructNode r : c.children()) {
                    if ("TR".equals(r.mappedTag())) {
                        rows.add(cells(r));
                    }
                }
            }
        }
        return rows;
    }

    private static List<StructNode> cells(StructNode tr) {
        List<StructNode> cells = new ArrayList<>();
        for (StructNode c : tr.children()) {
            if ("TH".equals(c.mappedTag()) || "TD".equals(c.mappedTag())) {
                cells.add(c);
            }
        }
        return cells;
    }

    /** Places a Table element's rows using each cell's /RowSpan and /ColSpan attributes. */
    public static Placement place(StructNode table) {
        List<int[][]> spans = new ArrayList<>();
        for (List<StructNode> r : rows(table)) {
            spans.add(spans(r));
        }
        return place(spans);
    }

    /** {rowSpan, colSpan} of each cell of a row, from its Table attributes (1 when absent). */
    public static int[][] spans(List<StructNode> row) {
        int[][] s = new int[row.size()][];
        for (int c = 0; c < row.size(); c++) {
            var d = row.get(c).dictionary();
            s[c] = new int[] {StructAttributes.integer(d, TABLE, ROW_SPAN, 1),
                StructAttributes.integer(d, TABLE, COL_SPAN, 1)};
        }
        return s;
    }
}
