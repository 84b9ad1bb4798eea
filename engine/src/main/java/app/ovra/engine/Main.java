package app.ovra.engine;

import app.ovra.engine.analysis.WarmUp;
import app.ovra.engine.protocol.Worker;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;

/**
 * Entry point of the engine jar. Only "--daemon" (the line-protocol worker) is supported, optionally with
 * "--threads N" to serve up to N requests at once.
 */
public final class Main {
    private Main() {}

    public static void main(String[] args) throws Exception {
        int threads = 1;
        boolean daemon = false;
        for (int i = 0; i < args.length; i++) {
            if ("--daemon".equals(args[i])) {
                daemon = true;
            } else if ("--threads".equals(args[i]) && i + 1 < args.length) {
                threads = parseThreads(args[++i]);
            }
        }
        if (daemon && threads > 0) {
            // Only replies reach the real standard output, and the worker writes them to its file descriptor.
            // Anything printed goes to standard error from the start, so the warm-up can begin before the
            // worker's own classes have loaded.
            System.setOut(new PrintStream(new FileOutputStream(FileDescriptor.err), true, StandardCharsets.UTF_8));
            WarmUp.start(threads > 1);
            System.exit(Worker.runOnStandardStreams(MethodRegistry.standard()::find, threads));
            return;
        }
        System.err.println("usage: java -jar ovra-engine-all.jar --daemon [--threads N]");
        System.exit(2);
    }

    private static int parseThreads(String text) {
        try {
            return Integer.parseInt(text);
        } catch (NumberFormatException e) {
            return 0;
        }
    }
}
