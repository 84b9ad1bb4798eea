package app.ovra.engine.analysis;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.base.MethodHandler;
import app.ovra.engine.validation.Validation;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.concurrent.Callable;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Future;
import java.util.concurrent.SynchronousQueue;
import java.util.concurrent.ThreadPoolExecutor;
import java.util.concurrent.TimeUnit;

/**
 * "analyze" {path, flavour}: {@code {inspection, validation}}. The inspection is cached per file
 * version, so switching the validation profile re-runs only the validation.
 *
 * <p>The inspection (PDFBox) runs on a second thread beside the validation (veraPDF), which reads the file with
 * its own parser; each takes about as long as the other on most documents. A large file is done one after the
 * other instead, so that the two parsed documents never share the heap.
 */
public final class AnalyzeMethod implements MethodHandler {
    /** The conformance check; {@link Validation#validate} in the worker. */
    @FunctionalInterface
    public interface Validator {
        ObjectNode validate(Path pdf, String flavour) throws EngineException;
    }

    /**
     * Files up to the maximum heap divided by this are inspected beside the validation. Each side needs up to
     * about sixty times the file's size at its peak on dense tagged files, and the heap also holds the results.
     */
    static final long CONCURRENT_HEAP_PER_FILE_BYTE = 256;

    /** The inspections under way beside their validations, a thread each, ended when idle. */
    private static final ExecutorService BESIDE = besideExecutor();

    private final InspectionCache cache;
    private final Validator validator;
    private final long concurrentMaxFileBytes;

    public AnalyzeMethod() {
        this(new InspectionCache(), Validation::validate);
    }

    public AnalyzeMethod(InspectionCache cache, Validator validator) {
        this(cache, validator, Runtime.getRuntime().maxMemory() / CONCURRENT_HEAP_PER_FILE_BYTE);
    }

    /** As above; files larger than {@code concurrentMaxFileBytes} are inspected before the validation. */
    AnalyzeMethod(InspectionCache cache, Validator validator, long concurrentMaxFileBytes) {
        this.cache = cache;
        this.validator = validator;
        this.concurrentMaxFileBytes = concurrentMaxFileBytes;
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
        ObjectNode inspection;
        ObjectNode validation;
        if (cache.contains(path) || !fitsBeside(path)) {
            inspection = cache.inspection(path);
            validation = validator.validate(path, flavour);
        } else {
            Future<ObjectNode> beside = BESIDE.submit((Callable<ObjectNode>) () -> cache.inspection(path));
            try {
                validation = validator.validate(path, flavour);
            } catch (EngineException | RuntimeException | Error e) {
                // A file the inspection cannot read gets the inspection's message, as when it ran first.
                await(beside);
                throw e;
            }
            inspection = await(beside);
        }
        UnsureLanguage.route(inspection, validation);
        ObjectNode out = Json.object();
        out.set("inspection", inspection);
        out.set("validation", validation);
        return out;
    }

    private boolean fitsBeside(Path path) {
        try {
            return Files.size(path) <= concurrentMaxFileBytes;
        } catch (IOException e) {
            // Missing or unreadable: the inspection reports it, alone.
            return false;
        }
    }

    /** The inspection's result, or its own failure rethrown as it was. */
    private static ObjectNode await(Future<ObjectNode> inspection) throws EngineException {
        boolean interrupted = false;
        try {
            while (true) {
                try {
                    return inspection.get();
                } catch (InterruptedException e) {
                    interrupted = true;
                }
            }
        } catch (ExecutionException e) {
            Throwable cause = e.getCause();
            if (cause instanceof EngineException ee) {
                throw ee;
            }
            if (cause instanceof RuntimeException re) {
                throw re;
            }
            if (cause instanceof Error err) {
                throw err;
            }
            throw new EngineException("Inspection failed: " + cause, cause);
        } finally {
            if (interrupted) {
                Thread.currentThread().interrupt();
            }
        }
    }

    private static ExecutorService besideExecutor() {
        // A worker serving several analyses at once runs their inspections at once too, not one after another.
        return new ThreadPoolExecutor(0, Integer.MAX_VALUE, 30, TimeUnit.SECONDS, new SynchronousQueue<>(), r -> {
            Thread t = new Thread(r, "ovra-inspection");
            t.setDaemon(true);
            return t;
        });
    }
}
