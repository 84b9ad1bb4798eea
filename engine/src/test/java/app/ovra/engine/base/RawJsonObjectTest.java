package app.ovra.engine.base;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.charset.StandardCharsets;
import java.util.List;
import org.junit.jupiter.api.Test;

class RawJsonObjectTest {
    /** An object whose text spans several chunks, with multi-byte characters across the chunk boundaries. */
    private static ObjectNode large() {
        ObjectNode o = Json.object();
        o.put("pageCount", 3);
        ArrayNode items = o.putArray("items");
        for (int i = 0; i < 40_000; i++) {
            items.addObject().put("text", "Zürich — 日本語 " + i).put("box", 0.25 * i);
        }
        return o;
    }

    private static List<byte[]> chunksOf(JsonNode n) throws Exception {
        Utf8Chunks out = new Utf8Chunks();
        Json.MAPPER.writeValue(out, n);
        return out.chunks();
    }

    @Test
    void writesTheSameTextAsTheTreeThroughEveryKindOfGenerator() throws Exception {
        ObjectNode tree = large();
        List<byte[]> chunks = chunksOf(tree);
        assertTrue(chunks.size() > 3, "spans several chunks: " + chunks.size());
        String expected = Json.MAPPER.writeValueAsString(tree);
        assertEquals(expected, Utf8Chunks.toString(chunks));

        // Inside a reply, after other fields (the separators must come out right), and as the last field.
        for (boolean last : new boolean[] {true, false}) {
            ObjectNode reply = Json.object();
            reply.put("id", "1");
            reply.set("inspection", RawJsonObject.of(chunks));
            ObjectNode expectedReply = Json.object();
            expectedReply.put("id", "1");
            expectedReply.set("inspection", tree);
            if (!last) {
                reply.put("ok", true);
                expectedReply.put("ok", true);
            }
            String want = Json.MAPPER.writeValueAsString(expectedReply);
            assertEquals(want, Utf8Chunks.toString(chunksOf(reply)));
            assertEquals(want, new String(Json.MAPPER.writeValueAsBytes(reply), StandardCharsets.UTF_8));
            assertEquals(want, Json.MAPPER.writeValueAsString(reply));
            assertEquals(want, reply.toString());
        }
    }

    @Test
    void readsAndChangesLikeAnyObjectNode() throws Exception {
        ObjectNode tree = large();
        RawJsonObject raw = RawJsonObject.of(chunksOf(tree));
        assertEquals(tree, raw);
        assertEquals(3, raw.get("pageCount").asInt());
        assertEquals("Zürich — 日本語 39999", raw.get("items").get(39_999).get("text").asText());
        raw.put("pageCount", 4);
        assertEquals(4, Json.MAPPER.readTree(Json.MAPPER.writeValueAsBytes(raw)).get("pageCount").asInt());
    }
}
