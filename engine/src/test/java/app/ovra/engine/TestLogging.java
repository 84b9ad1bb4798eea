package app.ovra.engine;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.logging.FileHandler;
import java.util.logging.Handler;
import java.util.logging.Level;
import java.util.logging.Logger;
import java.util.logging.SimpleFormatter;

/**
 * Logging of the test JVM (named by java.util.logging.config.class in the build): PDFBox and veraPDF warn about
 * every damaged fixture and corpus file, so their records go to a file in the build's test-logs folder and the
 * console keeps to test results.
 */
public final class TestLogging {
    public TestLogging() throws IOException {
        Path dir = Path.of(System.getProperty("ovra.testLogDir", "target/test-logs"));
        Files.createDirectories(dir);
        Logger root = Logger.getLogger("");
        for (Handler h : root.getHandlers()) {
            root.removeHandler(h);
        }
        FileHandler file = new FileHandler(dir.resolve("engine-tests.log").toString(), false);
        file.setFormatter(new SimpleFormatter());
        root.addHandler(file);
        root.setLevel(Level.INFO);
    }
}
