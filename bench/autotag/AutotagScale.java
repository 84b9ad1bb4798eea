import app.ovra.engine.autotag.LayoutDocs;
import app.ovra.engine.autotag.VectorAutoTagMethod;
import app.ovra.engine.edits.Fixtures;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import org.apache.pdfbox.Loader;
import org.apache.pdfbox.pdmodel.PDDocument;

/**
 * Scale bench of "vectorAutoTag" (see scale.sh).
 *
 * <pre>
 * AutotagScale make SOURCES_DIR PAGES OUT.pdf   lays the sources out one after another until PAGES pages are filled
 * AutotagScale tag IN.pdf OUT.pdf [CALLS]       whole vectorAutoTag calls (one by default); prints each reply's figures
 * </pre>
 */
public class AutotagScale {
    public static void main(String[] args) throws Exception {
        if (args[0].equals("make")) {
            make(Path.of(args[1]), Integer.parseInt(args[2]), Path.of(args[3]));
        } else {
            int calls = args.length > 3 ? Integer.parseInt(args[3]) : 1;
            for (int i = 0; i < calls; i++) {
                tag(Path.of(args[1]), Path.of(args[2]));
            }
        }
    }

    private static void make(Path sources, int pages, Path out) throws Exception {
        List<String> bodies = new ArrayList<>();
        try (Stream<Path> s = Files.list(sources)) {
            for (Path p : s.filter(x -> x.toString().endsWith(".txt")).sorted().toList()) {
                String text = Files.readString(p);
                // The drawing options of one source would apply to all; each body is drawn the plain way.
                bodies.add(text.startsWith("%") ? text.substring(text.indexOf('\n') + 1) : text);
            }
        }
        StringBuilder all = new StringBuilder();
        Path tmp = out.resolveSibling(out.getFileName() + ".tmp");
        for (int round = 0; ; round++) {
            for (String b : bodies) {
                all.append(b).append("\n\n");
            }
            Files.deleteIfExists(tmp);
            LayoutDocs.write(all.toString(), tmp, null);
            try (PDDocument d = Loader.loadPDF(tmp.toFile())) {
                if (d.getNumberOfPages() >= pages) {
                    while (d.getNumberOfPages() > pages) {
                        d.removePage(d.getNumberOfPages() - 1);
                    }
                    d.save(out.toFile());
                    break;
                }
            }
        }
        Files.deleteIfExists(tmp);
    }

    private static void tag(Path in, Path outPdf) throws Exception {
        ObjectNode p = Fixtures.params(in, outPdf);
        p.put("language", "en-US");
        p.put("flavour", "ua1");
        p.put("layoutMode", "auto");
        counter("reset");
        java.lang.management.ThreadMXBean threads = java.lang.management.ManagementFactory.getThreadMXBean();
        long cpu0 = threads.getCurrentThreadCpuTime();
        long t0 = System.nanoTime();
        JsonNode r = new VectorAutoTagMethod().handle(p);
        double total = (System.nanoTime() - t0) / 1e9;
        // The calling thread's own CPU time: what the call costs, less what other processes on the machine take.
        double cpu = (threads.getCurrentThreadCpuTime() - cpu0) / 1e9;
        System.out.printf(java.util.Locale.ROOT, "call %.3f s (thread cpu %.3f s), tagSeconds %.3f, validation %.3f s, compliant %s, failedChecks %d, elements %d, artifacts %d%s%n",
                total, cpu, r.path("tagSeconds").asDouble(), total - r.path("tagSeconds").asDouble(), r.path("compliant").asBoolean(),
                r.path("afterFailedChecks").asLong(), r.path("elementsCreated").asInt(), r.path("artifactsMarked").asInt(),
                parses());
    }

    /** The content parse counter's figures of this call, where the engine has one. */
    private static String parses() {
        Object summary = counter("summary");
        return summary == null ? "" : ", content: " + summary;
    }

    private static Object counter(String method) {
        try {
            return Class.forName("app.ovra.engine.content.ContentParses").getMethod(method).invoke(null);
        } catch (ReflectiveOperationException e) {
            return null;
        }
    }
}
