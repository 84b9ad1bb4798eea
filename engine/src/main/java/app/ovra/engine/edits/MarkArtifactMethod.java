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

/**
 * "markArtifact" ("nodeId" or "nodeIds"): each element leaves the structure tree and the marked
 * content it (and everything below it) owned becomes /Artifact. "warnings" tells what was kept
 * in the tree and why (annotations stay tagged).
 */
public final class MarkArtifactMethod implements MethodHandler {

    @Override
    public JsonNode handle(JsonNode params) throws Exception {
        List<String> ids = idList(params);
        ObjectNode r = Json.object();
        try (EditDocument ed = EditDocument.open(params)) {
            ed.requireStructTree("Marking structure elements as /Artifact");
            NodeLookup lookup = NodeLookup.of(ed.pdf());
            List<StructNode> nodes = new ArrayList<>();
            for (String id : ids) {
                if (NodeIds.ROOT.equals(id)) {
                    throw new EngineException("The structure tree root cannot be marked as /Artifact.");
                }
                nodes.add(lookup.node(id));
            }
            ElementArtifacts.Outcome done = ElementArtifacts.markAsArtifact(ed.pdf(), nodes);
            ed.save();
            r.put("markedCount", ids.size());
            r.put("artifactSequences", done.converted());
            r.set("warnings", done.warnings());
        }
        return r;
    }

    private static List<String> idList(JsonNode params) throws EngineException {
        Set<String> ids = new LinkedHashSet<>();
        JsonNode list = params.get("nodeIds");
        if (list != null && !list.isNull()) {
            if (!list.isArray()) {
                throw new EngineException("Invalid parameter \"nodeIds\" (expected a list of node ids)");
            }
            for (JsonNode n : list) {
                if (!n.isTextual()) {
                    throw new EngineException("Invalid parameter \"nodeIds\" (expected a list of node ids)");
                }
                ids.add(n.asText());
            }
        }
        String single = Json.optString(params, "nodeId");
        if (single != null) {
            ids.add(single);
        }
        if (list == null && single == null) {
            throw new EngineException("Missing parameter \"nodeId\" or \"nodeIds\"");
        }
        return new ArrayList<>(ids);
    }
}
