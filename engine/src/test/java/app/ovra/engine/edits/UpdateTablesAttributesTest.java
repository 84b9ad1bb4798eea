package app.ovra.engine.edits;

import static app.ovra.engine.edits.Fixtures.params;
import static org.junit.jupiter.api.Assertions.assertEquals;

import app.ovra.engine.base.Json;
import app.ovra.engine.structure.StructAttributes;
import app.ovra.engine.structure.StructNode;
import app.ovra.engine.structure.StructTree;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.file.Path;
import java.util.List;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** Table cell edits on cells whose attributes come from attribute classes or shared attribute objects. */
class UpdateTablesAttributesTest {
    @TempDir
    Path dir;

    private static List<StructNode> headers(PDDocument doc) {
        return StructTree.read(doc).nodes().stream().filter(n -> n.tag().equals("TH")).toList();
    }

    private interface Change {
        void apply(PDDocument doc) throws Exception;
    }

    /** The tagged fixture with {@code change} applied to its header cells' dictionaries. */
    private Path fixture(String name, Change change) throws Exception {
        Path in = dir.resolve(name + ".pdf");
        try (PDDocument doc = Fixtures.load(Fixtures.taggedPdf(dir))) {
            change.apply(doc);
            doc.save(in.toFile());
        }
        return in;
    }

    private static COSDictionary tableAttributes(String scope) {
        COSDictionary d = new COSDictionary();
        d.setItem(COSName.O, COSName.getPDFName("Table"));
        d.setItem(COSName.getPDFName("Scope"), COSName.getPDFName(scope));
        return d;
    }

    private JsonNode update(Path in, String name, ArrayNode updates) throws Exception {
        Path out = dir.resolve(name + ".pdf");
        ObjectNode p = params(in, out);
        p.set("updates", updates);
        new UpdateTablesMethod().handle(p);
        return EditMethodsTest.analyze(out).path("tables").get(0).path("rows");
    }

    @Test
    void resettingSpanAndScopeWinsOverAnAttributeClass() throws Exception {
        Path in = fixture("classes", doc -> {
            COSDictionary table = tableAttributes("Row");
            table.setInt(COSName.getPDFName("ColSpan"), 2);
            COSDictionary layout = new COSDictionary();
            layout.setItem(COSName.O, COSName.getPDFName("Layout"));
            layout.setItem(COSName.getPDFName("TextAlign"), COSName.getPDFName("Center"));
            COSDictionary classMap = new COSDictionary();
            classMap.setItem(COSName.getPDFName("hdr"), app.ovra.engine.analysis.Fixtures.arr(table, layout));
            doc.getDocumentCatalog().getStructureTreeRoot().getCOSObject().setItem(COSName.getPDFName("ClassMap"), classMap);
            for (StructNode th : headers(doc)) {
                th.dictionary().setName(COSName.C, "hdr");
            }
        });
        JsonNode before = EditMethodsTest.analyze(in).path("tables").get(0).path("rows");
        assertEquals("Row", before.get(0).get(0).path("scope").asText());
        assertEquals(2, before.get(0).get(0).path("colSpan").asInt());

        ArrayNode updates = Json.array();
        updates.addObject().put("cellId", before.get(0).get(0).path("cellId").asText())
                .put("tag", "TH").put("scope", "Column").put("colSpan", 1);
        updates.addObject().put("cellId", before.get(0).get(1).path("cellId").asText())
                .put("tag", "TH").put("scope", "").put("colSpan", 1);
        JsonNode after = update(in, "classes-out", updates);
        record Cell(String scope, int colSpan, int colIndex) {}
        assertEquals(List.of(new Cell("Column", 1, 0), new Cell("", 1, 1)),
                List.of(after.get(0).get(0), after.get(0).get(1)).stream()
                        .map(c -> new Cell(c.path("scope").asText(), c.path("colSpan").asInt(), c.path("colIndex").asInt()))
                        .toList());

        try (PDDocument doc = Fixtures.load(dir.resolve("classes-out.pdf"))) {
            for (StructNode th : headers(doc)) {
                // the class's other attributes still apply to the edited cells
                assertEquals("Center", StructAttributes.name(th.dictionary(), "Layout", "TextAlign"), th.id());
            }
            COSDictionary kept = (COSDictionary) ((org.apache.pdfbox.cos.COSArray) doc.getDocumentCatalog()
                    .getStructureTreeRoot().getCOSObject().getCOSDictionary(COSName.getPDFName("ClassMap"))
                    .getDictionaryObject(COSName.getPDFName("hdr"))).getObject(0);
            assertEquals(COSName.getPDFName("Row"), kept.getDictionaryObject(COSName.getPDFName("Scope")), "class unchanged");
        }
    }

    @Test
    void anAttributeObjectSharedByCellsChangesOnlyTheEditedCell() throws Exception {
        Path in = fixture("shared", doc -> {
            COSDictionary shared = tableAttributes("Both");
            shared.setItem(COSName.getPDFName("RowSpan"), COSInteger.ONE);
            shared.setDirect(false);
            for (StructNode th : headers(doc)) {
                th.dictionary().setItem(COSName.A, shared);
            }
        });
        String first = EditMethodsTest.analyze(in).path("tables").get(0).path("rows").get(0).get(0).path("cellId").asText();
        for (String scope : List.of("Row", "")) {
            ArrayNode updates = Json.array();
            updates.addObject().put("cellId", first).put("tag", "TH").put("scope", scope).put("rowSpan", 2);
            JsonNode after = update(in, "shared-" + scope, updates);
            assertEquals(scope, after.get(0).get(0).path("scope").asText());
            assertEquals(2, after.get(0).get(0).path("rowSpan").asInt());
            assertEquals("Both", after.get(0).get(1).path("scope").asText(), "other cell, scope " + scope);
            assertEquals(1, after.get(0).get(1).path("rowSpan").asInt(), "other cell, scope " + scope);
        }
    }
}
