package app.ovra.engine.edits;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;

import app.ovra.engine.base.Json;
import app.ovra.engine.pdf.XmpPacket;
import app.ovra.engine.sample.SampleSyllabus;
import app.ovra.engine.validation.Validation;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.ByteArrayInputStream;
import java.io.InputStream;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import javax.xml.parsers.DocumentBuilderFactory;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.common.PDMetadata;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** "updateMetadata" on the sample document: the XMP packet it writes is always well-formed and agrees with /Lang. */
class UpdateMetadataTest {
    @TempDir
    static Path dir;
    static Path sample;

    @BeforeAll
    static void writeSample() throws Exception {
        sample = dir.resolve("sample.pdf");
        SampleSyllabus.write(sample);
    }

    private static JsonNode update(Path in, Path out, String title, String language, String part) throws Exception {
        ObjectNode p = Json.object();
        p.put("inputPath", in.toString());
        p.put("outputPath", out.toString());
        p.put("title", title);
        p.put("language", language);
        p.put("targetPart", part);
        return new UpdateMetadataMethod().handle(p);
    }

    /** The catalog's packet, parsed by a plain XML parser with no leniency at all; fails when it is not XML. */
    private static XmpPacket strictlyParsed(PDDocument d) throws Exception {
        PDMetadata md = d.getDocumentCatalog().getMetadata();
        assertNotNull(md, "the document has an XMP packet");
        byte[] bytes;
        try (InputStream in = md.exportXMPMetadata()) {
            bytes = in.readAllBytes();
        }
        DocumentBuilderFactory f = DocumentBuilderFactory.newInstance();
        f.setNamespaceAware(true);
        var builder = f.newDocumentBuilder();
        builder.setErrorHandler(null);
        builder.parse(new ByteArrayInputStream(bytes));
        return XmpPacket.read(d);
    }

    /** Titles as users paste them or other programs hand them over, and what the packet can keep of them. */
    static Stream<Arguments> hostileTitles() {
        return Stream.of(
                Arguments.of("NUL and an ampersand", "x\u0000&", "x&"),
                Arguments.of("noncharacters U+FFFE and U+FFFF", "a\uFFFEb\uFFFF", "ab"),
                Arguments.of("C0 controls other than tab and line feed", "a\u000Bb\u0001c\u001F\u007Fd", "abc\u007Fd"),
                Arguments.of("tab and line feed stay", "a\tb\nc", "a\tb\nc"),
                Arguments.of("markup stays text", "<b>Q&amp;A</b> ]]> \"'", "<b>Q&amp;A</b> ]]> \"'"),
                Arguments.of("lone surrogates go, pairs stay", "a\uD800b\uDC00c \uD83D\uDE00", "abc \uD83D\uDE00"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("hostileTitles")
    void theTitleIsWrittenAsWellFormedXmp(String name, String title, String stored) throws Exception {
        Path out = dir.resolve("title-" + Math.abs(name.hashCode()) + ".pdf");
        update(sample, out, title, "en-US", "1");
        try (PDDocument d = org.apache.pdfbox.Loader.loadPDF(out.toFile())) {
            assertEquals(stored, strictlyParsed(d).title());
        }
        List<String> failing = new ArrayList<>();
        Validation.validate(out, "ua1").path("issues").forEach(i -> failing.add(i.path("id").asText()));
        assertFalse(failing.contains("ISO_14289_1:5-1"), failing.toString());
        assertFalse(failing.contains("ISO_14289_1:7.1-9"), failing.toString());
    }

    @Test
    void settingTheLanguageSetsTheXmpLanguageToo() throws Exception {
        Path first = dir.resolve("lang-1.pdf");
        update(sample, first, "Syllabus", "fr", "1");
        Path second = dir.resolve("lang-2.pdf");
        update(first, second, null, " de-DE ", null);
        try (PDDocument d = org.apache.pdfbox.Loader.loadPDF(second.toFile())) {
            assertEquals("de-DE", d.getDocumentCatalog().getLanguage());
            XmpPacket x = strictlyParsed(d);
            assertEquals(List.of("de-DE"), x.languages());
            assertEquals("Syllabus", x.title());
            assertEquals("1", x.pdfUaPart());
        }
        try (PDDocument d = org.apache.pdfbox.Loader.loadPDF(first.toFile())) {
            assertEquals(List.of("fr"), strictlyParsed(d).languages());
        }
        // A document without a packet gets none for a language alone: there is no stale language to correct.
        Path noXmp = dir.resolve("no-xmp.pdf");
        try (PDDocument d = org.apache.pdfbox.Loader.loadPDF(sample.toFile())) {
            d.getDocumentCatalog().setMetadata(null);
            d.save(noXmp.toFile());
        }
        Path bare = dir.resolve("lang-3.pdf");
        update(noXmp, bare, null, "en-GB", null);
        try (PDDocument d = org.apache.pdfbox.Loader.loadPDF(bare.toFile())) {
            assertEquals("en-GB", d.getDocumentCatalog().getLanguage());
            assertNull(d.getDocumentCatalog().getMetadata());
        }
    }
}
