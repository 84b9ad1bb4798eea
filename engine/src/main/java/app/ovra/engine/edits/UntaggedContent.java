package app.ovra.engine.edits;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.content.ContentPass;
import app.ovra.engine.content.PageScan;
import app.ovra.engine.content.UntaggedRun;
import com.fasterxml.jackson.databind.node.ArrayNode;
import java.io.IOException;
import java.util.List;
import java.util.Set;
import org.apache.pdfbox.contentstream.operator.Operator;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;

/**
 * Marks as /Artifact the content that a validator finds neither tagged nor an artifact:
 * <ul>
 *   <li>every run of untagged content that the content pass finds is wrapped in /Artifact BMC … EMC;</li>
 *   <li>marked content still open at the end of the page is closed there (a validator does not
 *       count content as marked by a sequence that never ends);</li>
 *   <li>marked content whose MCID no structure element owns becomes /Artifact, and content the
 *       tree owns but the ParentTree does not map is mapped by rebuilding the ParentTree;</li>
 *   <li>untagged painting inside a form XObject that also paints tagged content (so its Do cannot
 *       be wrapped as a whole) is wrapped inside the form, when no use of the form lies in tagged
 *       content; otherwise a warning says which form on which page was left and why.</li>
 * </ul>
 * Only marked-content operators are added or changed; every other byte of the content stays as it
 * was, so the page renders identically.
 */
public final class UntaggedContent {

    private UntaggedContent() {}

    /**
     * Marks as /Artifact the untagged content of pages {@code from}..{@code to} (1-based) of a
     * document that has a structure tree. With {@code pageFailuresAsWarnings}, a page whose content
     * cannot be wrapped faithfully is left as it was and named in {@code warnings} instead of
     * failing the call. Returns how many runs and sequences were marked.
     */
    public static int wrapUntagged(PDDocument doc, int from, int to, ArrayNode warnings, boolean pageFailuresAsWarnings)
            throws IOException, EngineException {
        TreeEditor tree = new TreeEditor(doc);
        int wrapped = 0;
        boolean rebuild = false;
        for (int p = from; p <= to; p++) {
            PDPage pg = doc.getPage(p - 1);
            Set<Integer> mapped = ParentTreeKeys.mcidsWithEntry(tree.root(), pg.getCOSObject());
            Set<Integer> owned = tree.referencedMcids(pg.getCOSObject(), false);
            rebuild |= !mapped.containsAll(owned);
            wrapped += untagOrphans(doc, tree, pg, mapped, owned, warnings);
            try {
                wrapped += wrapPage(doc, pg, p);
            } catch (EngineException e) {
                if (!pageFailuresAsWarnings) {
                    throw e;
                }
                warnings.add(e.getMessage());
            }
        }
        wrapped += UntaggedForms.wrap(doc, from, to, warnings);
        if (rebuild) {
            tree.rebuildParentTree();
        }
        return wrapped;
    }

    /**
     * Turns the marked content of a page whose MCID neither the ParentTree maps nor an element owns
     * into /Artifact. Returns how many sequences; when that cannot be done faithfully, a warning
     * says why and the page's content is left for the other steps.
     */
    private static int untagOrphans(PDDocument doc, TreeEditor tree, PDPage page, Set<Integer> mapped,
            Set<Integer> owned, ArrayNode warnings) throws IOException {
        Set<Integer> tagged = new java.util.HashSet<>(mapped);
        tagged.addAll(owned);
        Set<Integer> orphans = ArtifactConverter.untaggedMcids(PageContent.read(page), page.getResources(), tagged);
        if (orphans.isEmpty()) {
            return 0;
        }
        List<TreeEditor.ContentRef> refs = new java.util.ArrayList<>();
        orphans.forEach(m -> refs.add(new TreeEditor.ContentRef(page.getCOSObject(), null, m)));
        try {
            return ArtifactConverter.convert(doc, tree, refs,
                    (container, mcid) -> "Marked content with MCID " + mcid + ", which no structure element owns,");
        } catch (EngineException e) {
            warnings.add(e.getMessage());
            return 0;
        }
    }

    /** Wraps the untagged runs of one page and closes marked content left open at its end; returns how many runs. */
    public static int wrapPage(PDDocument doc, PDPage page, int pageNumber) throws IOException, EngineException {
        Wrapped w = wrapRuns(page, pageNumber, PageContent.read(page));
        if (w.content() != null) {
            PageContent.write(doc, page, w.content());
        }
        return w.runs();
    }

    /** A content stream after wrapping: the new content (null when nothing changed) and how many runs were wrapped. */
    record Wrapped(byte[] content, int runs) {}

    /**
     * Wraps the untagged runs that the content pass finds in {@code content}, the content of
     * {@code view} (a page, or a form XObject seen as one), and closes the marked content still
     * open at its end.
     */
    static Wrapped wrapRuns(PDPage view, int pageNumber, byte[] content) throws IOException, EngineException {
        PageScan scan = ContentPass.scan(view, pageNumber);
        List<UntaggedRun> runs = scan.untaggedRuns();
        ContentRewriter rw = new ContentRewriter(content);
        List<ContentRewriter.Instruction> ins = rw.instructions();
        int open = scan.complete() ? openAtEnd(ins) : 0;
        if (runs.isEmpty() && open == 0) {
            return new Wrapped(null, 0);
        }
        if (!runs.isEmpty()) {
            checkAligned(view, pageNumber, ins, scan.complete());
        }
        for (UntaggedRun run : runs) {
            if (run.firstOperator() < 0 || run.lastOperator() >= ins.size() || run.firstOperator() > run.lastOperator()) {
                throw new EngineException("Page " + pageNumber + ": the untagged content could not be located in the page's "
                        + "content stream; nothing was changed.");
            }
            rw.insertAt(ins.get(run.firstOperator()).start(), "/Artifact BMC");
            rw.insertAt(ins.get(run.lastOperator()).end(), "EMC");
        }
        for (int i = 0; i < open; i++) {
            rw.insertAt(content.length, "EMC");
        }
        return new Wrapped(rw.apply(), runs.size());
    }

    /** How many marked-content sequences are still open after the last instruction (stray EMCs ignored). */
    public static int openAtEnd(List<ContentRewriter.Instruction> ins) {
        int depth = 0;
        for (ContentRewriter.Instruction in : ins) {
            switch (in.operator()) {
                case "BMC", "BDC" -> depth++;
                case "EMC" -> depth = Math.max(0, depth - 1);
                default -> { }
            }
        }
        return depth;
    }

    /**
     * The rewriter's operators must be the ones the content pass counted, in the same order;
     * otherwise wrapping by operator index could cover the wrong content. When the pass could not
     * read the page to its end, its operators need only be a prefix of the rewriter's: the runs
     * it reports all lie before the damage.
     */
    private static void checkAligned(PDPage page, int pageNumber, List<ContentRewriter.Instruction> ins,
            boolean complete) throws IOException, EngineException {
        List<Object> tokens = new java.util.ArrayList<>();
        if (page.hasContents()) {
            // Token by token, so that damaged content still yields the part before the damage.
            app.ovra.engine.content.ContentParses.parsed();
            org.apache.pdfbox.pdfparser.PDFStreamParser parser = new org.apache.pdfbox.pdfparser.PDFStreamParser(page);
            try {
                Object t;
                while ((t = parser.parseNextToken()) != null) {
                    tokens.add(t);
                }
            } catch (IOException | RuntimeException e) {
                if (complete) {
                    throw new EngineException("Page " + pageNumber + ": the content stream could not be read; nothing was changed.");
                }
            }
        }
        int k = 0;
        boolean same = true;
        for (Object t : tokens) {
            if (t instanceof Operator op) {
                if (k >= ins.size() || !ins.get(k).operator().equals(op.getName())) {
                    same = false;
                    break;
                }
                k++;
            }
        }
        if (!same || (complete ? k != ins.size() : k > ins.size())) {
            throw new EngineException("Page " + pageNumber + ": the content stream could not be matched operator for operator, "
                    + "so its untagged content was not wrapped (nothing was changed).");
        }
    }
}
