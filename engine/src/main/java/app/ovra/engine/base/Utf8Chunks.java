package app.ovra.engine.base;

import com.fasterxml.jackson.core.JsonGenerator;
import com.fasterxml.jackson.core.json.UTF8JsonGenerator;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * Bytes written in chunks that grow fourfold up to a fixed size: growing never copies what was written, and the
 * result is not joined into one array. A growing single array (as {@link java.io.ByteArrayOutputStream}) holds up to three times a large
 * record's size while it grows and when it is copied out.
 */
public final class Utf8Chunks extends OutputStream {
    static final int CHUNK_BYTES = 256 * 1024;

    private final List<byte[]> full = new ArrayList<>();
    private byte[] current = new byte[1024];
    private int used;
    private long size;

    @Override
    public void write(int b) {
        if (used == current.length) {
            grow();
        }
        current[used++] = (byte) b;
        size++;
    }

    @Override
    public void write(byte[] b, int off, int len) {
        while (len > 0) {
            if (used == current.length) {
                grow();
            }
            int n = Math.min(len, current.length - used);
            System.arraycopy(b, off, current, used, n);
            used += n;
            off += n;
            len -= n;
            size += n;
        }
    }

    private void grow() {
        full.add(current);
        current = new byte[Math.min(CHUNK_BYTES, current.length * 4)];
        used = 0;
    }

    /** Bytes written. */
    public long size() {
        return size;
    }

    /** The chunks in order, the last one trimmed to what was written. Writing afterwards is not allowed. */
    public List<byte[]> chunks() {
        List<byte[]> out = new ArrayList<>(full.size() + 1);
        out.addAll(full);
        if (used > 0) {
            out.add(used == current.length ? current : Arrays.copyOf(current, used));
        }
        return out;
    }

    /** Writes all chunks to {@code out}. */
    public static void writeTo(List<byte[]> chunks, OutputStream out) throws IOException {
        for (byte[] c : chunks) {
            out.write(c);
        }
    }

    /** The chunks decoded as one string (for tests and small replies). */
    public static String toString(List<byte[]> chunks) {
        int n = 0;
        for (byte[] c : chunks) {
            n += c.length;
        }
        byte[] all = new byte[n];
        int at = 0;
        for (byte[] c : chunks) {
            System.arraycopy(c, 0, all, at, c.length);
            at += c.length;
        }
        return new String(all, StandardCharsets.UTF_8);
    }

    /**
     * Writes {@code chunks}, one complete JSON value, as the generator's next value, copying the bytes as they are.
     */
    public static void writeRawValue(JsonGenerator g, List<byte[]> chunks) throws IOException {
        if (!(g instanceof UTF8JsonGenerator)) {
            // A character generator: decode once, as chunk boundaries may split a character.
            g.writeRawValue(toString(chunks));
            return;
        }
        if (chunks.isEmpty()) {
            throw new IllegalArgumentException("no JSON value");
        }
        // The value's separator first, then every chunk as it is.
        for (int i = 0; i < chunks.size(); i++) {
            if (i == 0) {
                g.writeRawValue(new RawUtf8(chunks.get(i)));
            } else {
                g.writeRaw(new RawUtf8(chunks.get(i)));
            }
        }
    }
}
