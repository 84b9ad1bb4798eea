package app.ovra.engine.edits;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.pdf.PdfFiles;
import com.fasterxml.jackson.databind.JsonNode;
import java.io.Closeable;
import java.io.IOException;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.UUID;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.documentinterchange.logicalstructure.PDStructureTreeRoot;

/**
 * The document an edit method works on: opened from "inputPath", saved as a complete new file at
 * "outputPath". The input file is only ever read.
 */
public final class EditDocument implements Closeable {
    private final Path input;
    private final Path output;
    private final PDDocument doc;

    private EditDocument(Path input, Path output, PDDocument doc) {
        this.input = input;
        this.output = output;
        this.doc = doc;
    }

    /** Opens the document named by the params' "inputPath"; "outputPath" is checked but not written yet. */
    public static EditDocument open(JsonNode params) throws EngineException {
        Path input = path(Json.requireString(params, "inputPath"), "inputPath");
        Path output = path(Json.requireString(params, "outputPath"), "outputPath");
        return open(input, output);
    }

    public static EditDocument open(Path input, Path output) throws EngineException {
        if (!Files.isRegularFile(input)) {
            throw new EngineException("Input PDF not found: \"" + input + "\"");
        }
        if (input.toAbsolutePath().normalize().equals(output.toAbsolutePath().normalize()) || sameFile(input, output)) {
            throw new EngineException("Output path must differ from the input PDF: \"" + output + "\"");
        }
        PDDocument doc = PdfFiles.open(input, "edited");
        if (doc.isEncrypted()) {
            closeQuietly(doc);
            throw new EngineException("The PDF is encrypted and cannot be edited; remove its security settings first: \""
                    + input + "\"");
        }
        return new EditDocument(input, output, doc);
    }

    private static boolean sameFile(Path a, Path b) {
        try {
            return Files.exists(b) && Files.isSameFile(a, b);
        } catch (IOException e) {
            return false;
        }
    }

    private static Path path(String text, String key) throws EngineException {
        if (text.isBlank()) {
            throw new EngineException("Missing or invalid parameter \"" + key + "\" (expected a file path)");
        }
        try {
            return Path.of(text);
        } catch (InvalidPathException e) {
            throw new EngineException("Invalid path in \"" + key + "\": " + e.getMessage());
        }
    }

    public PDDocument pdf() {
        return doc;
    }

    public Path input() {
        return input;
    }

    public Path output() {
        return output;
    }

    /** The structure tree root, or a failure naming the edit that needs it. */
    public PDStructureTreeRoot requireStructTree(String editName) throws EngineException {
        PDStructureTreeRoot root = doc.getDocumentCatalog().getStructureTreeRoot();
        if (root == null) {
            throw new EngineException(editName + " needs a tagged PDF, but this document has no structure tree "
                    + "(/StructTreeRoot). Run Auto-Tag or OCR first.");
        }
        return root;
    }

    /**
     * Writes the whole document to "outputPath": first into a temporary file beside it, then
     * renamed into place, so a failed save never leaves a truncated output behind.
     */
    public void save() throws EngineException {
        Path dir = output.toAbsolutePath().getParent();
        if (dir == null || !Files.isDirectory(dir)) {
            throw new EngineException("Output folder does not exist: \"" + (dir == null ? output : dir) + "\"");
        }
        Path tmp = dir.resolve(".ovra-edit-" + UUID.randomUUID().toString().replace("-", "") + ".tmp.pdf");
        try {
            doc.save(tmp.toFile());
            try {
                Files.move(tmp, output, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
            } catch (AtomicMoveNotSupportedException e) {
                Files.move(tmp, output, StandardCopyOption.REPLACE_EXISTING);
            }
        } catch (IOException e) {
            try {
                Files.deleteIfExists(tmp);
            } catch (IOException ignored) {
                // the save error is the one worth reporting
            }
            throw new EngineException("Failed to write output PDF \"" + output + "\": " + e.getMessage(), e);
        }
    }

    @Override
    public void close() {
        closeQuietly(doc);
    }

    private static void closeQuietly(PDDocument d) {
        try {
            d.close();
        } catch (IOException ignored) {
            // nothing left to do with a document we are discarding
        }
    }
}
