package app.ovra.engine.pdf;

import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.analysis.Fixtures;
import app.ovra.engine.base.EngineException;
import app.ovra.engine.edits.EditDocument;
import app.ovra.engine.search.TextSearch;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import org.apache.pdfbox.pdmodel.encryption.AccessPermission;
import org.apache.pdfbox.pdmodel.encryption.StandardProtectionPolicy;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** Every reader of PDFs goes through the one loader, and so reports unreadable files the same way. */
class PdfFilesTest {
    @TempDir
    Path dir;

    @FunctionalInterface
    interface Opener {
        void open(Path pdf) throws Exception;
    }

    @Test
    void everyReaderReportsUnreadableFilesClearly() throws Exception {
        Path locked = dir.resolve("locked.pdf");
        try (Fixtures f = new Fixtures()) {
            f.page("BT /F1 12 Tf 72 700 Td (secret) Tj ET");
            f.doc.protect(new StandardProtectionPolicy("owner", "user", new AccessPermission()));
            f.doc.save(locked.toFile());
        }
        Path text = Files.writeString(dir.resolve("notes.pdf"), "just some text, not a PDF\n");
        record Reader(String action, Opener opener) {}
        List<Reader> readers = List.of(
                new Reader("opened", p -> PdfFiles.open(p).close()),
                new Reader("edited", p -> EditDocument.open(p, dir.resolve("out.pdf")).close()),
                new Reader("searched", p -> TextSearch.search(p, "secret", false, 10)));
        for (Reader r : readers) {
            EngineException e = assertThrows(EngineException.class, () -> r.opener.open(locked), r.action);
            assertTrue(e.getMessage().contains("password-protected (encrypted) and cannot be " + r.action), e.getMessage());
            assertTrue(e.getMessage().contains(locked.toString()), e.getMessage());
            e = assertThrows(EngineException.class, () -> r.opener.open(text), r.action);
            assertTrue(e.getMessage().startsWith("Not a PDF file"), e.getMessage());
        }
        assertTrue(Files.notExists(dir.resolve("out.pdf")));
    }
}
