package app.ovra.engine.analysis;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.MethodRegistry;
import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.protocol.Worker;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.FileTime;
import java.util.ArrayList;
import java.util.List;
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
        InspectionCache cache = new InspectionCache();
        AnalyzeMethod m = method(cache);
        JsonNode first = m.handle(params(p, null));
        JsonNode second = m.handle(params(p, "ua2"));
        assertEquals(List.of("ua1", "ua2"), validated);
        assertSame(first.get("inspection"), second.get("inspection"));
        assertEquals(1, first.get("validation").get("failedChecks").asInt());
        assertEquals(1, first.get("inspection").get("pageCount").asInt());

        // A changed file is inspected again.
        Files.setLastModifiedTime(p, FileTime.fromMillis(Files.getLastModifiedTime(p).toMillis() + 5000));
        JsonNode third = m.handle(params(p, "ua1"));
        assertNotSame(first.get("inspection"), third.get("inspection"));
        assertEquals(first.get("inspection"), third.get("inspection"));
    }

    @Test
    void cacheIsBounded() throws Exception {
        InspectionCache cache = new InspectionCache();
        for (int i = 0; i < InspectionCache.CAPACITY + 3; i++) {
            cache.inspection(simplePdf("f" + i + ".pdf", "t" + i));
        }
        assertEquals(InspectionCache.CAPACITY, cache.size());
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
        AnalyzeMethod m = method(new InspectionCache());
        record Case(Path path, String expected) {}
        for (Case c : List.of(new Case(encrypted, "password-protected (encrypted)"), new Case(text, "Not a PDF file"),
                new Case(missing, "PDF file does not exist"), new Case(dir, "PDF file does not exist"))) {
            EngineException e = assertThrows(EngineException.class, () -> m.handle(params(c.path, "ua1")));
            assertTrue(e.getMessage().contains(c.expected), e.getMessage());
            assertTrue(e.getMessage().contains(c.path.toString()), e.getMessage());
        }
        assertTrue(validated.isEmpty());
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
