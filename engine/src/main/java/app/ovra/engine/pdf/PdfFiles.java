package app.ovra.engine.pdf;

import app.ovra.engine.base.EngineException;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HashMap;
import java.util.Map;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDocument;
import org.apache.pdfbox.cos.COSObjectKey;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.io.IOUtils;
import org.apache.pdfbox.io.RandomAccessReadBufferedFile;
import org.apache.pdfbox.pdfparser.PDFObjectStreamParser;
import org.apache.pdfbox.pdfparser.PDFParser;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.encryption.InvalidPasswordException;

/** Opening a PDF for reading, with messages a user can act on. */
public final class PdfFiles {
    private PdfFiles() {}

    /**
     * Loads a PDF leniently (a damaged cross-reference table is rebuilt by scanning the file).
     * Streams created while working are cached in temporary files, not on the heap.
     *
     * @throws EngineException when the file is missing, not a PDF, password-protected or unreadable
     */
    public static PDDocument open(Path path) throws EngineException {
        return open(path, "opened");
    }

    /**
     * As {@link #open(Path)}; {@code action} completes the message for a password-protected file
     * ("cannot be <action> without its password"), e.g. "edited" or "searched".
     */
    public static PDDocument open(Path path, String action) throws EngineException {
        if (!Files.isRegularFile(path)) {
            throw new EngineException("PDF file does not exist: \"" + path + "\"");
        }
        try {
            return load(path);
        } catch (InvalidPasswordException e) {
            throw new EngineException("The PDF is password-protected (encrypted) and cannot be " + action
                    + " without its password: \"" + path + "\"", e);
        } catch (IOException e) {
            String m = e.getMessage() == null ? "" : e.getMessage();
            if (m.contains("Header doesn't contain versioninfo") || m.contains("header") && m.contains("PDF")
                    || !looksLikePdf(path)) {
                throw new EngineException("Not a PDF file (no PDF header found): \"" + path + "\"", e);
            }
            throw new EngineException("Could not read the PDF \"" + path + "\": " + (m.isBlank() ? e.getClass().getSimpleName() : m), e);
        } catch (RuntimeException e) {
            throw new EngineException("Could not read the PDF \"" + path + "\": " + e, e);
        }
    }

    private static PDDocument load(Path path) throws IOException {
        RandomAccessReadBufferedFile source = new RandomAccessReadBufferedFile(path.toFile());
        try {
            return new IndexedParser(source).parse(true);
        } catch (IOException | RuntimeException e) {
            source.close();
            throw e;
        }
    }

    /**
     * PDFBox's parser, except that objects in object streams are found through one key index per
     * document. PDFBox 3.0.8 indexes the whole cross-reference table again for every object stream
     * it opens, which makes large files quadratic to read (seconds per thousand pages).
     */
    static final class IndexedParser extends PDFParser {
        private final Map<Long, Map<COSObjectKey, COSBase>> unpacked = new HashMap<>();
        private final Map<Long, COSObjectKey> keys = new HashMap<>();
        private int indexedEntries = -1;

        IndexedParser(RandomAccessReadBufferedFile source) throws IOException {
            super(source, "", null, null, IOUtils.createTempFileOnlyStreamCache());
        }

        private COSObjectKey sharedKey(long num, int gen) {
            Map<COSObjectKey, Long> xref = document == null ? Map.of() : document.getXrefTable();
            if (xref.size() != indexedEntries) {
                for (COSObjectKey k : xref.keySet()) {
                    keys.putIfAbsent(k.getInternalHash(), k);
                }
                indexedEntries = xref.size();
            }
            COSObjectKey k = keys.get(COSObjectKey.computeInternalHash(num, gen));
            return k != null ? k : new COSObjectKey(num, gen);
        }

        @Override
        protected COSBase parseObjectStreamObject(long streamNumber, COSObjectKey key) throws IOException {
            Map<COSObjectKey, COSBase> pending = unpacked.computeIfAbsent(streamNumber, n -> new HashMap<>());
            COSBase found = pending.remove(key);
            if (found != null) {
                return found;
            }
            COSDocument doc = document;
            if (doc.getObjectFromPool(sharedKey(streamNumber, 0)).getObject() instanceof COSStream stream) {
                try {
                    Map<COSObjectKey, COSBase> all = new PDFObjectStreamParser(stream, doc) {
                        @Override
                        protected COSObjectKey getObjectKey(long num, int gen) {
                            return sharedKey(num, gen);
                        }
                    }.parseAllObjects();
                    found = all.remove(key);
                    all.forEach(pending::putIfAbsent);
                } catch (IOException e) {
                    if (!isLenient()) {
                        throw e;
                    }
                }
            }
            return found;
        }
    }

    /** Whether "%PDF-" appears in the first KiB, as readers require. */
    static boolean looksLikePdf(Path path) {
        try (var in = Files.newInputStream(path)) {
            byte[] head = in.readNBytes(1024);
            String s = new String(head, java.nio.charset.StandardCharsets.ISO_8859_1);
            return s.contains("%PDF-");
        } catch (IOException e) {
            return false;
        }
    }
}
