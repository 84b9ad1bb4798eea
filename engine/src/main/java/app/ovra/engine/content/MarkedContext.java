package app.ovra.engine.content;

/**
 * Where a painting operator sits in the marked-content stack.
 *
 * @param tagged inside marked content carrying an MCID (at any level)
 * @param artifact inside /Artifact marked content (at any level)
 * @param mcid the MCID of the innermost page-level marked content that has one, or -1
 * @param depth number of open marked-content sequences at page level
 */
public record MarkedContext(boolean tagged, boolean artifact, int mcid, int depth) {
    /** Content that is neither tagged nor an artifact. */
    public boolean untagged() {
        return !tagged && !artifact;
    }
}
