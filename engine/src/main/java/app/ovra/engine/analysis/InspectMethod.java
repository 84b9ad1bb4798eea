package app.ovra.engine.analysis;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.base.MethodHandler;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;

/**
 * "inspect" {path}: what the OCR-and-tag job decides its path from, {@code {hasStructTree, pageCount, language,
 * scannedPages, isLikelyScanned}}. The values are read from the same inspection record "analyze" reports (and
 * from the same cache, so a document the core has just analysed is not read again); "language" is the trimmed
 * catalog /Lang, or "" when the document declares none.
 */
public final class InspectMethod implements MethodHandler {
    private final InspectionCache cache;

    public InspectMethod(InspectionCache cache) {
        this.cache = cache;
    }

    @Override
    public JsonNode handle(JsonNode params) throws EngineException {
        String pathText = Json.requireString(params, "path");
        Path path;
        try {
            path = Path.of(pathText);
        } catch (InvalidPathException e) {
            throw new EngineException("Invalid path: \"" + pathText + "\"");
        }
        return reply(cache.inspection(path));
    }

    /** The reply's members taken from an inspection record. */
    static ObjectNode reply(JsonNode inspection) {
        ObjectNode out = Json.object();
        out.put("hasStructTree", inspection.path("hasStructTree").asBoolean(false));
        out.put("pageCount", inspection.path("pageCount").asInt(0));
        out.put("language", inspection.path("language").asText("").strip());
        JsonNode scanned = inspection.path("scannedPages");
        out.set("scannedPages", scanned.isArray() ? scanned.deepCopy() : Json.array());
        out.put("isLikelyScanned", inspection.path("isLikelyScanned").asBoolean(false));
        return out;
    }
}
