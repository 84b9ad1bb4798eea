package app.ovra.engine.edits;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.base.MethodHandler;
import app.ovra.engine.structure.StructNode;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;

/**
 * "updateFigures": sets each figure's /Alt (an empty text removes it) or, with "markAsArtifact",
 * takes the figure out of the tree and turns its content into /Artifact ("warnings" as for
 * "markArtifact").
 */
public final class UpdateFiguresMethod implements MethodHandler {

    @Override
    public JsonNode handle(JsonNode params) throws Exception {
        List<UpdateLists.Item> list = UpdateLists.require(params, "figureId");
        ObjectNode r = Json.object();
        try (EditDocument ed = EditDocument.open(params)) {
            int altApplied = 0;
            List<StructNode> artifacts = new ArrayList<>();
            ArrayNode warnings = Json.array();
            if (!list.isEmpty()) {
                ed.requireStructTree("Editing figures");
                NodeLookup lookup = NodeLookup.of(ed.pdf());
                List<COSDictionary> altTargets = new ArrayList<>();
                List<String> alts = new ArrayList<>();
                for (UpdateLists.Item u : list) {
                    String id = u.id();
                    String alt = u.text("altText");
                    Boolean art = u.optBoolean("markAsArtifact");
                    if (art == null) {
                        throw new EngineException("Missing or invalid \"markAsArtifact\" for \"" + id + "\" (expected true or false)");
                    }
                    StructNode fig = lookup.node(id, Set.of("Figure"), "a figure");
                    if (art) {
                        artifacts.add(fig);
                    } else {
                        altTargets.add(fig.dictionary());
                        alts.add(alt);
                    }
                }
                for (int i = 0; i < altTargets.size(); i++) {
                    if (alts.get(i).isEmpty()) {
                        altTargets.get(i).removeItem(COSName.ALT);
                    } else {
                        altTargets.get(i).setString(COSName.ALT, alts.get(i));
                    }
                    altApplied++;
                }
                if (!artifacts.isEmpty()) {
                    warnings = ElementArtifacts.markAsArtifact(ed.pdf(), artifacts).warnings();
                }
            }
            ed.save();
            r.put("altTextApplied", altApplied);
            r.put("artifactsApplied", artifacts.size());
            r.set("warnings", warnings);
        }
        return r;
    }
}
