package app.ovra.engine.analysis;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.fasterxml.jackson.databind.JsonNode;
import java.util.HashSet;
import java.util.Map;
import java.util.Set;

/** Checks that hold for every inspection record. */
final class Invariants {
    private Invariants() {}

    static void check(JsonNode ins) {
        assertTrue(ins.get("pageCount").isIntegralNumber(), "pageCount is an integer");
        assertTrue(ins.get("fileSizeBytes").isIntegralNumber(), "fileSizeBytes is an integer");
        assertTrue(ins.get("untaggedTotalCount").isIntegralNumber(), "untaggedTotalCount is an integer");
        assertTrue(ins.get("untaggedTotalCount").asLong() >= ins.get("untaggedItems").size());
        assertTrue(ins.has("pdfUaPart") == false || ins.get("pdfUaPart").isTextual(), "pdfUaPart is a string");
        assertFalse(ins.has("filePath"));
        int pages = ins.get("pageCount").asInt();
        walk(ins, pages);
        unique(ins, "readingOrder", "nodeId");
        unique(ins, "screenReaderItems", "nodeId");
        unique(ins, "untaggedItems", "untaggedId");
        unique(ins, "tables", "tableId");
        unique(ins, "figures", "figureId");
        unique(ins, "formFields", "fieldId");
        Set<String> cells = new HashSet<>();
        for (JsonNode t : ins.get("tables")) {
            for (JsonNode row : t.get("rows")) {
                for (JsonNode c : row) {
                    assertTrue(cells.add(c.get("cellId").asText()), "duplicate cell id " + c.get("cellId"));
                }
            }
        }
        for (JsonNode u : ins.get("untaggedItems")) {
            assertTrue(u.get("untaggedId").asText().startsWith("u-p"));
        }
    }

    private static void unique(JsonNode ins, String list, String key) {
        Set<String> seen = new HashSet<>();
        JsonNode arr = ins.get(list);
        if (arr == null) {
            return;
        }
        for (JsonNode e : arr) {
            assertTrue(seen.add(e.get(key).asText()), "duplicate " + key + " " + e.get(key));
        }
    }

    private static void walk(JsonNode n, int pages) {
        if (n.isObject()) {
            for (Map.Entry<String, JsonNode> e : n.properties()) {
                JsonNode v = e.getValue();
                if (e.getKey().equals("page")) {
                    assertTrue(v.isIntegralNumber(), "page is an integer");
                    assertTrue(v.asInt() >= 0 && v.asInt() <= pages, "page within range: " + v);
                } else if (e.getKey().equals("normBox")) {
                    assertEquals(4, v.size(), "normBox has 4 numbers");
                    for (JsonNode d : v) {
                        assertTrue(d.isNumber() && Double.isFinite(d.asDouble()), "finite: " + v);
                        assertTrue(d.asDouble() >= 0 && d.asDouble() <= 1, "within 0..1: " + v);
                    }
                    assertTrue(v.get(0).asDouble() + v.get(2).asDouble() <= 1 + 1e-6, "x+w <= 1: " + v);
                    assertTrue(v.get(1).asDouble() + v.get(3).asDouble() <= 1 + 1e-6, "y+h <= 1: " + v);
                } else {
                    walk(v, pages);
                }
            }
        } else if (n.isArray()) {
            for (JsonNode c : n) {
                walk(c, pages);
            }
        }
    }
}
