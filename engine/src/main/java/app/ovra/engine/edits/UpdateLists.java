package app.ovra.engine.edits;

import app.ovra.engine.protocol.EngineException;
import com.fasterxml.jackson.databind.JsonNode;

/** Reading the "updates" lists of the update methods. */
final class UpdateLists {
    private UpdateLists() {}

    static JsonNode require(JsonNode params) throws EngineException {
        JsonNode list = params.get("updates");
        if (list == null || !list.isArray()) {
            throw new EngineException("Missing or invalid parameter \"updates\" (expected a list)");
        }
        for (JsonNode u : list) {
            if (!u.isObject()) {
                throw new EngineException("Invalid parameter \"updates\" (each update must be an object)");
            }
        }
        return list;
    }

    static Integer optInt(JsonNode u, String key) throws EngineException {
        JsonNode v = u.get(key);
        if (v == null || v.isNull()) {
            return null;
        }
        if (!v.isIntegralNumber() || !v.canConvertToInt()) {
            throw new EngineException("Invalid \"" + key + "\" (expected a whole number)");
        }
        return v.intValue();
    }

    static boolean optBool(JsonNode u, String key, boolean dflt) throws EngineException {
        Boolean v = optBoolean(u, key);
        return v == null ? dflt : v;
    }

    /** An optional boolean; absent and null both give null. */
    static Boolean optBoolean(JsonNode u, String key) throws EngineException {
        JsonNode v = u.get(key);
        if (v == null || v.isNull()) {
            return null;
        }
        if (!v.isBoolean()) {
            throw new EngineException("Invalid \"" + key + "\" (expected true or false)");
        }
        return v.booleanValue();
    }
}
