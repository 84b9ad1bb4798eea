package app.ovra.engine.edits;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.base.MethodHandler;
import app.ovra.engine.structure.NodeIds;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.IOException;
import java.util.ArrayList;
import java.util.Collections;
import java.util.IdentityHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDDocument;

/**
 * "markArtifact" ("nodeId" or "nodeIds"): each element leaves the structure tree and the marked
 * content it (and everything below it) owned becomes /Artifact.
 */
public final class MarkArtifactMethod implements MethodHandler {

    @Override
    public JsonNode handle(JsonNode params) throws Exception {
        List<String> ids = idList(params);
        ObjectNode r = Json.object();
        try (EditDocument ed = EditDocument.open(params)) {
            ed.requireStructTree("Marking structure elements as /Artifact");
            NodeLookup lookup = NodeLookup.of(ed.pdf());
            List<COSDictionary> elems = new ArrayList<>();
            for (String id : ids) {
                if (NodeIds.ROOT.equals(id)) {
                    throw new EngineException("The structure tree root cannot be marked as /Artifact.");
                }
                elems.add(lookup.node(id).dictionary());
            }
            int converted = markAsArtifact(ed.pdf(), elems);
            ed.save();
            r.put("markedCount", ids.size());
            r.put("artifactSequences", converted);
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

    /**
     * Removes the elements from the tree, turns their marked content into /Artifact and rebuilds
     * the ParentTree. Returns the number of marked-content sequences converted.
     */
    static int markAsArtifact(PDDocument doc, List<COSDictionary> elems) throws IOException {
        TreeEditor tree = new TreeEditor(doc.getDocumentCatalog().getStructureTreeRoot().getCOSObject());
        // Correct /P links first: the page an element's MCIDs belong to is inherited along them.
        tree.fixParentLinks();
        Set<COSDictionary> unique = Collections.newSetFromMap(new IdentityHashMap<>());
        List<TreeEditor.ContentRef> refs = new ArrayList<>();
        List<COSDictionary> objects = new ArrayList<>();
        for (COSDictionary e : elems) {
            if (unique.add(e)) {
                refs.addAll(tree.content(e, true));
                objects.addAll(tree.objectRefs(e));
            }
        }
        for (COSDictionary e : unique) {
            tree.detach(e);
        }
        for (COSDictionary obj : objects) {
            obj.removeItem(COSName.STRUCT_PARENT);
        }
        int converted = ArtifactConverter.convert(doc, refs);
        List<COSDictionary> released = new ArrayList<>();
        for (TreeEditor.ContentRef ref : refs) {
            released.add(ref.stream() != null ? ref.stream() : ref.page());
        }
        tree.rebuildParentTree(released);
        return converted;
    }
}
