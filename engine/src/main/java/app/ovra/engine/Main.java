package app.ovra.engine;

import app.ovra.engine.analysis.WarmUp;
import app.ovra.engine.protocol.Worker;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;

/** Entry point of the engine jar. Only "--daemon" (the line-protocol worker) is supported. */
public final class Main {
    private Main() {}

    public static void main(String[] args) throws Exception {
        for (String arg : args) {
            if ("--daemon".equals(arg)) {
                // Only replies reach the real standard output, and the worker writes them to its file descriptor.
                // Anything printed goes to standard error from the start, so the warm-up can begin before the
                // worker's own classes have loaded.
                System.setOut(new PrintStream(new FileOutputStream(FileDescriptor.err), true, StandardCharsets.UTF_8));
                WarmUp.start();
                System.exit(Worker.runOnStandardStreams(MethodRegistry.standard()::find));
                return;
            }
        }
        System.err.println("usage: java -jar ovra-engine-all.jar --daemon");
        System.exit(2);
    }
}
