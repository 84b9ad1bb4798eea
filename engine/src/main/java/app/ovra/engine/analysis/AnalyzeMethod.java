package app.ovra.engine.analysis;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.base.MethodHandler;
import app.ovra.engine.validation.Validation;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.file.Path;

/**
 * "analyze" {path, flavour}: {@code {inspection, validation}}. The inspection is cached per file
 * version, so switching the validation profile re-runs only the validation.
 */
public final class AnalyzeMethod implements MethodHandler {
    /** The conformance check; {@link Validation#validate} in the worker. */
    @FunctionalInterface
    public interface Validator {
        ObjectNode validate(Path pdf, String flavour) throws EngineException;
    }

    private final InspectionCache cache;
    private final Validator validator;

    public AnalyzeMethod() {
        this(new InspectionCache(), Validation::validate);
    }

    public AnalyzeMethod(InspectionCache cache, Validator validator) {
        this.cache = cache;
        this.validator = validator;
    }

    @Override
    public JsonNode handle(JsonNode params) throws EngineException {
        String pathText = Json.requireString(params, "path");
        String flavour = Validation.normaliseFlavour(Json.optString(params, "flavour"));
        Path path;
        try {
            path = Path.of(pathText);
        } catch (RuntimeException e) {
            throw new EngineException("Invalid path: \"" + pathText + "\"");
        }
        ObjectNode inspection = cache.inspection(path);
        ObjectNode validation = validator.validate(path, flavour);
        ObjectNode out = Json.object();
        out.set("inspection", inspection);
        out.set("validation", validation);
        return out;
    }
}
