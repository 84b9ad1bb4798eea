package app.ovra.engine.edits;

import static app.ovra.engine.edits.Fixtures.assertParentTreeConsistent;
import static app.ovra.engine.edits.Fixtures.assertSameRendering;
import static app.ovra.engine.edits.Fixtures.failingRules;
import static app.ovra.engine.edits.Fixtures.params;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.TestEnvironment;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Set;
import java.util.stream.Stream;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * "markUntaggedArtifact" against the validator's rule that content is either tagged or an
 * artifact: on content the validator finds untagged although the content pass does not see a
 * run to wrap, the edit still makes the rule pass, or says why it could not.
 */
class UntaggedContentTest {
    private static final String RULE = "ISO_14289_1:7.1-3";
    private static final String TAGGED = "/P <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td (Tagged) Tj ET EMC\n";
    /** A form XObject that paints an artifact and, outside it, untagged text. */
    private static final String MIXED_FORM = "/Artifact BMC 0 0 1 rg 10 10 50 50 re f EMC BT /F1 12 Tf 72 500 Td (In form) Tj ET";

    @TempDir
    Path dir;

    private interface Extra {
        void add(app.ovra.engine.analysis.Fixtures f, PDPage page, COSDictionary para) throws IOException;
    }

    /** One page with {@code content}; a P element owns MCID 0, and the ParentTree maps just that. */
    private Path page(String name, String content, Extra extra) throws IOException {
        try (app.ovra.engine.analysis.Fixtures f = new app.ovra.engine.analysis.Fixtures()) {
            PDPage page = f.page(content);
            COSDictionary para = f.elem("P", f.elem("Document", f.root(), null), page, 0);
            COSDictionary tree = new COSDictionary();
            tree.setItem(COSName.NUMS, app.ovra.engine.analysis.Fixtures.arr(COSInteger.ZERO,
                    app.ovra.engine.analysis.Fixtures.arr(para)));
            f.root().setItem(COSName.PARENT_TREE, tree);
            page.getCOSObject().setInt(COSName.STRUCT_PARENTS, 0);
            f.doc.getDocumentCatalog().setLanguage("en-US");
            if (extra != null) {
                extra.add(f, page, para);
            }
            return f.save(dir, name + ".pdf");
        }
    }

    private static void form(app.ovra.engine.analysis.Fixtures f, PDPage page, String content) throws IOException {
        COSStream form = f.doc.getDocument().createCOSStream();
        form.setItem(COSName.TYPE, COSName.XOBJECT);
        form.setItem(COSName.SUBTYPE, COSName.FORM);
        form.setItem(COSName.BBOX, new PDRectangle(0, 0, 612, 792).getCOSArray());
        form.setItem(COSName.RESOURCES, page.getResources().getCOSObject());
        try (OutputStream os = form.createOutputStream()) {
            os.write(content.getBytes(StandardCharsets.ISO_8859_1));
        }
        page.getResources().getCOSObject().getCOSDictionary(COSName.XOBJECT).setItem(COSName.getPDFName("Fm1"), form);
    }

    private JsonNode markAll(Path in, Path out) throws Exception {
        ObjectNode p = params(in, out);
        p.putNull("page");
        return new MarkUntaggedArtifactMethod().handle(p);
    }

    @Test
    void contentTheValidatorFindsUntaggedBecomesArtifactOrTaggedWithTheSameRendering() throws Exception {
        record Case(String name, Path file) {}
        List<Case> cases = List.of(
                // Marked content whose MCID nothing in the structure owns or maps.
                new Case("MCID no element owns", page("orphan",
                        TAGGED + "/P <</MCID 7>> BDC BT /F1 12 Tf 72 600 Td (Orphan) Tj ET EMC\n", null)),
                // The same around tagged content: it is split around it.
                new Case("MCID no element owns, around tagged content", page("orphan-wrapper",
                        "/NonStruct <</MCID 7>> BDC q 0.9 g 0 0 612 792 re f Q\n" + TAGGED + "EMC\n", null)),
                // Content an element owns but the ParentTree does not map.
                new Case("MCID missing from the ParentTree", page("unmapped",
                        TAGGED + "/P <</MCID 1>> BDC BT /F1 12 Tf 72 600 Td (Unmapped) Tj ET EMC\n",
                        (f, page, para) -> para.getCOSArray(COSName.K).add(COSInteger.ONE))),
                // Marked content never closed: a validator does not count what it holds as marked.
                new Case("sequence never closed", page("unclosed",
                        TAGGED + "/P <</MCID 1>> BDC BT /F1 12 Tf 72 600 Td (Open) Tj ET\n",
                        (f, page, para) -> {
                            para.getCOSArray(COSName.K).add(COSInteger.ONE);
                            ((COSArray) f.root().getCOSDictionary(COSName.PARENT_TREE).getCOSArray(COSName.NUMS).getObject(1))
                                    .add(para);
                        })),
                new Case("untagged sequence never closed", page("unclosed-span",
                        TAGGED + "/Span BMC BT /F1 12 Tf 72 600 Td (Open) Tj ET\n", null)),
                // A form that paints an artifact and untagged text: its Do cannot be wrapped whole.
                new Case("form XObject partly marked", page("mixed-form", TAGGED + "q /Fm1 Do Q\n",
                        (f, page, para) -> form(f, page, MIXED_FORM))));
        for (Case c : cases) {
            assertTrue(failingRules(c.file(), "ua1").contains(RULE), c.name() + ": the fixture fails the rule");
            Path out = dir.resolve(c.file().getFileName().toString().replace(".pdf", "-out.pdf"));
            JsonNode r = markAll(c.file(), out);
            assertEquals(0, r.path("warnings").size(), c.name() + ": " + r);
            Set<String> after = failingRules(out, "ua1");
            assertFalse(after.contains(RULE), c.name() + ": the rule passes");
            Set<String> before = failingRules(c.file(), "ua1");
            assertTrue(before.containsAll(after), c.name() + ": nothing newly failing: " + after);
            assertSameRendering(c.file(), out);
            assertParentTreeConsistent(out);
            assertEquals(List.of(), Fixtures.nestingFaults(out), c.name());
        }
    }

    @Test
    void aFormThatIsAlsoDrawnInsideTaggedContentIsLeftWithAWarning() throws Exception {
        Path in = page("shared-form", TAGGED + "q /Fm1 Do Q\n/P <</MCID 0>> BDC /Fm1 Do EMC\n",
                (f, page, para) -> form(f, page, MIXED_FORM));
        Path out = dir.resolve("shared-form-out.pdf");
        JsonNode r = markAll(in, out);
        assertEquals(1, r.path("warnings").size(), r.toString());
        String w = r.path("warnings").get(0).asText();
        assertTrue(w.contains("Page 1") && w.contains("/Fm1") && w.contains("inside tagged content"), w);
        assertSameRendering(in, out);
        assertTrue(failingRules(in, "ua1").containsAll(failingRules(out, "ua1")));
    }

    static Stream<Path> untaggedRuleFailures() throws IOException {
        try (Stream<Path> s = Files.list(TestEnvironment.pdfUa1Corpus().resolve("7.1 General"))) {
            return s.filter(p -> p.getFileName().toString().matches("7\\.1-t03-fail-[a-z]+\\.pdf")).sorted().toList().stream();
        }
    }

    @ParameterizedTest
    @MethodSource("untaggedRuleFailures")
    void theCorpusFilesThatFailTheRulePassItAfterwards(Path file) throws Exception {
        assertTrue(failingRules(file, "ua1").contains(RULE));
        Path out = dir.resolve("out.pdf");
        markAll(file, out);
        assertFalse(failingRules(out, "ua1").contains(RULE));
        assertTrue(failingRules(file, "ua1").containsAll(failingRules(out, "ua1")));
        assertSameRendering(file, out);
    }
}
