package app.ovra.engine.edits;

import static app.ovra.engine.edits.Fixtures.assertParentTreeConsistent;
import static app.ovra.engine.edits.Fixtures.elementId;
import static app.ovra.engine.edits.Fixtures.params;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.base.MethodHandler;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The ParentTree as a number tree: the edits read one written as /Kids with /Limits as they read one flat /Nums
 * array (producers write both), and the tree the edits write is balanced with right /Limits.
 */
class ParentTreeShapeTest {
    @TempDir
    Path dir;

    /** A copy of {@code in} whose flat ParentTree is rewritten as a tree: one entry a leaf, two leaves a middle node. */
    private Path asNumberTree(Path in, String name) throws IOException {
        Path out = dir.resolve(name);
        try (PDDocument d = Fixtures.load(in)) {
            COSDictionary root = d.getDocumentCatalog().getStructureTreeRoot().getCOSObject();
            COSArray nums = root.getCOSDictionary(COSName.PARENT_TREE).getCOSArray(COSName.NUMS);
            List<COSDictionary> leaves = new ArrayList<>();
            for (int i = 0; i + 1 < nums.size(); i += 2) {
                leaves.add(node(COSName.NUMS, List.of(nums.get(i), nums.get(i + 1)), nums.getInt(i), nums.getInt(i)));
            }
            List<COSBase> middles = new ArrayList<>();
            for (int i = 0; i < leaves.size(); i += 2) {
                List<COSDictionary> two = leaves.subList(i, Math.min(i + 2, leaves.size()));
                middles.add(node(COSName.KIDS, List.copyOf(two), two.get(0).getCOSArray(COSName.LIMITS).getInt(0),
                        two.get(two.size() - 1).getCOSArray(COSName.LIMITS).getInt(1)));
            }
            COSDictionary tree = new COSDictionary();
            tree.setItem(COSName.KIDS, new COSArray(middles));
            root.setItem(COSName.PARENT_TREE, tree);
            d.save(out.toFile());
        }
        return out;
    }

    private static COSDictionary node(COSName key, List<? extends COSBase> items, int least, int greatest) {
        COSDictionary n = new COSDictionary();
        n.setItem(key, new COSArray(items));
        n.setItem(COSName.LIMITS, new COSArray(List.of(COSInteger.get(least), COSInteger.get(greatest))));
        return n;
    }

    /**
     * What an edited file says about its keys: /ParentTreeNextKey, each page's and annotation's key, each entry
     * (the types of the elements it names, "ref" for an object reference), and the first page's content.
     */
    private static String keysAndEntries(Path pdf) throws IOException {
        try (PDDocument d = Fixtures.load(pdf)) {
            COSDictionary root = d.getDocumentCatalog().getStructureTreeRoot().getCOSObject();
            StringBuilder sb = new StringBuilder("next " + root.getInt(COSName.PARENT_TREE_NEXT_KEY, -1) + "\n");
            for (PDPage page : d.getPages()) {
                sb.append("page ").append(page.getStructParents()).append(" annots");
                page.getAnnotations().forEach(a -> sb.append(' ').append(a.getStructParent()));
                sb.append('\n');
            }
            Map<Integer, COSBase> entries = new TreeMap<>();
            Fixtures.flatten(root.getCOSDictionary(COSName.PARENT_TREE), entries, 0);
            entries.forEach((k, v) -> sb.append(k).append(" -> ").append(describe(v)).append('\n'));
            sb.append(new String(PageContent.read(d.getPage(0)), StandardCharsets.ISO_8859_1));
            return sb.toString();
        }
    }

    private static String describe(COSBase v) {
        COSBase r = v instanceof COSObject o ? o.getObject() : v;
        if (r instanceof COSArray a) {
            List<String> types = new ArrayList<>();
            for (int i = 0; i < a.size(); i++) {
                types.add(describe(a.get(i)));
            }
            return types.toString();
        }
        if (r instanceof COSDictionary e) {
            return COSName.OBJR.equals(e.getCOSName(COSName.TYPE)) ? "ref" : e.getNameAsString(COSName.S);
        }
        return String.valueOf(r);
    }

    @Test
    void editsReadANumberTreeParentTreeAsTheyReadAFlatOne() throws Exception {
        record Input(String name, Path flat) {}
        // Links that only the ParentTree keys (no element lists them) and no /ParentTreeNextKey: new keys are
        // allocated from what the ParentTree and the pages hold. The second file has untagged runs to wrap.
        Path tagged = dir.resolve("tagged-field.pdf");
        Fixtures.addTextField(Fixtures.taggedPdf(dir), tagged);
        List<Input> inputs = List.of(new Input("keyed links", ProducerFixtures.keyedLinks(dir)), new Input("tagged", tagged));
        interface Edit {
            ObjectNode params(Path in, Path out) throws Exception;
        }
        record Case(String name, MethodHandler method, Edit edit) {}
        List<Case> cases = List.of(
                new Case("markArtifact (takes marked content out of the tree)", new MarkArtifactMethod(),
                        (in, out) -> ProducerPatternsTest.markArtifact(in, out, elementId(in, "Figure", 0))),
                new Case("updateFormFields (a widget gets a new key)", new UpdateFormFieldsMethod(),
                        ProducerPatternsTest::formTag),
                new Case("markUntaggedArtifact (adds artifact marked content)", new MarkUntaggedArtifactMethod(),
                        (in, out) -> params(in, out).putNull("page")));
        int n = 0;
        for (Input input : inputs) {
            Path tree = asNumberTree(input.flat(), "tree-" + (n++) + ".pdf");
            assertParentTreeConsistent(tree);
            for (Case c : cases) {
                String label = input.name() + " / " + c.name();
                List<String> results = new ArrayList<>();
                for (Path in : List.of(input.flat(), tree)) {
                    Path out = dir.resolve("out-" + (n++) + ".pdf");
                    c.method().handle(c.edit().params(in, out));
                    assertParentTreeConsistent(out);
                    results.add(keysAndEntries(out));
                }
                assertEquals(results.get(0), results.get(1), label);
            }
        }
    }

    @Test
    void theWrittenTreeIsBalancedWithRightLimits() throws Exception {
        int size = ParentTreeKeys.NODE_SIZE;
        for (int count : new int[] {0, 1, size, size + 1, 500, size * size + 1}) {
            TreeMap<Integer, COSBase> entries = new TreeMap<>();
            for (int i = 0; i < count; i++) {
                // Keys with gaps, so that a leaf's /Limits are not just its positions.
                entries.put(3 * i + 1, COSInteger.get(i));
            }
            COSDictionary tree = ParentTreeKeys.numberTree(entries);
            String label = count + " entries";
            assertNull(tree.getItem(COSName.LIMITS), label + ": the root has no /Limits");
            assertEquals(count <= size, tree.getItem(COSName.KIDS) == null, label + ": one flat root up to " + size);
            List<Integer> leafDepths = new ArrayList<>();
            checkNode(tree, 0, leafDepths, label);
            assertEquals(1, leafDepths.stream().distinct().count(), label + ": every leaf at one depth");
            int leaves = Math.max(1, (count + size - 1) / size);
            assertEquals(leaves, leafDepths.size(), label + ": the fewest leaves");
            assertEquals(entries, ParentTreeKeys.entries(tree), label + ": read back");
            Map<Integer, COSBase> flattened = new TreeMap<>();
            Fixtures.flatten(tree, flattened, 0);
            assertEquals(entries, flattened, label + ": read back by a reader of its own");
        }
    }

    /**
     * Checks a node and those under it: at most {@link ParentTreeKeys#NODE_SIZE} entries or kids, kids in key
     * order with /Limits that are the least and greatest key under them. Returns the node's keys in order.
     */
    private static List<Integer> checkNode(COSDictionary node, int depth, List<Integer> leafDepths, String label) {
        List<Integer> keys = new ArrayList<>();
        COSArray nums = node.getCOSArray(COSName.NUMS);
        COSArray kids = node.getCOSArray(COSName.KIDS);
        assertTrue(nums == null ^ kids == null, label + ": a node has either /Nums or /Kids");
        if (nums != null) {
            assertTrue(nums.size() / 2 <= ParentTreeKeys.NODE_SIZE, label + ": a leaf of " + nums.size() / 2);
            for (int i = 0; i < nums.size(); i += 2) {
                keys.add(nums.getInt(i));
            }
            leafDepths.add(depth);
        } else {
            assertTrue(kids.size() >= 2 && kids.size() <= ParentTreeKeys.NODE_SIZE, label + ": " + kids.size() + " kids");
            for (int i = 0; i < kids.size(); i++) {
                COSDictionary kid = (COSDictionary) kids.getObject(i);
                assertFalse(kid.isDirect(), label + ": kids are written as indirect objects");
                List<Integer> under = checkNode(kid, depth + 1, leafDepths, label);
                COSArray limits = kid.getCOSArray(COSName.LIMITS);
                assertEquals(List.of(under.get(0), under.get(under.size() - 1)),
                        List.of(limits.getInt(0), limits.getInt(1)), label + ": /Limits of a kid");
                keys.addAll(under);
            }
        }
        assertEquals(keys.stream().sorted().distinct().toList(), keys, label + ": keys ascending across nodes");
        return keys;
    }
}
