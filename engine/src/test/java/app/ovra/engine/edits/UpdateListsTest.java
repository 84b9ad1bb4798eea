package app.ovra.engine.edits;

import static app.ovra.engine.edits.Fixtures.params;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.base.MethodHandler;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** Malformed members of the update lists are refused before anything is written, naming the update's id. */
class UpdateListsTest {
    @TempDir
    Path dir;

    @Test
    void aMalformedMemberIsRefusedWithTheUpdatesId() throws Exception {
        Path form = dir.resolve("form.pdf");
        Fixtures.addTextField(Fixtures.taggedPdf(dir), form);
        JsonNode a = EditMethodsTest.analyze(form);
        String cell = a.path("tables").get(0).path("rows").get(0).get(0).path("cellId").asText();
        String figure = a.path("figures").get(0).path("figureId").asText();
        String field = a.path("formFields").get(0).path("fieldId").asText();
        record Case(MethodHandler method, ObjectNode update, String id, String key) {}
        List<Case> cases = List.of(
                new Case(new UpdateTablesMethod(), Json.object().put("cellId", cell).put("scope", "Row"), cell, "tag"),
                new Case(new UpdateTablesMethod(), Json.object().put("cellId", cell).put("tag", "TH").put("scope", "Row")
                        .put("rowSpan", 1.5), cell, "rowSpan"),
                new Case(new UpdateTablesMethod(), Json.object().put("cellId", cell).put("tag", "TH").put("scope", "Row")
                        .put("colSpan", 4_000_000_000L), cell, "colSpan"),
                new Case(new UpdateFiguresMethod(), Json.object().put("figureId", figure).put("markAsArtifact", false),
                        figure, "altText"),
                new Case(new UpdateFiguresMethod(), Json.object().put("figureId", figure).put("altText", "x")
                        .put("markAsArtifact", "yes"), figure, "markAsArtifact"),
                new Case(new UpdateFormFieldsMethod(), Json.object().put("fieldId", field).put("tooltip", 3), field, "tooltip"),
                new Case(new UpdateFormFieldsMethod(), Json.object().put("fieldId", field).put("ensureFormTag", "no"),
                        field, "ensureFormTag"),
                new Case(new UpdateFormFieldsMethod(), Json.object().put("fieldId", field).put("page", "1"), field, "page"));
        for (Case c : cases) {
            Path out = dir.resolve("out.pdf");
            ObjectNode p = params(form, out);
            p.set("updates", Json.array().add(c.update()));
            EngineException e = assertThrows(EngineException.class, () -> c.method().handle(p), c.toString());
            assertTrue(e.getMessage().contains("\"" + c.id() + "\"") && e.getMessage().contains("\"" + c.key() + "\""),
                    e.getMessage());
            assertFalse(Files.exists(out), "nothing written for " + c);
        }
        ObjectNode noId = params(form, dir.resolve("out.pdf"));
        noId.set("updates", Json.array().add(Json.object().put("cellId", cell).put("tag", "TD").put("scope", ""))
                .add(Json.object().put("tag", "TD")));
        EngineException e = assertThrows(EngineException.class, () -> new UpdateTablesMethod().handle(noId));
        assertTrue(e.getMessage().contains("\"cellId\" in update 2"), e.getMessage());
    }
}
