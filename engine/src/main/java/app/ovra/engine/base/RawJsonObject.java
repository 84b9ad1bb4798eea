package app.ovra.engine.base;

import com.fasterxml.jackson.core.JsonGenerator;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.SerializerProvider;
import com.fasterxml.jackson.databind.node.JsonNodeFactory;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.SequenceInputStream;
import java.io.UncheckedIOException;
import java.util.AbstractMap;
import java.util.ArrayList;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;

/**
 * A JSON object held as its compact UTF-8 text. Written out, the bytes are copied as they are; a large record
 * therefore never becomes a tree of one node per value (several times the size of its text). Reading or changing
 * it like any other object node parses it on first use.
 */
public final class RawJsonObject extends ObjectNode {
    private final List<byte[]> utf8;

    private RawJsonObject(List<byte[]> utf8) {
        super(JsonNodeFactory.instance, new ParsedOnUse(utf8));
        this.utf8 = utf8;
    }

    /**
     * An object node over {@code utf8}, chunks that together hold one JSON object written by {@link Json#MAPPER}.
     * The chunks are not copied and must not change.
     */
    public static RawJsonObject of(List<byte[]> utf8) {
        return new RawJsonObject(List.copyOf(utf8));
    }

    private boolean parsed() {
        return ((ParsedOnUse) _children).parsed != null;
    }

    @Override
    public void serialize(JsonGenerator g, SerializerProvider provider) throws IOException {
        if (parsed()) {
            super.serialize(g, provider);
        } else {
            Utf8Chunks.writeRawValue(g, utf8);
        }
    }

    /** The children, parsed from the text the first time they are needed. */
    private static final class ParsedOnUse extends AbstractMap<String, JsonNode> {
        private final List<byte[]> utf8;
        private Map<String, JsonNode> parsed;

        ParsedOnUse(List<byte[]> utf8) {
            this.utf8 = utf8;
        }

        private Map<String, JsonNode> map() {
            if (parsed == null) {
                LinkedHashMap<String, JsonNode> m = new LinkedHashMap<>();
                try {
                    List<InputStream> parts = new ArrayList<>();
                    utf8.forEach(c -> parts.add(new ByteArrayInputStream(c)));
                    JsonNode tree = Json.MAPPER.readTree(new SequenceInputStream(Collections.enumeration(parts)));
                    tree.properties().forEach(e -> m.put(e.getKey(), e.getValue()));
                } catch (IOException e) {
                    throw new UncheckedIOException(e);
                }
                parsed = m;
            }
            return parsed;
        }

        @Override
        public Set<Entry<String, JsonNode>> entrySet() {
            return map().entrySet();
        }

        @Override
        public JsonNode get(Object key) {
            return map().get(key);
        }

        @Override
        public boolean containsKey(Object key) {
            return map().containsKey(key);
        }

        @Override
        public JsonNode put(String key, JsonNode value) {
            return map().put(key, value);
        }

        @Override
        public JsonNode remove(Object key) {
            return map().remove(key);
        }

        @Override
        public int size() {
            return map().size();
        }
    }
}
