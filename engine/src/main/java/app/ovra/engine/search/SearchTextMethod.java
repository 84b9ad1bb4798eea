package app.ovra.engine.search;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.base.MethodHandler;
import com.fasterxml.jackson.databind.JsonNode;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.nio.file.Paths;

/** "searchText" {path, query, caseSensitive, maxMatches}. */
public final class SearchTextMethod implements MethodHandler {
    @Override
    public JsonNode handle(JsonNode params) throws EngineException {
        String raw = Json.requireString(params, "path");
        String query = Json.requireString(params, "query");
        boolean caseSensitive = false;
        JsonNode cs = params.get("caseSensitive");
        if (cs != null && !cs.isNull()) {
            if (!cs.isBoolean()) {
                throw new EngineException("Invalid parameter \"caseSensitive\" (expected true or false)");
            }
            caseSensitive = cs.asBoolean();
        }
        long max = TextSearch.DEFAULT_MAX_MATCHES;
        JsonNode mm = params.get("maxMatches");
        if (mm != null && !mm.isNull()) {
            if (!mm.isIntegralNumber()) {
                throw new EngineException("Invalid parameter \"maxMatches\" (expected a whole number)");
            }
            max = mm.canConvertToLong() ? mm.asLong() : Long.MAX_VALUE;
        }
        Path path;
        try {
            path = Paths.get(raw);
        } catch (InvalidPathException e) {
            throw new EngineException("Invalid path \"" + raw + "\"");
        }
        return TextSearch.search(path, query, caseSensitive, TextSearch.clampMaxMatches(max));
    }
}
