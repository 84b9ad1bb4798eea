package app.ovra.engine;

import app.ovra.engine.analysis.AnalyzeMethod;
import app.ovra.engine.analysis.InspectMethod;
import app.ovra.engine.analysis.InspectionCache;
import app.ovra.engine.autotag.VectorAutoTagMethod;
import app.ovra.engine.autofix.AutofixMethod;
import app.ovra.engine.base.MethodHandler;
import app.ovra.engine.edits.ChangeNodeTagMethod;
import app.ovra.engine.edits.MarkArtifactMethod;
import app.ovra.engine.edits.MarkUntaggedArtifactMethod;
import app.ovra.engine.edits.ReorderMethod;
import app.ovra.engine.edits.UnwrapTableMethod;
import app.ovra.engine.edits.UpdateFiguresMethod;
import app.ovra.engine.edits.UpdateFormFieldsMethod;
import app.ovra.engine.edits.UpdateMetadataMethod;
import app.ovra.engine.edits.UpdateTablesMethod;
import app.ovra.engine.ocr.OcrTagMethod;
import app.ovra.engine.sample.CreateSamplePdfMethod;
import app.ovra.engine.search.SearchTextMethod;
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
        r.register("createSamplePdf", new CreateSamplePdfMethod());
        r.register("searchText", new SearchTextMethod());
        // One cache serves both, so "inspect" right after "analyze" of the same file reads nothing again.
        InspectionCache inspections = new InspectionCache();
        r.register("analyze", new AnalyzeMethod(inspections, app.ovra.engine.validation.Validation::validate));
        r.register("inspect", new InspectMethod(inspections));
        r.register("markArtifact", new MarkArtifactMethod());
        r.register("changeNodeTag", new ChangeNodeTagMethod());
        r.register("reorder", new ReorderMethod());
        r.register("updateTables", new UpdateTablesMethod());
        r.register("unwrapTable", new UnwrapTableMethod());
        r.register("updateFigures", new UpdateFiguresMethod());
        r.register("updateFormFields", new UpdateFormFieldsMethod());
        r.register("updateMetadata", new UpdateMetadataMethod());
        r.register("markUntaggedArtifact", new MarkUntaggedArtifactMethod());
        r.register("autofix", new AutofixMethod());
        r.register("vectorAutoTag", new VectorAutoTagMethod());
        r.register("ocrTag", new OcrTagMethod());
        // Further methods are registered here as they are built.
        return r;
    }
}
