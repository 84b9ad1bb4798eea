package app.ovra.engine.autotag;

import app.ovra.engine.TestEnvironment;
import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.edits.Fixtures;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.IOException;
import java.nio.file.Path;
import java.util.Optional;
import java.util.stream.Stream;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Auto-tagging every file of the PDF/UA-1 corpus (real producers' files, many of them damaged on purpose, most
 * already tagged, so their trees are replaced): the method either refuses the file with a message or writes a
 * file that renders exactly like the input and whose ParentTree agrees with its tree and content.
 */
class AutoTagCorpusTest {
    @TempDir
    Path dir;

    static Stream<Path> corpusFiles() throws IOException {
        return TestEnvironment.pdfUa1CorpusFiles().stream();
    }

    @ParameterizedTest
    @MethodSource("corpusFiles")
    void tagsWithoutChangingAPixel(Path file) throws Exception {
        Path out = dir.resolve("tagged.pdf");
        ObjectNode p = Fixtures.params(file, out);
        p.put("language", "en-US");
        p.put("flavour", "ua1");
        // Validation is the validator's own business and slow; it is left out here.
        VectorAutoTagMethod m = new VectorAutoTagMethod((pdf, flavour) -> Json.object(), Optional.empty());
        try {
            m.handle(p);
        } catch (EngineException e) {
            return; // refused with a message (encrypted, unreadable)
        }
        Fixtures.assertSameRendering(file, out);
        Fixtures.assertParentTreeConsistent(out);
    }
}
