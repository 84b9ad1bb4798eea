package app.ovra.engine.edits;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import com.fasterxml.jackson.databind.JsonNode;
import java.util.ArrayList;
import java.util.List;

/** Reading the "updates" lists of the update methods. */
final class UpdateLists {
    private UpdateLists() {}

    /** The list's elements, each with its id read from {@code idKey}. */
    static List<Item> require(JsonNode params, String idKey) throws EngineException {
        JsonNode list = params.get("updates");
        if (list == null || !list.isArray()) {
            throw new EngineException("Missing or invalid parameter \"updates\" (expected a list)");
        }
        List<Item> out = new ArrayList<>();
        for (JsonNode u : list) {
            if (!u.isObject()) {
                throw new EngineException("Invalid parameter \"updates\" (each update must be an object)");
            }
            JsonNode id = u.get(idKey);
            if (id == null || !id.isTextual()) {
                throw new EngineException("Missing or invalid \"" + idKey + "\" in update " + (out.size() + 1)
                        + " of \"updates\" (expected a string)");
            }
            out.add(new Item(u, id.asText()));
        }
        return out;
    }

    /** One update; a malformed member is reported with the update's id. */
    record Item(JsonNode json, String id) {
        String text(String key) throws EngineException {
            JsonNode v = json.get(key);
            if (v == null || !v.isTextual()) {
                throw invalid(key, "a string");
            }
            return v.asText();
        }

        /** An optional text; absent and null both give null. */
        String optText(String key) throws EngineException {
            JsonNode v = json.get(key);
            if (v == null || v.isNull()) {
                return null;
            }
            if (!v.isTextual()) {
                throw invalid(key, "a string");
            }
            return v.asText();
        }

        Integer optInt(String key) throws EngineException {
            JsonNode v = json.get(key);
            if (v == null || v.isNull()) {
                return null;
            }
            if (!v.isIntegralNumber() || !v.canConvertToInt()) {
                throw invalid(key, "a whole number");
            }
            return v.intValue();
        }

        Boolean optBoolean(String key) throws EngineException {
            JsonNode v = json.get(key);
            if (v == null || v.isNull()) {
                return null;
            }
            if (!v.isBoolean()) {
                throw invalid(key, "true or false");
            }
            return v.booleanValue();
        }

        private EngineException invalid(String key, String expected) {
            return new EngineException("Missing or invalid \"" + key + "\" for \"" + id + "\" (expected " + expected + ")");
        }
    }
}
