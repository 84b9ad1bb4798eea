package app.ovra.engine.autotag;

import java.nio.file.Path;

/** Untagged PDFs built from raw page content, for the auto-tagging tests. */
final class RawPages {
    private RawPages() {}

    /** Pages built from raw content; /F1 is Helvetica, /Im1 a small image. */
    static Path pdf(Path dir, String name, String... pages) throws Exception {
        try (app.ovra.engine.analysis.Fixtures f = new app.ovra.engine.analysis.Fixtures()) {
            for (String content : pages) {
                f.page(content);
            }
            return f.save(dir, name);
        }
    }
}
