package app.ovra.engine.edits;

import app.ovra.engine.base.Json;
import app.ovra.engine.base.MethodHandler;
import app.ovra.engine.structure.StructNode;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.util.Set;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;

/**
 * "unwrapTable": turns a layout table into plain structure. The Table, its row groups and rows
 * become Div; a cell becomes P when it holds only content, Div when it holds elements. Nested
 * tables are left intact. Page content is not touched.
 */
public final class UnwrapTableMethod implements MethodHandler {

    @Override
    public JsonNode handle(JsonNode params) throws Exception {
        String tableId = Json.requireString(params, "tableId");
        ObjectNode r = Json.object();
        try (EditDocument ed = EditDocument.open(params)) {
            ed.requireStructTree("Unwrapping a layout table");
            StructNode table = NodeLookup.of(ed.pdf()).node(tableId, Set.of("Table"), "a table");
            int count = retag(table, "Div");
            for (StructNode c : table.children()) {
                count += unwrap(c);
            }
            ed.save();
            r.put("unwrappedNodes", count);
        }
        return r;
    }

    private static int unwrap(StructNode n) {
        switch (n.mappedTag()) {
            case "THead", "TBody", "TFoot", "TR" -> {
                int count = retag(n, "Div");
                for (StructNode c : n.children()) {
                    count += unwrap(c);
                }
                return count;
            }
            case "TH", "TD" -> {
                return retag(n, n.children().isEmpty() ? "P" : "Div");
            }
            default -> {
                return 0;
            }
        }
    }

    private static int retag(StructNode n, String tag) {
        COSDictionary d = n.dictionary();
        d.setName(COSName.S, tag);
        // Table attributes (scope, spans, summary) mean nothing on a Div or P.
        TableAttributes.removeAll(d);
        return 1;
    }
}
