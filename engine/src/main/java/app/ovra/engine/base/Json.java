package app.ovra.engine.base;

import com.fasterxml.jackson.core.JsonGenerator;
import com.fasterxml.jackson.core.StreamReadFeature;
import com.fasterxml.jackson.core.json.JsonReadFeature;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.ObjectMapper;
import com.fasterxml.jackson.databind.SerializationFeature;
import com.fasterxml.jackson.databind.json.JsonMapper;
import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.JsonNodeFactory;
import com.fasterxml.jackson.databind.node.ObjectNode;

/** The engine's one JSON mapper and small helpers for reading request params. */
public final class Json {
    public static final ObjectMapper MAPPER = JsonMapper.builder()
            .enable(StreamReadFeature.STRICT_DUPLICATE_DETECTION)
            .disable(JsonReadFeature.ALLOW_NON_NUMERIC_NUMBERS)
            .disable(JsonGenerator.Feature.AUTO_CLOSE_TARGET)
            .disable(SerializationFeature.INDENT_OUTPUT)
            .build();

    private Json() {}

    public static ObjectNode object() {
        return JsonNodeFactory.instance.objectNode();
    }

    public static ArrayNode array() {
        return JsonNodeFactory.instance.arrayNode();
    }

    /** A required string parameter. */
    public static String requireString(JsonNode params, String key) throws EngineException {
        JsonNode v = params.get(key);
        if (v == null || !v.isTextual()) {
            throw new EngineException("Missing or invalid parameter \"" + key + "\" (expected a string)");
        }
        return v.asText();
    }

    /** An optional string parameter; absent and null both give null. */
    public static String optString(JsonNode params, String key) throws EngineException {
        JsonNode v = params.get(key);
        if (v == null || v.isNull()) {
            return null;
        }
        if (!v.isTextual()) {
            throw new EngineException("Invalid parameter \"" + key + "\" (expected a string)");
        }
        return v.asText();
    }

    /** An optional boolean parameter; absent and null both give null. */
    public static Boolean optBoolean(JsonNode params, String key) throws EngineException {
        JsonNode v = params.get(key);
        if (v == null || v.isNull()) {
            return null;
        }
        if (!v.isBoolean()) {
            throw new EngineException("Invalid parameter \"" + key + "\" (expected true or false)");
        }
        return v.booleanValue();
    }
}
