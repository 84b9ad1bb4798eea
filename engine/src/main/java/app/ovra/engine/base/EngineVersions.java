package app.ovra.engine.base;

import java.io.IOException;
import java.io.InputStream;
import java.util.Properties;

/** Versions of the engine and its libraries, filled in by the build. */
public final class EngineVersions {
    private static final Properties PROPS = load();

    private EngineVersions() {}

    private static Properties load() {
        Properties p = new Properties();
        try (InputStream in = EngineVersions.class.getResourceAsStream("/ovra-engine-version.properties")) {
            if (in != null) {
                p.load(in);
            }
        } catch (IOException ignored) {
            // versions are informational only
        }
        return p;
    }

    public static String engineVersion() {
        return PROPS.getProperty("engine", "");
    }

    public static String pdfboxVersion() {
        return PROPS.getProperty("pdfbox", "");
    }

    /** The bundled veraPDF library version; texts that name veraPDF use this. */
    public static String verapdfVersion() {
        return PROPS.getProperty("verapdf", "");
    }
}
