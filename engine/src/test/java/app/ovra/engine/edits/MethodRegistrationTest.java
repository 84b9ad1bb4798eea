package app.ovra.engine.edits;

import static org.junit.jupiter.api.Assertions.assertEquals;

import app.ovra.engine.autofix.AutofixMethod;
import app.ovra.engine.protocol.MethodRegistry;
import java.util.Map;
import org.junit.jupiter.api.Test;

class MethodRegistrationTest {
    @Test
    void theWorkerServesEveryEditMethod() {
        MethodRegistry r = MethodRegistry.standard();
        Map<String, Class<?>> expected = Map.of(
                "markArtifact", MarkArtifactMethod.class,
                "changeNodeTag", ChangeNodeTagMethod.class,
                "reorder", ReorderMethod.class,
                "updateTables", UpdateTablesMethod.class,
                "unwrapTable", UnwrapTableMethod.class,
                "updateFigures", UpdateFiguresMethod.class,
                "updateFormFields", UpdateFormFieldsMethod.class,
                "updateMetadata", UpdateMetadataMethod.class,
                "markUntaggedArtifact", MarkUntaggedArtifactMethod.class,
                "autofix", AutofixMethod.class);
        expected.forEach((name, type) -> assertEquals(type, r.find(name).getClass(), name));
    }
}
