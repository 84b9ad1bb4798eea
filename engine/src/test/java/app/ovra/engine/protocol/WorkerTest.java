package app.ovra.engine.protocol;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.MethodRegistry;
import app.ovra.engine.base.Json;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.TextNode;
import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.io.StringReader;
import java.io.StringWriter;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;

class WorkerTest {
    private static JsonNode parse(String s) throws Exception {
        return Json.MAPPER.readTree(s);
    }

    private static Worker workerWithTestMethods() {
        return new Worker(workerRegistry()::find);
    }

    private static MethodRegistry workerRegistry() {
        MethodRegistry r = MethodRegistry.standard();
        r.register("echo", params -> params.get("text"));
        r.register("throws", params -> {
            throw new IllegalStateException("boom");
        });
        r.register("prints", params -> {
            System.out.println("stray line that must not reach the protocol stream");
            return TextNode.valueOf("done");
        });
        r.register("oom", params -> {
            throw new OutOfMemoryError("Java heap space");
        });
        return r;
    }

    @Test
    void pingReportsEngineAndLocale() throws Exception {
        JsonNode reply = parse(workerWithTestMethods().handleLine("{\"id\":\"1\",\"method\":\"ping\",\"params\":{}}"));
        assertTrue(reply.get("ok").asBoolean());
        assertEquals("1", reply.get("id").asText());
        assertEquals("ovra-engine", reply.get("result").get("engine").asText());
        assertTrue(reply.get("result").has("locale"));
    }

    @Test
    void failuresBecomeErrorRepliesWithTheRequestId() throws Exception {
        Worker w = workerWithTestMethods();
        String[][] cases = {
            {"{\"id\":\"7\",\"method\":\"throws\",\"params\":{}}", "boom"},
            {"{\"id\":\"8\",\"method\":\"oom\",\"params\":{}}", "The engine ran out of memory while processing this document"},
            {"{\"id\":\"9\",\"method\":\"nope\",\"params\":{}}", "Unknown method: nope"},
            {"{\"id\":\"10\",\"params\":{}}", "Invalid request: missing \"method\""},
            {"[1,2]", "Invalid request: expected a JSON object"},
        };
        for (String[] c : cases) {
            JsonNode reply = parse(w.handleLine(c[0]));
            assertFalse(reply.get("ok").asBoolean(), c[0]);
            assertEquals(c[1], reply.get("error").asText(), c[0]);
        }
        // Lines that are not exactly one request are refused as a whole, never half answered.
        String[] wholeLineRefusals = {
            "{\"id\":\"11\",\"method\":\"ping\"}{\"id\":\"12\",\"method\":\"ping\"}",
            "{\"id\":\"13\",\"method\":\"ping\"} {\"id\":\"14\",\"method\":\"ping\"}",
            "{\"id\":\"15\",\"method\":\"ping\"} 7",
            "",
            "   ",
        };
        for (String line : wholeLineRefusals) {
            JsonNode reply = parse(w.handleLine(line));
            assertFalse(reply.get("ok").asBoolean(), line);
            assertTrue(reply.get("error").asText().startsWith("Invalid request line: "), line);
        }
        JsonNode garbage = parse(w.handleLine("not json"));
        assertFalse(garbage.get("ok").asBoolean());
        assertTrue(garbage.get("id").isNull());
    }

    @Test
    void strayPrintsNeverReachTheReplyStream() throws Exception {
        PrintStream savedOut = System.out;
        PrintStream savedErr = System.err;
        ByteArrayOutputStream replies = new ByteArrayOutputStream();
        ByteArrayOutputStream diagnostics = new ByteArrayOutputStream();
        String input = "{\"id\":\"1\",\"method\":\"prints\"}\n{\"id\":\"2\",\"method\":\"throws\"}\n";
        try {
            Worker.run(workerRegistry()::find, new ByteArrayInputStream(input.getBytes(StandardCharsets.UTF_8)), replies,
                    new PrintStream(diagnostics, true, StandardCharsets.UTF_8));
        } finally {
            System.setOut(savedOut);
            System.setErr(savedErr);
        }
        String[] lines = replies.toString(StandardCharsets.UTF_8).split("\n");
        assertEquals(2, lines.length);
        assertEquals("done", parse(lines[0]).get("result").asText());
        assertEquals("boom", parse(lines[1]).get("error").asText());
        assertTrue(diagnostics.toString(StandardCharsets.UTF_8).contains("stray line"));
    }

    @Test
    void serveAnswersEveryLineInOrderAndSurvivesFailures() throws Exception {
        String input = "{\"id\":\"1\",\"method\":\"throws\"}\n"
                + "{\"id\":\"2\",\"method\":\"prints\"}\n"
                + "{\"id\":\"3\",\"method\":\"echo\",\"params\":{\"text\":\"Zürich \\u2014 日本語 \\n line\"}}\n";
        StringWriter out = new StringWriter();
        workerWithTestMethods().serve(new StringReader(input), out);
        String[] lines = out.toString().split("\n", -1);
        assertEquals(4, lines.length, out.toString());
        assertEquals("", lines[3]);
        assertEquals("1", parse(lines[0]).get("id").asText());
        assertEquals("done", parse(lines[1]).get("result").asText());
        assertEquals("Zürich \u2014 日本語 \n line", parse(lines[2]).get("result").asText());
    }

    @Test
    void severalRequestsAtOnceAreAnsweredWholeAsTheyFinishWithTheirIds() throws Exception {
        // The first request waits for the second: served one at a time, it would wait in vain. Which of the two is
        // written first is up to the threads (the first may wake before the second has written its reply).
        CountDownLatch released = new CountDownLatch(1);
        MethodRegistry r = workerRegistry();
        r.register("waitForRelease", params -> {
            try {
                return TextNode.valueOf(released.await(20, TimeUnit.SECONDS) ? "released" : "waited in vain");
            } catch (InterruptedException e) {
                throw new IllegalStateException(e);
            }
        });
        r.register("release", params -> {
            released.countDown();
            return TextNode.valueOf("done");
        });
        String input = "{\"id\":\"1\",\"method\":\"waitForRelease\"}\n"
                + "{\"id\":\"2\",\"method\":\"release\"}\n"
                + "{\"id\":\"3\",\"method\":\"throws\"}\n"
                + "{\"id\":\"4\",\"method\":\"echo\",\"params\":{\"text\":\"Zürich\"}}\n";
        PrintStream savedOut = System.out;
        PrintStream savedErr = System.err;
        ByteArrayOutputStream replies = new ByteArrayOutputStream();
        try {
            Worker.run(r::find, 2, new ByteArrayInputStream(input.getBytes(StandardCharsets.UTF_8)), replies,
                    new PrintStream(new ByteArrayOutputStream(), true, StandardCharsets.UTF_8));
        } finally {
            System.setOut(savedOut);
            System.setErr(savedErr);
        }
        List<String> order = new ArrayList<>();
        Map<String, JsonNode> byId = new HashMap<>();
        for (String line : replies.toString(StandardCharsets.UTF_8).split("\n")) {
            JsonNode reply = parse(line);
            order.add(reply.get("id").asText());
            byId.put(reply.get("id").asText(), reply);
        }
        assertEquals(4, order.size(), order.toString());
        assertEquals(4, byId.size(), order.toString());
        assertEquals("released", byId.get("1").get("result").asText());
        assertEquals("done", byId.get("2").get("result").asText());
        assertEquals("boom", byId.get("3").get("error").asText());
        assertEquals("Zürich", byId.get("4").get("result").asText());
    }
}
