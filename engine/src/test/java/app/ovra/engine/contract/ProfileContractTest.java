package app.ovra.engine.contract;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.base.Profile;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import org.junit.jupiter.api.Test;

/** The engine's profiles are exactly the rows of contracts/profiles.json, which the core and the front end read too. */
class ProfileContractTest {
    @Test
    void theEnumHoldsTheContractsProfilesInItsOrder() throws Exception {
        JsonNode contract = Json.MAPPER.readTree(GoldenFile.contractsDir().resolve("profiles.json").toFile());
        JsonNode rows = contract.get("profiles");
        Profile[] all = Profile.values();
        assertEquals(rows.size(), all.length, "profiles in the contract, then in the engine");
        for (int i = 0; i < all.length; i++) {
            Profile p = all[i];
            ObjectNode row = Json.object();
            row.put("id", p.id());
            row.put("label", p.label());
            row.put("family", p.family());
            row.put("pdfUaPart", p.pdfUaPart());
            row.put("minPdfVersion", p.minPdfVersion());
            row.put("maxPdfVersion", p.maxPdfVersion());
            assertEquals(rows.get(i), row, "row " + i + ": the contract's, then the engine's " + p);
        }
        assertEquals(contract.get("default").asText(), Profile.DEFAULT.id());
    }

    @Test
    void anIdIsExactAndAnUnknownOneIsRefusedByName() throws Exception {
        for (Profile p : Profile.values()) {
            assertEquals(p, Profile.of(p.id()));
        }
        assertEquals(Profile.DEFAULT, Profile.of(null));
        for (String id : new String[] {"UA1", "ua1 ", "wcag", "", "pdfa"}) {
            EngineException e = assertThrows(EngineException.class, () -> Profile.of(id));
            assertEquals("Unknown validation flavour \"" + id + "\" (expected \"ua1\", \"ua2\" or \"wcag22\")",
                    e.getMessage());
        }
    }

    @Test
    void aVersionIsAdmittedBetweenTheLimits() {
        assertTrue(Profile.UA1.admitsPdfVersion(1.4f));
        assertTrue(Profile.UA1.admitsPdfVersion(1.7f));
        assertFalse(Profile.UA1.admitsPdfVersion(2.0f));
        assertFalse(Profile.UA2.admitsPdfVersion(1.7f));
        assertTrue(Profile.UA2.admitsPdfVersion(2.0f));
        assertTrue(Profile.WCAG22.admitsPdfVersion(1.3f));
        assertTrue(Profile.WCAG22.admitsPdfVersion(2.0f));
    }
}
