package app.ovra.engine.protocol;

import java.util.Collections;
import java.util.Map;
import java.util.Set;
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

    /** The names of the registered methods, sorted. */
    public Set<String> names() {
        return Collections.unmodifiableSet(handlers.keySet());
    }

    /** The registry the worker serves. */
    public static MethodRegistry standard() {
        MethodRegistry r = new MethodRegistry();
        r.register("ping", new PingMethod());
        r.register("createSamplePdf", new app.ovra.engine.sample.CreateSamplePdfMethod());
        r.register("searchText", new app.ovra.engine.search.SearchTextMethod());
        r.register("analyze", new app.ovra.engine.analysis.AnalyzeMethod());
        r.register("markArtifact", new app.ovra.engine.edits.MarkArtifactMethod());
        r.register("changeNodeTag", new app.ovra.engine.edits.ChangeNodeTagMethod());
        r.register("reorder", new app.ovra.engine.edits.ReorderMethod());
        r.register("updateTables", new app.ovra.engine.edits.UpdateTablesMethod());
        r.register("unwrapTable", new app.ovra.engine.edits.UnwrapTableMethod());
        r.register("updateFigures", new app.ovra.engine.edits.UpdateFiguresMethod());
        r.register("updateFormFields", new app.ovra.engine.edits.UpdateFormFieldsMethod());
        r.register("updateMetadata", new app.ovra.engine.edits.UpdateMetadataMethod());
        r.register("markUntaggedArtifact", new app.ovra.engine.edits.MarkUntaggedArtifactMethod());
        r.register("autofix", new app.ovra.engine.autofix.AutofixMethod());
        // Further methods are registered here as they are built.
        return r;
    }
}
