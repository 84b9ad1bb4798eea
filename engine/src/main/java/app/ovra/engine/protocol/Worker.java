package app.ovra.engine.protocol;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.base.MemoryRelief;
import app.ovra.engine.base.Utf8Chunks;
import app.ovra.engine.base.MethodHandler;
import com.fasterxml.jackson.databind.DeserializationFeature;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.ObjectReader;
import com.fasterxml.jackson.databind.node.NullNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.BufferedOutputStream;
import java.io.BufferedReader;
import java.io.FileDescriptor;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.io.PrintStream;
import java.io.Reader;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.TimeUnit;
import java.util.function.Function;

/**
 * The line-protocol loop: one JSON request per input line, one JSON reply per output line.
 *
 * <p>Only replies reach the real standard output. Everything else the JVM or a library prints
 * goes to standard error, so a stray print can never be read as a reply.
 *
 * <p>A worker serving several requests at once answers each as it finishes, so replies may come out of request
 * order; each echoes its request's id, and the caller matches them by it.
 */
public final class Worker {
    private static final ObjectReader STRICT_READER =
            Json.MAPPER.reader().with(DeserializationFeature.FAIL_ON_TRAILING_TOKENS);

    private final Function<String, MethodHandler> methods;
    private final int threads;

    /** A worker serving the methods {@code methods} finds by name (null for an unknown name), one request at a time. */
    public Worker(Function<String, MethodHandler> methods) {
        this(methods, 1);
    }

    /** As above, serving up to {@code threads} requests at once. */
    public Worker(Function<String, MethodHandler> methods, int threads) {
        this.methods = methods;
        this.threads = Math.max(1, threads);
    }

    /**
     * Runs the loop on the process's standard streams until input ends, serving up to {@code threads} requests at
     * once. Returns the exit status.
     */
    public static int runOnStandardStreams(Function<String, MethodHandler> methods, int threads) throws IOException {
        PrintStream toStderr = new PrintStream(new FileOutputStream(FileDescriptor.err), true, StandardCharsets.UTF_8);
        return run(methods, threads, new FileInputStream(FileDescriptor.in), new FileOutputStream(FileDescriptor.out),
                toStderr);
    }

    /**
     * Serves {@code methods} with requests from {@code in} and replies on {@code replies}. From here on,
     * System.out and System.err both go to {@code diagnostics}, so nothing else can reach the reply stream.
     */
    public static int run(Function<String, MethodHandler> methods, InputStream in, OutputStream replies,
            PrintStream diagnostics)
            throws IOException {
        return run(methods, 1, in, replies, diagnostics);
    }

    /** As above, serving up to {@code threads} requests at once. */
    public static int run(Function<String, MethodHandler> methods, int threads, InputStream in, OutputStream replies,
            PrintStream diagnostics)
            throws IOException {
        OutputStream out = new BufferedOutputStream(replies, 65536);
        System.setOut(diagnostics);
        System.setErr(diagnostics);
        new Worker(methods, threads).serve(new InputStreamReader(in, StandardCharsets.UTF_8), reply -> {
            Utf8Chunks.writeTo(reply, out);
            out.write('\n');
            out.flush();
        });
        return 0;
    }

    /** Serves requests from {@code in} until end of input, writing one reply line per request line. */
    public void serve(Reader in, Writer out) throws IOException {
        serve(in, reply -> {
            out.write(Utf8Chunks.toString(reply));
            out.write('\n');
            out.flush();
        });
    }

    private interface ReplySink {
        void write(List<byte[]> utf8Reply) throws IOException;
    }

    private void serve(Reader in, ReplySink sink) throws IOException {
        BufferedReader reader = new BufferedReader(in, 8192);
        if (threads > 1) {
            serveAtOnce(reader, sink);
            return;
        }
        String line;
        while ((line = reader.readLine()) != null) {
            // A blank line is answered too (with an error), so every line sent gets exactly one reply.
            sink.write(reply(line));
        }
    }

    /**
     * Reads on while earlier requests are served; each reply is written whole as its request finishes. At the end
     * of input the requests already read are still answered.
     */
    private void serveAtOnce(BufferedReader reader, ReplySink sink) throws IOException {
        ExecutorService pool = Executors.newFixedThreadPool(threads, r -> {
            Thread t = new Thread(r, "ovra-request");
            t.setDaemon(true);
            return t;
        });
        try {
            String line;
            while ((line = reader.readLine()) != null) {
                String request = line;
                pool.execute(() -> {
                    List<byte[]> reply = reply(request);
                    synchronized (sink) {
                        try {
                            sink.write(reply);
                        } catch (IOException e) {
                            // The reader of the replies is gone; the end of input follows.
                        }
                    }
                });
            }
        } finally {
            pool.shutdown();
            try {
                while (!pool.awaitTermination(1, TimeUnit.MINUTES)) {
                    // requests still running
                }
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }
    }

    /** Handles one request line and returns its reply as compact JSON (no line feed). */
    public String handleLine(String line) {
        return Utf8Chunks.toString(reply(line));
    }

    /**
     * Handles one request line and returns its reply as compact UTF-8 JSON (no line feed), in chunks. The reply is
     * never one string or one array: large records are copied through as their UTF-8 text.
     */
    List<byte[]> reply(String line) {
        JsonNode id = NullNode.instance;
        ObjectNode reply = Json.object();
        try {
            if (line.isBlank()) {
                throw new EngineException("Invalid request line: empty");
            }
            JsonNode request;
            try {
                // Anything after the first value (a second request on the same line) refuses the whole line:
                // answering only the first would silently drop the rest.
                request = STRICT_READER.readTree(line);
            } catch (com.fasterxml.jackson.core.JsonProcessingException e) {
                throw new EngineException("Invalid request line: " + e.getOriginalMessage());
            }
            if (request == null || !request.isObject()) {
                throw new EngineException("Invalid request: expected a JSON object");
            }
            if (request.has("id")) {
                id = request.get("id");
            }
            JsonNode methodNode = request.get("method");
            if (methodNode == null || !methodNode.isTextual()) {
                throw new EngineException("Invalid request: missing \"method\"");
            }
            String method = methodNode.asText();
            MethodHandler handler = methods.apply(method);
            if (handler == null) {
                throw new EngineException("Unknown method: " + method);
            }
            JsonNode params = request.get("params");
            if (params == null || params.isNull()) {
                params = Json.object();
            }
            JsonNode result = handler.handle(params);
            reply.set("id", id);
            reply.put("ok", true);
            reply.set("result", result == null ? NullNode.instance : result);
        } catch (Throwable t) {
            if (t instanceof OutOfMemoryError) {
                // What the request built is garbage now; drop the caches too, so the next request has room.
                MemoryRelief.relieve();
            }
            reply.removeAll();
            reply.set("id", id);
            reply.put("ok", false);
            reply.put("error", messageOf(t));
            if (!(t instanceof EngineException)) {
                t.printStackTrace(System.err);
            }
        }
        try {
            Utf8Chunks bytes = new Utf8Chunks();
            Json.MAPPER.writeValue(bytes, reply);
            return bytes.chunks();
        } catch (Throwable t) {
            reply = null;
            if (t instanceof OutOfMemoryError) {
                MemoryRelief.relieve();
            }
            // Serialising the result failed (for example out of memory): still answer this request.
            ObjectNode fallback = Json.object();
            fallback.set("id", id);
            fallback.put("ok", false);
            fallback.put("error", "Failed to write reply: " + messageOf(t));
            return List.of(fallback.toString().getBytes(StandardCharsets.UTF_8));
        }
    }

    static String messageOf(Throwable t) {
        if (t instanceof OutOfMemoryError) {
            return "The engine ran out of memory while processing this document";
        }
        String m = t.getMessage();
        if (m == null || m.isBlank()) {
            return t.getClass().getSimpleName();
        }
        return m;
    }
}
