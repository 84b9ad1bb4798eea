package app.ovra.engine.edits;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.base.MethodHandler;
import app.ovra.engine.structure.NodeIds;
import app.ovra.engine.structure.StructNode;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.util.List;
import org.apache.pdfbox.cos.COSName;

/** "changeNodeTag": gives one element a new standard structure type from the role editor's list. */
public final class ChangeNodeTagMethod implements MethodHandler {
    /** The roles the reading-order editor offers. */
    static final List<String> ROLES = List.of("P", "H1", "H2", "H3", "H4", "H5", "H6", "Caption", "BlockQuote", "Note");

    @Override
    public JsonNode handle(JsonNode params) throws Exception {
        String nodeId = Json.requireString(params, "nodeId");
        String newTag = Json.requireString(params, "newTag");
        if (!ROLES.contains(newTag)) {
            throw new EngineException("Unsupported structure tag \"" + newTag + "\" for \"" + nodeId + "\"; choose one of "
                    + String.join(", ", ROLES) + ".");
        }
        ObjectNode r = Json.object();
        try (EditDocument ed = EditDocument.open(params)) {
            ed.requireStructTree("Changing a structure tag");
            if (NodeIds.ROOT.equals(nodeId)) {
                throw new EngineException("The structure tree root has no tag to change.");
            }
            StructNode node = NodeLookup.of(ed.pdf()).node(nodeId);
            r.put("nodeId", nodeId);
            r.put("oldTag", node.tag());
            r.put("newTag", newTag);
            node.dictionary().setName(COSName.S, newTag);
            ed.save();
        }
        return r;
    }
}
