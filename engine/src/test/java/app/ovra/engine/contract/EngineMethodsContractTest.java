package app.ovra.engine.contract;

import static org.junit.jupiter.api.Assertions.assertEquals;

import app.ovra.engine.MethodRegistry;
import app.ovra.engine.base.Json;
import com.fasterxml.jackson.databind.JsonNode;
import java.util.TreeSet;
import org.junit.jupiter.api.Test;

/** The worker serves exactly the methods of contracts/engine-methods.json, which the core's tests read too. */
class EngineMethodsContractTest {
    @Test
    void theRegistryServesExactlyTheContractsMethods() throws Exception {
        JsonNode contract = Json.MAPPER.readTree(GoldenFile.contractsDir().resolve("engine-methods.json").toFile());
        TreeSet<String> listed = new TreeSet<>();
        contract.get("methods").forEach(m -> listed.add(m.asText()));
        assertEquals(contract.get("methods").size(), listed.size(), "a method is listed twice");
        assertEquals(listed, new TreeSet<>(MethodRegistry.standard().names()));
    }
}
