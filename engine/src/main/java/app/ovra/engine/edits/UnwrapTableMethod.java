package app.ovra.engine.edits;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.base.MethodHandler;
import app.ovra.engine.structure.StructNode;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;

/**
 * "unwrapTable": turns a layout table into plain structure. The Table, its row groups and rows
 * become Div; a cell or the caption becomes P when a paragraph may hold what it holds (content,
 * inline elements), Div otherwise. Nested tables are left intact. Page content is not touched.
 *
 * <p>A Table whose only child element besides captions is another Table is one table in two
 * wrappers (WeasyPrint writes a table shown as a block that way): naming either unwraps both.
 *
 * <p>Readers of PDF 2.0 structure look through Div and NonStruct, so what the table held ends
 * up, for the structure rules, in the table's own container. A table standing where a Div may not
 * (inside a paragraph, a heading, an inline element) is refused.
 */
public final class UnwrapTableMethod implements MethodHandler {
    /** Types that hold no meaning of their own for the structure rules: they are looked through. */
    private static final Set<String> TRANSPARENT = Set.of("Div", "NonStruct");
    /** Types that may not contain a Div. */
    private static final Set<String> NO_DIV_INSIDE = Set.of("P", "H", "H1", "H2", "H3", "H4", "H5", "H6", "Lbl", "L",
            "Span", "Em", "Strong", "Sub", "Ruby", "RB", "RT", "RP", "Warichu", "WT", "WP", "TOC", "Table", "THead",
            "TBody", "TFoot", "TR");
    /** Types that a paragraph may not contain; a cell holding one becomes a Div. */
    private static final Set<String> NOT_IN_P = Set.of("Document", "DocumentFragment", "Part", "Art", "Sect", "Div",
            "Aside", "BlockQuote", "Caption", "Index", "TOC", "TOCI", "Title", "P", "H", "H1", "H2", "H3", "H4", "H5",
            "H6", "LI", "LBody", "THead", "TBody", "TFoot", "TR", "TH", "TD", "RB", "RT", "RP", "WT", "WP");

    @Override
    public JsonNode handle(JsonNode params) throws Exception {
        String tableId = Json.requireString(params, "tableId");
        ObjectNode r = Json.object();
        try (EditDocument ed = EditDocument.open(params)) {
            ed.requireStructTree("Unwrapping a layout table");
            StructNode table = NodeLookup.of(ed.pdf()).node(tableId, Set.of("Table"), "a table");
            while (table.parent() != null && wrapped(table.parent()) == table) {
                table = table.parent();
            }
            List<StructNode> wrappers = new ArrayList<>();
            for (StructNode t = table; t != null; t = wrapped(t)) {
                wrappers.add(t);
            }
            StructNode container = table.parent();
            while (container != null && TRANSPARENT.contains(container.mappedTag())) {
                container = container.parent();
            }
            if (container != null && NO_DIV_INSIDE.contains(container.mappedTag())) {
                throw new EngineException("Table \"" + tableId + "\" stands inside a <" + container.mappedTag()
                        + "> element, which may not hold the <Div> that unwrapping makes of it; nothing was changed.");
            }
            int count = 0;
            for (StructNode t : wrappers) {
                count += retag(t, "Div");
                for (StructNode c : t.children()) {
                    count += wrappers.contains(c) ? 0 : unwrap(c);
                }
            }
            ed.save();
            r.put("unwrappedNodes", count);
        }
        return r;
    }

    /** The Table that {@code t} wraps: a Table that is its only child element apart from captions; else null. */
    private static StructNode wrapped(StructNode t) {
        if (!t.mappedTag().equals("Table")) {
            return null;
        }
        StructNode inner = null;
        for (StructNode c : t.children()) {
            if (c.mappedTag().equals("Table") && inner == null) {
                inner = c;
            } else if (!c.mappedTag().equals("Caption")) {
                return null;
            }
        }
        return inner;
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
            case "TH", "TD", "Caption" -> {
                boolean paragraph = n.children().stream().noneMatch(c -> NOT_IN_P.contains(c.mappedTag()));
                return retag(n, paragraph ? "P" : "Div");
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
