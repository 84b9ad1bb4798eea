package app.ovra.engine;

import app.ovra.engine.analysis.WarmUp;
import app.ovra.engine.protocol.Worker;

/** Entry point of the engine jar. Only "--daemon" (the line-protocol worker) is supported. */
public final class Main {
    private Main() {}

    public static void main(String[] args) throws Exception {
        for (String arg : args) {
            if ("--daemon".equals(arg)) {
                System.exit(Worker.runOnStandardStreams(MethodRegistry.standard()::find, WarmUp::start));
                return;
            }
        }
        System.err.println("usage: java -jar ovra-engine-all.jar --daemon");
        System.exit(2);
    }
}
