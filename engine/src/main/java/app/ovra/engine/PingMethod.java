package app.ovra.engine;

import app.ovra.engine.base.EngineVersions;
import app.ovra.engine.base.Json;
import app.ovra.engine.base.MethodHandler;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.util.Locale;

/** "ping": proves the worker is alive and reports its locale and library versions. */
final class PingMethod implements MethodHandler {
    @Override
    public JsonNode handle(JsonNode params) {
        ObjectNode r = Json.object();
        r.put("engine", "ovra-engine");
        r.put("locale", Locale.getDefault().toLanguageTag());
        r.put("version", EngineVersions.engineVersion());
        r.put("pdfbox", EngineVersions.pdfboxVersion());
        r.put("verapdf", EngineVersions.verapdfVersion());
        r.put("java", System.getProperty("java.version", ""));
        return r;
    }
}
