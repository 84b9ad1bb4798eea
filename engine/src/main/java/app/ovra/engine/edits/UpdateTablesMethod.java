package app.ovra.engine.edits;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.base.MethodHandler;
import app.ovra.engine.structure.StructNode;
import app.ovra.engine.structure.TableGrid;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;

/**
 * "updateTables": sets each listed cell's type (TH/TD), its /Scope and its spans in the cell's
 * Table attribute object. All updates are checked before any is applied.
 */
public final class UpdateTablesMethod implements MethodHandler {
    private static final COSName CLASS_MAP = COSName.getPDFName("ClassMap");
    private static final Set<String> SCOPES = Set.of("Column", "Row", "Both", "");

    private record Update(StructNode cell, String tag, String scope, Integer rowSpan, Integer colSpan) {}

    @Override
    public JsonNode handle(JsonNode params) throws Exception {
        List<UpdateLists.Item> list = UpdateLists.require(params, "cellId");
        ObjectNode r = Json.object();
        try (EditDocument ed = EditDocument.open(params)) {
            if (list.isEmpty()) {
                ed.save();
                r.put("updatedCells", 0);
                return r;
            }
            ed.requireStructTree("Editing table cells");
            NodeLookup lookup = NodeLookup.of(ed.pdf());
            List<Update> updates = new ArrayList<>();
            for (UpdateLists.Item u : list) {
                String cellId = u.id();
                String tag = u.text("tag");
                String scope = u.text("scope");
                if (!tag.equals("TH") && !tag.equals("TD")) {
                    throw new EngineException("Invalid cell tag \"" + tag + "\" for \"" + cellId + "\" (expected TH or TD).");
                }
                if (!SCOPES.contains(scope)) {
                    throw new EngineException("Invalid scope \"" + scope + "\" for \"" + cellId
                            + "\" (expected Column, Row, Both or empty).");
                }
                StructNode cell = lookup.node(cellId, Set.of("TH", "TD"), "a table cell (TH or TD)");
                Integer rowSpan = u.optInt("rowSpan");
                Integer colSpan = u.optInt("colSpan");
                checkSpans(cellId, cell, rowSpan, colSpan);
                updates.add(new Update(cell, tag, scope, rowSpan, colSpan));
            }
            COSDictionary classMap = ed.requireStructTree("Editing table cells").getCOSObject().getCOSDictionary(CLASS_MAP);
            for (Update u : updates) {
                apply(u, classMap);
            }
            ed.save();
            r.put("updatedCells", updates.size());
        }
        return r;
    }

    private static void checkSpans(String id, StructNode cell, Integer rowSpan, Integer colSpan) throws EngineException {
        if ((rowSpan != null && rowSpan < 1) || (colSpan != null && colSpan < 1)) {
            throw new EngineException("Invalid span for table cell \"" + id + "\": spans must be 1 or more.");
        }
        StructNode table = cell.parent();
        while (table != null && !table.mappedTag().equals("Table")) {
            table = table.parent();
        }
        if (table == null) {
            if ((rowSpan != null && rowSpan > 1) || (colSpan != null && colSpan > 1)) {
                throw new EngineException("Table cell \"" + id + "\" is not inside a <Table>, so it cannot span rows or columns.");
            }
            return;
        }
        List<List<StructNode>> rows = TableGrid.rows(table);
        TableGrid.Placement grid = TableGrid.place(table);
        for (int r = 0; r < rows.size(); r++) {
            int c = rows.get(r).indexOf(cell);
            if (c < 0) {
                continue;
            }
            int col = grid.columns()[r][c];
            if (rowSpan != null && r + rowSpan > rows.size()) {
                throw new EngineException("RowSpan " + rowSpan + " of table cell \"" + id
                        + "\" reaches past the table's last row (" + rows.size() + " rows).");
            }
            if (colSpan != null && col + colSpan > grid.colCount()) {
                throw new EngineException("ColSpan " + colSpan + " of table cell \"" + id
                        + "\" reaches past the table's last column (" + grid.colCount() + " columns).");
            }
            return;
        }
    }

    private static void apply(Update u, COSDictionary classMap) {
        COSDictionary d = u.cell().dictionary();
        if (!u.cell().mappedTag().equals(u.tag())) {
            d.setName(COSName.S, u.tag());
        }
        if (u.tag().equals("TH") && !u.scope().isEmpty()) {
            TableAttributes.set(d, TableAttributes.SCOPE, COSName.getPDFName(u.scope()));
        } else {
            TableAttributes.clear(d, TableAttributes.SCOPE, classMap);
        }
        setSpan(d, TableAttributes.ROW_SPAN, u.rowSpan());
        setSpan(d, TableAttributes.COL_SPAN, u.colSpan());
    }

    private static void setSpan(COSDictionary cell, COSName key, Integer span) {
        if (span == null) {
            return;
        }
        if (span == 1) {
            TableAttributes.resetSpan(cell, key);
        } else {
            TableAttributes.set(cell, key, COSInteger.get(span));
        }
    }
}
