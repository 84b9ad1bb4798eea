package app.ovra.engine.analysis;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.MethodRegistry;
import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.base.MemoryRelief;
import app.ovra.engine.protocol.Worker;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.FileTime;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import org.apache.pdfbox.pdmodel.encryption.AccessPermission;
import org.apache.pdfbox.pdmodel.encryption.StandardProtectionPolicy;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class AnalyzeMethodTest {
    @TempDir
    Path dir;

    private final List<String> validated = new ArrayList<>();

    private AnalyzeMethod method(InspectionCache cache) {
        return new AnalyzeMethod(cache, (p, flavour) -> {
            validated.add(flavour);
            ObjectNode v = Json.object();
            v.put("compliant", false);
            v.put("failedChecks", 1);
            return v;
        });
    }

    private static ObjectNode params(Path p, String flavour) {
        ObjectNode o = Json.object();
        o.put("path", p.toString());
        if (flavour != null) {
            o.put("flavour", flavour);
        }
        return o;
    }

    private Path simplePdf(String name, String text) throws Exception {
        try (Fixtures f = new Fixtures()) {
            f.page("BT /F1 12 Tf 72 700 Td (" + text + ") Tj ET");
            return f.save(dir, name);
        }
    }

    @Test
    void profileSwitchReusesTheInspection() throws Exception {
        Path p = simplePdf("a.pdf", "one");
        List<Path> inspected = new ArrayList<>();
        InspectionCache cache = new InspectionCache(1 << 20, path -> {
            inspected.add(path);
            return InspectionCache.inspectFile(path);
        });
        AnalyzeMethod m = method(cache);
        JsonNode first = m.handle(params(p, null));
        JsonNode second = m.handle(params(p, "ua2"));
        assertEquals(List.of("ua1", "ua2"), validated);
        assertEquals(List.of(p), inspected);
        assertEquals(first.get("inspection"), second.get("inspection"));
        assertEquals(1, first.get("validation").get("failedChecks").asInt());
        assertEquals(1, first.get("inspection").get("pageCount").asInt());

        // A changed file is inspected again.
        Files.setLastModifiedTime(p, FileTime.fromMillis(Files.getLastModifiedTime(p).toMillis() + 5000));
        JsonNode third = m.handle(params(p, "ua1"));
        assertEquals(List.of(p, p), inspected);
        assertEquals(first.get("inspection"), third.get("inspection"));
    }

    /** A cache over files of the given record sizes (bytes of JSON text), counting how often each is inspected. */
    private final class SizedRecords {
        final List<String> inspected = new ArrayList<>();
        final InspectionCache cache;

        SizedRecords(long budget) {
            cache = new InspectionCache(budget, path -> {
                String name = path.getFileName().toString();
                inspected.add(name);
                if (name.startsWith("oom")) {
                    throw new OutOfMemoryError("Java heap space");
                }
                return record(Integer.parseInt(name.substring(0, name.indexOf('.'))));
            });
        }

        /** Analyses the file named "<size>.pdf" (or "oom-..." to run out of memory). */
        void open(String name) throws Exception {
            Path p = dir.resolve(name);
            if (!Files.exists(p)) {
                Files.writeString(p, "%PDF-1.7\n");
            }
            cache.inspection(p);
        }

        /** A valid JSON object of exactly {@code size} bytes. */
        static List<byte[]> record(int size) {
            return List.of(("{\"pad\":\"" + "x".repeat(size - 10) + "\"}").getBytes(StandardCharsets.UTF_8));
        }
    }

    @Test
    void cacheIsBoundedByTheBytesItHolds() throws Exception {
        long entry = 1000 + InspectionCache.ENTRY_OVERHEAD_BYTES;
        SizedRecords r = new SizedRecords(3 * entry);
        for (String f : List.of("1000.pdf", "1000.b.pdf", "1000.c.pdf")) {
            r.open(f);
        }
        assertEquals(3, r.cache.size());
        assertEquals(3 * entry, r.cache.heldBytes());

        // Using the eldest makes it the youngest: the next arrival pushes out the second one instead.
        r.open("1000.pdf");
        r.open("1000.d.pdf");
        assertEquals(3, r.cache.size());
        r.open("1000.pdf");
        r.open("1000.b.pdf");
        assertEquals(List.of("1000.pdf", "1000.b.pdf", "1000.c.pdf", "1000.d.pdf", "1000.b.pdf"), r.inspected);

        // One large record displaces as many small ones as it needs; one larger than the budget is not kept.
        r.open("2000.pdf");
        assertEquals(2, r.cache.size());
        assertTrue(r.cache.heldBytes() <= 3 * entry, String.valueOf(r.cache.heldBytes()));
        r.open("5000.pdf");
        r.open("5000.pdf");
        assertEquals(2, r.inspected.stream().filter("5000.pdf"::equals).count());
        assertEquals(2, r.cache.size());
    }

    @Test
    void runningOutOfMemoryDropsTheCache() throws Exception {
        SizedRecords r = new SizedRecords(1 << 20);
        r.open("100.pdf");
        r.open("200.pdf");
        assertThrows(OutOfMemoryError.class, () -> r.open("oom.pdf"));
        assertEquals(0, r.cache.size());
        assertEquals(0, r.cache.heldBytes());

        // The worker drops registered caches when any request runs out of memory.
        r.open("100.pdf");
        assertEquals(1, r.cache.size());
        MemoryRelief.relieve();
        assertEquals(0, r.cache.size());
    }

    @Test
    void workerStaysUsableAfterRunningOutOfMemory() throws Exception {
        SizedRecords r = new SizedRecords(1 << 20);
        MethodRegistry registry = new MethodRegistry().register("analyze", method(r.cache));
        Worker worker = new Worker(registry::find);
        for (String name : List.of("100.pdf", "oom.pdf")) {
            Files.writeString(dir.resolve(name), "%PDF-1.7\n");
        }
        List<JsonNode> replies = new ArrayList<>();
        for (String name : List.of("100.pdf", "oom.pdf", "100.pdf")) {
            ObjectNode request = Json.object();
            request.put("id", name);
            request.put("method", "analyze");
            request.set("params", params(dir.resolve(name), "ua1"));
            replies.add(Json.MAPPER.readTree(worker.handleLine(request.toString())));
        }
        assertTrue(replies.get(0).get("ok").asBoolean());
        assertEquals(false, replies.get(1).get("ok").asBoolean());
        assertTrue(replies.get(1).get("error").asText().contains("ran out of memory"));
        assertTrue(replies.get(2).get("ok").asBoolean(), replies.get(2).toString());
        assertEquals(replies.get(0).get("result"), replies.get(2).get("result"));
        // The record cached before the failure was dropped with the rest, so the file was inspected again.
        assertEquals(List.of("100.pdf", "oom.pdf", "100.pdf"), r.inspected);
    }

    @Test
    void unreadableInputsGiveClearMessages() throws Exception {
        Path encrypted = dir.resolve("locked.pdf");
        try (Fixtures f = new Fixtures()) {
            f.page("BT /F1 12 Tf 72 700 Td (secret) Tj ET");
            StandardProtectionPolicy policy = new StandardProtectionPolicy("owner", "user", new AccessPermission());
            policy.setEncryptionKeyLength(128);
            f.doc.protect(policy);
            f.doc.save(encrypted.toFile());
        }
        Path text = dir.resolve("notes.pdf");
        Files.writeString(text, "just some text, not a PDF\n");
        Path missing = dir.resolve("missing.pdf");
        record Case(Path path, String expected) {}
        // Inspected first (a large file) or beside the validation: the inspection's message either way.
        for (long concurrentMax : new long[] {0, Long.MAX_VALUE}) {
            AnalyzeMethod m = new AnalyzeMethod(new InspectionCache(), (p, flavour) -> {
                validated.add(flavour);
                return Json.object();
            }, concurrentMax);
            for (Case c : List.of(new Case(encrypted, "password-protected (encrypted)"),
                    new Case(text, "Not a PDF file"), new Case(missing, "PDF file does not exist"),
                    new Case(dir, "PDF file does not exist"))) {
                EngineException e = assertThrows(EngineException.class, () -> m.handle(params(c.path, "ua1")));
                assertTrue(e.getMessage().contains(c.expected), e.getMessage());
                assertTrue(e.getMessage().contains(c.path.toString()), e.getMessage());
            }
            if (concurrentMax == 0) {
                assertTrue(validated.isEmpty());
            }
        }
    }

    @Test
    void smallFilesAreInspectedBesideTheValidationLargeOnesFirst() throws Exception {
        Path p = simplePdf("side.pdf", "beside");
        for (long concurrentMax : new long[] {Long.MAX_VALUE, 0}) {
            CountDownLatch validating = new CountDownLatch(1);
            List<Boolean> overlapped = new ArrayList<>();
            List<String> threads = new ArrayList<>();
            InspectionCache cache = new InspectionCache(1 << 20, path -> {
                // Beside the validation, the validator starts meanwhile; inspected first, it cannot.
                try {
                    overlapped.add(validating.await(concurrentMax == 0 ? 200 : 10_000, TimeUnit.MILLISECONDS));
                } catch (InterruptedException e) {
                    throw new AssertionError(e);
                }
                return InspectionCache.inspectFile(path);
            });
            AnalyzeMethod m = new AnalyzeMethod(cache, (path, flavour) -> {
                threads.add(Thread.currentThread().getName());
                validating.countDown();
                return Json.object().put("compliant", true);
            }, concurrentMax);
            JsonNode r = m.handle(params(p, "ua1"));
            assertEquals(List.of(concurrentMax != 0), overlapped);
            // veraPDF keeps per-thread state: the validation always runs on the caller's thread.
            assertEquals(List.of(Thread.currentThread().getName()), threads);
            assertEquals(1, r.get("inspection").get("pageCount").asInt());
            assertTrue(r.get("validation").get("compliant").asBoolean());
        }
    }

    @Test
    void servedByTheWorker() throws Exception {
        Path p = simplePdf("w.pdf", "worker");
        Worker worker = new Worker(MethodRegistry.standard()::find);
        ObjectNode request = Json.object();
        request.put("id", "7");
        request.put("method", "analyze");
        request.set("params", params(p, "ua1"));
        JsonNode reply = Json.MAPPER.readTree(worker.handleLine(request.toString()));
        assertEquals("7", reply.get("id").asText());
        assertTrue(reply.get("ok").asBoolean(), reply.toString());
        assertEquals(1, reply.get("result").get("inspection").get("pageCount").asInt());
        assertTrue(reply.get("result").get("validation").get("compliant").isBoolean());

        request.set("params", params(dir.resolve("gone.pdf"), "ua1"));
        reply = Json.MAPPER.readTree(worker.handleLine(request.toString()));
        assertEquals(false, reply.get("ok").asBoolean());
        assertTrue(reply.get("error").asText().startsWith("PDF file does not exist"));
    }

    @Test
    void badParamsAreRejected() throws Exception {
        Path p = simplePdf("a.pdf", "x");
        AnalyzeMethod m = method(new InspectionCache());
        EngineException e = assertThrows(EngineException.class, () -> m.handle(params(p, "pdfa1b")));
        assertTrue(e.getMessage().contains("pdfa1b"), e.getMessage());
        assertThrows(EngineException.class, () -> m.handle(Json.object()));
    }
}
