package app.ovra.engine.autotag;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.TestEnvironment;
import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.content.ContentParses;
import app.ovra.engine.edits.Fixtures;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Optional;
import java.util.stream.Stream;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * "vectorAutoTag" reads each page's content once, and the artifacts it wraps while marking a page are those a
 * second content pass over the marked page wraps: the output is the same byte for byte.
 */
class TagOnceTest {
    @TempDir
    Path dir;

    private static VectorAutoTagMethod method(boolean wrapWhileMarking) {
        // Validation reads the output with veraPDF's own parser; it is not what is counted here.
        VectorAutoTagMethod m = new VectorAutoTagMethod((pdf, flavour) -> Json.object(), Optional.empty());
        m.wrapWhileMarking = wrapWhileMarking;
        return m;
    }

    private static ObjectNode params(Path in, Path out) {
        ObjectNode p = Fixtures.params(in, out);
        p.put("language", "en-US");
        p.put("flavour", "ua1");
        return p;
    }

    @Test
    void eachPageIsParsedAndLexedOncePerCall() throws Exception {
        Path in = dir.resolve("report.pdf");
        LayoutDocs.write(VectorAutoTagTest.REPORT + "\n" + VectorAutoTagTest.REPORT.replace("# Annual", "## Annual")
                + "\n" + VectorAutoTagTest.REPORT.replace("# Annual", "## Second"), in, null);
        int pages;
        try (PDDocument d = Fixtures.load(in)) {
            pages = d.getNumberOfPages();
        }
        assertTrue(pages >= 3, "pages: " + pages);
        ContentParses.reset();
        JsonNode r = method(true).handle(params(in, dir.resolve("out.pdf")));
        assertTrue(r.path("artifactsMarked").asInt() > 0, r.toString());
        // Besides the pages, the title repair reads the page of the first heading for its text.
        assertEquals(pages + 1, ContentParses.parses(), ContentParses.summary());
        assertEquals(pages, ContentParses.lexings(), ContentParses.summary());
    }

    /** Pages drawn by hand where marking and wrapping meet: no white space between operators, open sequences. */
    private static final String[][] DRAWN = {
        {"adjoining operators", "BT/F1 24 Tf 72 700 Td(Heading of the page)Tj ET BT/F1 11 Tf 72 660 Td(Body text of the "
                + "page, long enough to read as a paragraph.)Tj(x)Tj ET 0 0 1 rg 72 640 200 1 re f BT/F1 9 Tf 300 30 "
                + "Td(1)Tj ET"},
        {"marked content left open", "/Span BMC BT /F1 11 Tf 72 700 Td (A paragraph inside a sequence never closed.) "
                + "Tj ET 72 650 m 300 650 l S"},
        {"existing artifact and image", "/Artifact BMC 72 750 400 1 re f EMC BT /F1 11 Tf 72 700 Td (Text under a rule "
                + "that is already an artifact.) Tj ET q 100 0 0 80 72 500 cm /Im1 Do Q"},
        {"path around text", "72 720 m 300 720 l BT /F1 11 Tf 72 700 Td (Text drawn while a path is open.) Tj ET S "
                + "BT /F1 11 Tf 72 680 Td (Word) Tj ( ) Tj (by) Tj ( ) Tj (word.) Tj ET"},
        {"text object split by marked content", "BT /F1 11 Tf 72 700 Td (First line of a paragraph.) Tj /Artifact "
                + "BMC (Running text) Tj EMC 0 -14 Td (Second line of the paragraph.) Tj ET 0.5 g 72 600 5 5 re f "
                + "BT /F1 11 Tf 80 600 Td (Item after a drawn bullet.) Tj ET"},
        // The space ends an artifact just where the next paragraph's marking begins.
        {"artifact ending where marking begins", "BT /F1 11 Tf 60 TL 72 700 Td (The first paragraph of the page.)Tj"
                + "( )Tj(The second paragraph, after a gap.)' ET"},
    };

    static Stream<Object[]> inputs() throws Exception {
        List<Object[]> out = new ArrayList<>();
        for (String[] d : DRAWN) {
            out.add(new Object[] {"drawn: " + d[0], d[1]});
        }
        for (String options : List.of("", "% scramble centerfooter", "% justified rightfirst smallh3")) {
            out.add(new Object[] {"laid out: " + options, options + "\n" + VectorAutoTagTest.REPORT});
        }
        for (Path p : TestEnvironment.pdfUa1CorpusFiles()) {
            out.add(new Object[] {"corpus: " + p.getFileName(), p});
        }
        return out.stream();
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("inputs")
    void wrappingWhileMarkingWritesWhatASecondPassWrites(String name, Object input) throws Exception {
        Path in;
        if (input instanceof Path p) {
            in = p;
        } else if (name.startsWith("drawn")) {
            try (app.ovra.engine.analysis.Fixtures f = new app.ovra.engine.analysis.Fixtures()) {
                f.page((String) input);
                in = f.save(dir, "drawn.pdf");
            }
        } else {
            in = dir.resolve("laid-out.pdf");
            LayoutDocs.write((String) input, in, null);
        }
        Path once = dir.resolve("once.pdf");
        Path twice = dir.resolve("twice.pdf");
        JsonNode a;
        JsonNode b;
        try {
            a = method(true).handle(params(in, once));
        } catch (EngineException e) {
            return; // refused with a message (encrypted, unreadable): nothing to compare
        }
        b = method(false).handle(params(in, twice));
        ((ObjectNode) a).remove("tagSeconds");
        ((ObjectNode) b).remove("tagSeconds");
        assertEquals(b, a);
        assertArrayEquals(Files.readAllBytes(twice), Files.readAllBytes(once));
    }
}
