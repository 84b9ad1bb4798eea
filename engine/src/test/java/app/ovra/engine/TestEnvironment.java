package app.ovra.engine;

import static org.junit.jupiter.api.Assertions.fail;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.nio.file.Files;
import java.nio.file.Path;

/** What the tests need from the machine they run on, and how strict to be when it is missing. */
public final class TestEnvironment {
    private TestEnvironment() {}

    /** Whether the tests run under continuous integration (CI=true), where every prerequisite must be present. */
    public static boolean underCi() {
        return "true".equalsIgnoreCase(System.getenv("CI"));
    }

    /**
     * The PDF/UA-1 test corpus folder (ovra.corpusDir, set by the build). When it is missing the calling test is
     * skipped on a developer's machine and fails under CI, so a CI run never passes without it.
     */
    public static Path pdfUa1Corpus() {
        String base = System.getProperty("ovra.corpusDir");
        Path dir = base == null ? null : Path.of(base, "PDF_UA-1");
        if (dir == null || !Files.isDirectory(dir)) {
            String why = dir == null ? "ovra.corpusDir not set" : "corpus not present: " + dir;
            if (underCi()) {
                fail(why + " (under CI the corpus is required)");
            }
            assumeTrue(false, why);
        }
        return dir;
    }

    /** Every PDF of the PDF/UA-1 corpus, sorted (skipped or failing as {@link #pdfUa1Corpus} says when it is missing). */
    public static java.util.List<Path> pdfUa1CorpusFiles() throws java.io.IOException {
        try (java.util.stream.Stream<Path> s = Files.walk(pdfUa1Corpus())) {
            return s.filter(p -> p.getFileName().toString().endsWith(".pdf")).sorted().toList();
        }
    }
}
