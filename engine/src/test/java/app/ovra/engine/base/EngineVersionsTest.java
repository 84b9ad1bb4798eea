package app.ovra.engine.base;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Test;

/** The versions the engine reports come from the build: the engine's from its Maven project version. */
class EngineVersionsTest {
    @Test
    void versionsAreTheBuildsOwn() {
        // The build passes its project version; the resource must have been filtered with the same value.
        assertEquals(System.getProperty("ovra.projectVersion"), EngineVersions.engineVersion());
        assertTrue(EngineVersions.engineVersion().matches("\\d+\\.\\d+\\.\\d+"), EngineVersions.engineVersion());
        assertEquals(org.apache.pdfbox.util.Version.getVersion(), EngineVersions.pdfboxVersion());
        assertTrue(EngineVersions.verapdfVersion().matches("\\d+\\.\\d+(\\.\\d+)?"), EngineVersions.verapdfVersion());
    }
}
