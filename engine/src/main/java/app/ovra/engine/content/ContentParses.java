package app.ovra.engine.content;

/**
 * How often page content was read on this thread, for benchmarks and for tests that check a method reads each
 * page's content once: PDFBox parses (the content pass, the token list of {@link ContentTokens#parse}, and other
 * token-by-token reads) and lexings into byte spans for rewriting. Counting is a per-thread increment per page.
 */
public final class ContentParses {
    private static final ThreadLocal<long[]> COUNTS = ThreadLocal.withInitial(() -> new long[2]);

    private ContentParses() {}

    /** A PDFBox parse of a page's (or a form's) content. */
    public static void parsed() {
        COUNTS.get()[0]++;
    }

    /** A lexing of content into the byte spans of its tokens. */
    public static void lexed() {
        COUNTS.get()[1]++;
    }

    /** PDFBox parses on this thread so far. */
    public static long parses() {
        return COUNTS.get()[0];
    }

    /** Lexings on this thread so far. */
    public static long lexings() {
        return COUNTS.get()[1];
    }

    /** Sets both counts of this thread to zero. */
    public static void reset() {
        long[] c = COUNTS.get();
        c[0] = 0;
        c[1] = 0;
    }

    /** "P parses, L lexings", for a benchmark's output. */
    public static String summary() {
        return parses() + " parses, " + lexings() + " lexings";
    }
}
