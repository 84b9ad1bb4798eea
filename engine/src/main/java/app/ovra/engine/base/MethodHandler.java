package app.ovra.engine.base;

import com.fasterxml.jackson.databind.JsonNode;

/** One engine method: takes the request's params object, returns the reply's result value. */
@FunctionalInterface
public interface MethodHandler {
    /**
     * @param params the request's "params" (never null; an empty object when the request had none)
     * @return the result value; thrown exceptions become {"ok":false,"error":message}
     */
    JsonNode handle(JsonNode params) throws Exception;
}
