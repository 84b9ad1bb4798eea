package app.ovra.engine.analysis;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.pdf.PdfFiles;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.BasicFileAttributes;
import java.util.LinkedHashMap;
import java.util.Map;
import org.apache.pdfbox.pdmodel.PDDocument;

/**
 * The inspections of the last few files, keyed by (path, size, modification time), so that
 * validating the same file under another profile does not inspect it again. Any change to the
 * file changes its key. The cached records are never modified after they are stored.
 */
public final class InspectionCache {
    /** How many files are remembered. */
    public static final int CAPACITY = 4;

    private record Key(String path, long size, long modifiedNanos) {}

    private final Map<Key, ObjectNode> entries = new LinkedHashMap<>(8, 0.75f, true) {
        @Override
        protected boolean removeEldestEntry(Map.Entry<Key, ObjectNode> eldest) {
            return size() > CAPACITY;
        }
    };

    /** The inspection of the file, computed when it is not cached. */
    public synchronized ObjectNode inspection(Path path) throws EngineException {
        Key key = keyOf(path);
        ObjectNode cached = key == null ? null : entries.get(key);
        if (cached != null) {
            return cached;
        }
        ObjectNode fresh;
        try (PDDocument doc = PdfFiles.open(path)) {
            fresh = Inspector.inspect(doc, path);
        } catch (IOException e) {
            // Only closing can fail here; the inspection itself is complete.
            throw new EngineException("Could not close the PDF \"" + path + "\": " + e.getMessage(), e);
        }
        if (key != null) {
            entries.put(key, fresh);
        }
        return fresh;
    }

    /** Number of cached inspections. */
    public synchronized int size() {
        return entries.size();
    }

    private static Key keyOf(Path path) {
        try {
            BasicFileAttributes a = Files.readAttributes(path, BasicFileAttributes.class);
            return new Key(path.toAbsolutePath().normalize().toString(), a.size(),
                    a.lastModifiedTime().to(java.util.concurrent.TimeUnit.NANOSECONDS));
        } catch (IOException e) {
            return null;
        }
    }
}
