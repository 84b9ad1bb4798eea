package app.ovra.engine.analysis;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.MemoryRelief;
import app.ovra.engine.base.RawJsonObject;
import app.ovra.engine.pdf.PdfFiles;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.BasicFileAttributes;
import java.util.Iterator;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import org.apache.pdfbox.pdmodel.PDDocument;

/**
 * The inspections of recently analysed files, keyed by (path, size, modification time), so that validating the
 * same file under another profile does not inspect it again. Any change to the file changes its key.
 *
 * <p>Records are held as their compact JSON text and the cache is bounded by the bytes it holds, least recently
 * used first out; a record larger than the whole budget is not kept. On an {@link OutOfMemoryError} the whole
 * cache is dropped (see {@link MemoryRelief}).
 */
public final class InspectionCache implements MemoryRelief.Droppable {
    /** Share of the maximum heap the cached records may take by default. */
    static final int HEAP_SHARE_DIVISOR = 10;

    /** Estimated heap of an entry beyond its text: key, path string, map entry. */
    static final int ENTRY_OVERHEAD_BYTES = 256;

    /** Computes the inspection record of a file as compact JSON text. */
    @FunctionalInterface
    interface Inspect {
        List<byte[]> inspect(Path path) throws EngineException;
    }

    private record Key(String path, long size, long modifiedNanos) {}

    private final long budgetBytes;
    private final Inspect inspect;
    private final LinkedHashMap<Key, List<byte[]>> entries = new LinkedHashMap<>(8, 0.75f, true);
    private long heldBytes;

    /** A cache bounded to a tenth of the maximum heap. */
    public InspectionCache() {
        this(Runtime.getRuntime().maxMemory() / HEAP_SHARE_DIVISOR);
    }

    /** A cache holding at most {@code budgetBytes} of records (estimated). */
    public InspectionCache(long budgetBytes) {
        this(budgetBytes, InspectionCache::inspectFile);
    }

    InspectionCache(long budgetBytes, Inspect inspect) {
        this.budgetBytes = budgetBytes;
        this.inspect = inspect;
        MemoryRelief.register(this);
    }

    /** Whether the file's current version is cached. */
    public boolean contains(Path path) {
        Key key = keyOf(path);
        synchronized (this) {
            return key != null && entries.containsKey(key);
        }
    }

    /** The inspection of the file, computed when it is not cached. */
    public ObjectNode inspection(Path path) throws EngineException {
        return RawJsonObject.of(record(path));
    }

    /** The inspection record of the file as compact JSON text, in chunks. */
    List<byte[]> record(Path path) throws EngineException {
        Key key = keyOf(path);
        if (key != null) {
            synchronized (this) {
                List<byte[]> cached = entries.get(key);
                if (cached != null) {
                    return cached;
                }
            }
        }
        List<byte[]> fresh;
        try {
            fresh = inspect.inspect(path);
        } catch (OutOfMemoryError e) {
            drop();
            throw e;
        }
        if (key != null) {
            store(key, fresh);
        }
        return fresh;
    }

    private synchronized void store(Key key, List<byte[]> record) {
        long size = sizeOf(record);
        if (size > budgetBytes) {
            return;
        }
        List<byte[]> old = entries.put(key, record);
        heldBytes += size - (old == null ? 0 : sizeOf(old));
        Iterator<Map.Entry<Key, List<byte[]>>> eldest = entries.entrySet().iterator();
        while (heldBytes > budgetBytes && eldest.hasNext()) {
            heldBytes -= sizeOf(eldest.next().getValue());
            eldest.remove();
        }
    }

    private static long sizeOf(List<byte[]> record) {
        long n = ENTRY_OVERHEAD_BYTES;
        for (byte[] chunk : record) {
            n += chunk.length;
        }
        return n;
    }

    /** Forgets every cached record. */
    @Override
    public synchronized void drop() {
        entries.clear();
        heldBytes = 0;
    }

    /** Number of cached inspections. */
    public synchronized int size() {
        return entries.size();
    }

    /** Estimated heap the cached inspections take. */
    public synchronized long heldBytes() {
        return heldBytes;
    }

    static List<byte[]> inspectFile(Path path) throws EngineException {
        try (PDDocument doc = PdfFiles.open(path)) {
            return Inspector.inspectionRecord(doc, path);
        } catch (IOException e) {
            // Only closing can fail here; the inspection itself is complete.
            throw new EngineException("Could not close the PDF \"" + path + "\": " + e.getMessage(), e);
        }
    }

    private static Key keyOf(Path path) {
        try {
            BasicFileAttributes a = Files.readAttributes(path, BasicFileAttributes.class);
            return new Key(path.toAbsolutePath().normalize().toString(), a.size(),
                    a.lastModifiedTime().to(TimeUnit.NANOSECONDS));
        } catch (IOException e) {
            return null;
        }
    }
}
