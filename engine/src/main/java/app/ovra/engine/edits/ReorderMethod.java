package app.ovra.engine.edits;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.base.MethodHandler;
import app.ovra.engine.structure.NodeIds;
import app.ovra.engine.structure.StructNode;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.util.ArrayList;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;

/**
 * "reorder": permutes the listed child elements of one parent among the /K slots they already
 * occupy; every other kid (unlisted elements, MCIDs, object references) keeps its place.
 */
public final class ReorderMethod implements MethodHandler {

    @Override
    public JsonNode handle(JsonNode params) throws Exception {
        String parentId = Json.requireString(params, "parentId");
        JsonNode list = params.get("orderedChildIds");
        if (list == null || !list.isArray()) {
            throw new EngineException("Missing or invalid parameter \"orderedChildIds\" (expected a list of node ids)");
        }
        List<String> ordered = new ArrayList<>();
        Set<String> seen = new LinkedHashSet<>();
        for (JsonNode n : list) {
            if (!n.isTextual()) {
                throw new EngineException("Invalid parameter \"orderedChildIds\" (expected a list of node ids)");
            }
            if (!seen.add(n.asText())) {
                throw new EngineException("Node id \"" + n.asText() + "\" is listed twice in \"orderedChildIds\".");
            }
            ordered.add(n.asText());
        }
        ObjectNode r = Json.object();
        try (EditDocument ed = EditDocument.open(params)) {
            ed.requireStructTree("Reordering structure elements");
            NodeLookup lookup = NodeLookup.of(ed.pdf());
            COSDictionary parent = NodeIds.ROOT.equals(parentId)
                    ? ed.pdf().getDocumentCatalog().getStructureTreeRoot().getCOSObject()
                    : lookup.node(parentId).dictionary();
            List<COSDictionary> wanted = new ArrayList<>();
            for (String id : ordered) {
                StructNode child = lookup.node(id);
                if (!child.parentId().equals(parentId)) {
                    throw new EngineException("Structure element \"" + id + "\" is not a child of \"" + parentId + "\".");
                }
                wanted.add(child.dictionary());
            }
            int moved = permute(parent, wanted, ordered);
            ed.save();
            r.put("reorderedCount", ordered.size());
            r.put("movedCount", moved);
        }
        return r;
    }

    /** Puts {@code order} into the slots its members occupy now, in the given order; {@code ids} name them in errors. */
    static int permute(COSDictionary parent, List<COSDictionary> order, List<String> ids) throws EngineException {
        if (order.isEmpty()) {
            return 0;
        }
        List<COSBase> kids = TreeEditor.kids(parent);
        List<Integer> slots = new ArrayList<>();
        List<COSBase> raws = new ArrayList<>();
        for (int w = 0; w < order.size(); w++) {
            COSDictionary want = order.get(w);
            int slot = -1;
            for (int i = 0; i < kids.size(); i++) {
                if (TreeEditor.resolve(kids.get(i)) == want) {
                    slot = i;
                    break;
                }
            }
            if (slot < 0) {
                throw new EngineException("Structure element \"" + ids.get(w) + "\" is not among the kids (/K) of its parent.");
            }
            slots.add(slot);
            raws.add(kids.get(slot));
        }
        List<Integer> sorted = new ArrayList<>(slots);
        sorted.sort(null);
        int moved = 0;
        for (int i = 0; i < sorted.size(); i++) {
            if (!sorted.get(i).equals(slots.get(i))) {
                moved++;
            }
            kids.set(sorted.get(i), raws.get(i));
        }
        TreeEditor.setKids(parent, kids);
        return moved;
    }
}
