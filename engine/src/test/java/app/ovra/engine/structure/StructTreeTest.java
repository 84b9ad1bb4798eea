package app.ovra.engine.structure;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.analysis.Fixtures;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDPage;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class StructTreeTest {
    @ParameterizedTest(name = "{0} -> {1}")
    @CsvSource({
        "P, P",
        "Heading, H1",
        "Chain1, Figure",
        "LoopA, LoopA",
        "Unmapped, Unmapped",
        "ToStandardThenMore, Sect"})
    void roleMapping(String tag, String expected) {
        COSDictionary rm = new COSDictionary();
        rm.setName(COSName.getPDFName("Heading"), "H1");
        rm.setName(COSName.getPDFName("Chain1"), "Chain2");
        rm.setName(COSName.getPDFName("Chain2"), "Figure");
        rm.setName(COSName.getPDFName("LoopA"), "LoopB");
        rm.setName(COSName.getPDFName("LoopB"), "LoopA");
        rm.setName(COSName.getPDFName("ToStandardThenMore"), "Sect");
        rm.setName(COSName.getPDFName("Sect"), "Div");
        assertEquals(expected, StructTree.mapRole(rm, tag));
    }

    @Test
    void walkOrderKidsAndGuards() throws Exception {
        try (Fixtures f = new Fixtures()) {
            PDPage page = f.page("");
            COSDictionary doc = f.elem("Document", f.root(), page);
            COSDictionary p = f.elem("P", doc, page, 0, 1);
            COSDictionary l = f.elem("L", doc, page);
            Fixtures.kids(l).add(doc);
            COSDictionary mcr = new COSDictionary();
            mcr.setItem(COSName.TYPE, COSName.MCR);
            mcr.setInt(COSName.MCID, 7);
            Fixtures.kids(p).add(mcr);
            StructTree tree = StructTree.read(f.doc);
            assertTrue(tree.hasRoot());
            assertEquals(3, tree.nodes().size());
            assertEquals("Document", tree.nodes().get(0).tag());
            assertEquals("P", tree.nodes().get(1).tag());
            assertEquals(1, tree.topLevel().size());
            StructNode pn = tree.nodes().get(1);
            assertEquals(3, pn.kids().size());
            assertEquals(7, ((StructNode.McRef) pn.kids().get(2)).mcid());
            assertEquals(page.getCOSObject(), ((StructNode.McRef) pn.kids().get(2)).page());
            assertEquals(NodeIds.ROOT, tree.nodes().get(0).parentId());
            assertEquals(1, pn.depth());
            assertFalse(tree.truncated());
        }
    }
}
