package app.ovra.engine.protocol;

import java.util.Map;
import java.util.TreeMap;

/** Maps method names to handlers. Each handler lives in its own class; this is the only list. */
public final class MethodRegistry {
    private final Map<String, MethodHandler> handlers = new TreeMap<>();

    public MethodRegistry register(String method, MethodHandler handler) {
        if (handlers.putIfAbsent(method, handler) != null) {
            throw new IllegalStateException("method registered twice: " + method);
        }
        return this;
    }

    public MethodHandler find(String method) {
        return handlers.get(method);
    }

    /** The registry the worker serves. */
    public static MethodRegistry standard() {
        MethodRegistry r = new MethodRegistry();
        r.register("ping", new PingMethod());
        r.register("createSamplePdf", new app.ovra.engine.sample.CreateSamplePdfMethod());
        r.register("searchText", new app.ovra.engine.search.SearchTextMethod());
        // Further methods are registered here as they are built.
        return r;
    }
}
