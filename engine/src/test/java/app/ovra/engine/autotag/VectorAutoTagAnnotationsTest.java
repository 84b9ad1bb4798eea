package app.ovra.engine.autotag;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.edits.Fixtures;
import com.fasterxml.jackson.databind.JsonNode;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSObject;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** Annotations in the tagged output: links and the elements that reference them, form fields and their labels. */
class VectorAutoTagAnnotationsTest {
    @TempDir
    Path dir;

    /** A copy of {@code in} with a link to https://example.org on page 1 for each rectangle (x, y, width, height). */
    private static void withLinks(Path in, Path out, float[]... rects) throws Exception {
        try (var d = Fixtures.load(in)) {
            for (float[] r : rects) {
                var link = new org.apache.pdfbox.pdmodel.interactive.annotation.PDAnnotationLink();
                link.setRectangle(new org.apache.pdfbox.pdmodel.common.PDRectangle(r[0], r[1], r[2], r[3]));
                var uri = new org.apache.pdfbox.pdmodel.interactive.action.PDActionURI();
                uri.setURI("https://example.org");
                link.setAction(uri);
                d.getPage(0).getAnnotations().add(link);
            }
            d.save(out.toFile());
        }
    }

    @Test
    void aLinkOverTwoParagraphsIsReferencedOnce() throws Exception {
        Path plain = RawPages.pdf(dir, "twoparas.pdf", """
                BT /F1 11 Tf 72 700 Td (First paragraph that ends here.) Tj ET
                BT /F1 11 Tf 72 660 Td (Second paragraph, further down.) Tj ET
                """);
        Path in = dir.resolve("biglink.pdf");
        withLinks(plain, in, new float[] {60, 650, 300, 70});
        Path out = dir.resolve("biglink-out.pdf");
        VectorAutoTagTest.run(in, out);
        Fixtures.assertSameRendering(in, out);
        Fixtures.assertParentTreeConsistent(out);
        List<Trees.Element> links = Trees.elements(out).stream().filter(e -> e.type().equals("Link")).toList();
        assertEquals(2, links.size());
        assertEquals(1, links.stream().filter(Trees.Element::objr).count());
    }

    /**
     * Chromium writes a link around an image twice, once per box, and with the image's alternate
     * text painted in its place the two rectangles lie over the same text: each annotation must get
     * a Link element and an entry of its own.
     */
    @Test
    void everyLinkOverTheSameTextIsTagged() throws Exception {
        Path plain = RawPages.pdf(dir, "imagelink.pdf", """
                BT /F1 18 Tf 72 720 Td (Image links) Tj ET
                BT /F1 11 Tf 72 690 Td (Text before the link.) Tj ET
                BT /F1 11 Tf 72 666 Td (Home page) Tj ET
                BT /F1 11 Tf 72 640 Td (Text after the link.) Tj ET
                """);
        record Case(String name, float[] second) {}
        for (Case c : List.of(
                new Case("the same rectangle", new float[] {70, 663, 56, 14}),
                new Case("a rectangle a little taller", new float[] {70, 662, 56, 16}))) {
            Path in = dir.resolve("imagelink-in.pdf");
            withLinks(plain, in, new float[] {70, 663, 56, 14}, c.second());
            Path out = dir.resolve("imagelink-out.pdf");
            VectorAutoTagTest.run(in, out);
            Fixtures.assertSameRendering(in, out);
            Fixtures.assertParentTreeConsistent(out);
            try (var d = Fixtures.load(out)) {
                var root = d.getDocumentCatalog().getStructureTreeRoot();
                java.util.Set<Integer> keys = new java.util.HashSet<>();
                for (var a : d.getPage(0).getAnnotations()) {
                    int key = a.getStructParent();
                    assertTrue(key >= 0 && keys.add(key), c.name() + ": each link holds a key of its own");
                    COSDictionary owner = entry(root.getCOSObject().getCOSDictionary(COSName.PARENT_TREE), key, 0);
                    assertTrue(owner != null && "Link".equals(owner.getNameAsString(COSName.S))
                            && owner.getCOSArray(COSName.K).toList().stream().anyMatch(k -> resolve(k) instanceof COSDictionary o
                                    && COSName.OBJR.equals(o.getCOSName(COSName.TYPE))
                                    && o.getDictionaryObject(COSName.OBJ) == a.getCOSObject()),
                            c.name() + ": key " + key + " names a Link element that lists the annotation");
                }
            }
            List<String> failing = new ArrayList<>();
            app.ovra.engine.validation.Validation.validate(out, "ua1").path("issues")
                    .forEach(i -> failing.add(i.path("id").asText()));
            assertTrue(failing.stream().noneMatch(id -> id.startsWith("ISO_14289_1:7.18")), c.name() + ": " + failing);
            assertEquals(List.of("Home page"), Trees.elements(out).stream().filter(e -> e.type().equals("Link"))
                    .map(Trees.Element::text).toList(), c.name() + ": one Link element holds the text");
        }
    }

    private static COSBase resolve(COSBase b) {
        return b instanceof COSObject o ? o.getObject() : b;
    }

    /** The element a ParentTree (a number tree) gives for {@code key}, or null. */
    private static COSDictionary entry(COSDictionary node, int key, int depth) {
        COSArray nums = node == null || depth > 32 ? null : node.getCOSArray(COSName.NUMS);
        for (int i = 0; nums != null && i + 1 < nums.size(); i += 2) {
            if (nums.getObject(i) instanceof COSInteger n && n.intValue() == key) {
                return resolve(nums.get(i + 1)) instanceof COSDictionary d ? d : null;
            }
        }
        COSArray kids = node == null || depth > 32 ? null : node.getCOSArray(COSName.KIDS);
        for (int i = 0; kids != null && i < kids.size(); i++) {
            COSDictionary found = entry((COSDictionary) kids.getObject(i), key, depth + 1);
            if (found != null) {
                return found;
            }
        }
        return null;
    }

    @Test
    void formFieldsAreTaggedWithTheirWidgets() throws Exception {
        Path plain = dir.resolve("plain.pdf");
        LayoutDocs.write(VectorAutoTagTest.REPORT, plain, null);
        Path in = dir.resolve("form.pdf");
        Fixtures.addTextField(plain, in);
        Path out = dir.resolve("form-out.pdf");
        JsonNode r = VectorAutoTagTest.run(in, out);
        assertEquals(1, r.path("formFields").asInt());
        Fixtures.assertSameRendering(in, out);
        Fixtures.assertParentTreeConsistent(out);
        List<Trees.Element> forms = Trees.elements(out).stream().filter(e -> e.type().equals("Form")).toList();
        assertEquals(1, forms.size());
        assertTrue(forms.get(0).objr());
        // The field has no tooltip and no label beside it: its name describes it.
        assertEquals("name", forms.get(0).alt());
        assertTrue(r.path("compliant").asBoolean(), r.toPrettyString());

        // A short text just left of the widget labels it.
        Path labelled = dir.resolve("labelled.pdf");
        Fixtures.addTextField(RawPages.pdf(dir, "label.pdf", "BT /F1 10 Tf 250 606 Td (Name:) Tj ET"), labelled);
        VectorAutoTagTest.run(labelled, dir.resolve("labelled-out.pdf"));
        assertEquals(List.of("Name:"), Trees.elements(dir.resolve("labelled-out.pdf")).stream()
                .filter(e -> e.type().equals("Form")).map(Trees.Element::alt).toList());
    }
}
