package app.ovra.engine.structure;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.content.ContentPass;
import app.ovra.engine.content.PageScan;
import app.ovra.engine.content.UntaggedRun;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.cos.COSObjectKey;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;

/**
 * The ids by which the analysis names things and every edit method finds them again.
 *
 * <p>Scheme (all ids are plain ASCII):
 * <ul>
 *   <li><b>Structure elements</b> ({@code nodeId}, {@code tableId}, {@code cellId}, {@code figureId},
 *       {@code parentId}): an element that is an indirect object is {@code "n<num>-<gen>"}, from its
 *       object number and generation ("n12-0"). An element that is a direct object is named after
 *       its parent: {@code "<parentId>/<kidIndex>"} with the element's 0-based position in the
 *       parent's /K array (0 when /K holds it alone), e.g. "n12-0/3" or "root/0".</li>
 *   <li><b>The structure tree root</b>: {@code "root"}; it is the {@code parentId} of the root's
 *       children.</li>
 *   <li><b>Form widgets</b> ({@code fieldId}): a widget annotation that is an indirect object is
 *       {@code "w<num>-<gen>"}; a direct one is {@code "w-p<page>-a<annotIndex>"} with the 1-based
 *       page and the 0-based index among all of the page's /Annots. {@code fieldGroupKey} is
 *       {@code "f<num>-<gen>"} of the terminal form field the widget belongs to.</li>
 *   <li><b>Untagged runs</b> ({@code untaggedId}): {@code "u-p<page>-<run>"} with the 1-based page
 *       and the 1-based number of the run on that page in content order ("u-p3-2" = page 3,
 *       run 2), as {@link ContentPass} finds them.</li>
 * </ul>
 * Object numbers do not change between two loads of the same file, and the structure walk and
 * content pass are deterministic, so the same file always gives the same ids. Ids refer to one
 * file: after an edit writes a new file, the next analysis gives the ids to use.
 *
 * <p>Resolving an id that names nothing in the given document (a stale id from an earlier
 * snapshot, a mistyped id) throws {@link EngineException} "Unknown node id: {id}".
 */
public final class NodeIds {
    /** The id of the structure tree root. */
    public static final String ROOT = "root";

    private static final Pattern UNTAGGED = Pattern.compile("u-p(\\d{1,9})-(\\d{1,9})");
    private static final Pattern DIRECT_WIDGET = Pattern.compile("w-p(\\d{1,9})-a(\\d{1,9})");

    private NodeIds() {}

    // ---- element -> id ---------------------------------------------------------------------

    /** The id of an indirect structure element. */
    public static String structId(COSObjectKey key) {
        return "n" + key.getNumber() + "-" + key.getGeneration();
    }

    /** The id of a direct structure element at {@code kidIndex} in its parent's /K. */
    public static String directStructId(String parentId, int kidIndex) {
        return parentId + "/" + kidIndex;
    }

    /** The id of an untagged run. */
    public static String untaggedId(int page, int run) {
        return "u-p" + page + "-" + run;
    }

    /** Whether the text names an untagged run (by its form only). */
    public static boolean isUntaggedId(String id) {
        return id != null && id.startsWith("u-p");
    }

    /**
     * The id of the widget annotation at {@code annotIndex} of a page's /Annots array.
     *
     * @param annots the page's raw /Annots array (entries not dereferenced)
     * @param page the 1-based page number
     */
    public static String widgetId(COSArray annots, int annotIndex, int page) {
        COSBase raw = annots.get(annotIndex);
        COSObjectKey key = raw instanceof COSObject o ? o.getKey() : null;
        if (key == null && raw instanceof COSDictionary d) {
            key = d.getKey();
        }
        return key != null ? "w" + key.getNumber() + "-" + key.getGeneration() : "w-p" + page + "-a" + annotIndex;
    }

    /** The group key of a terminal form field dictionary, or null when it is a direct object. */
    public static String fieldGroupKey(COSObjectKey key) {
        return key == null ? null : "f" + key.getNumber() + "-" + key.getGeneration();
    }

    // ---- (document, id) -> element ---------------------------------------------------------

    /** Reads the structure tree and finds the element; see {@link #node(StructTree, String)}. */
    public static StructNode node(PDDocument doc, String id) throws EngineException {
        return node(StructTree.read(doc), id);
    }

    /**
     * The structure element with this id in an already read tree. For many ids, read the tree once
     * with {@link StructTree#read} and call this for each.
     *
     * @throws EngineException "Unknown node id: {id}" when no element of the tree has the id
     *     ("root" is not an element: use {@link StructTree#root()})
     */
    public static StructNode node(StructTree tree, String id) throws EngineException {
        StructNode n = id == null ? null : tree.byId(id);
        if (n == null) {
            throw unknown(id);
        }
        return n;
    }

    /** A widget annotation found by its {@code fieldId}. */
    public record WidgetRef(int page, int annotIndex, COSDictionary widget, PDPage pdPage) {}

    /**
     * Finds a widget annotation by its {@code fieldId}.
     *
     * @throws EngineException "Unknown node id: {id}" when no page has such a widget
     */
    public static WidgetRef widget(PDDocument doc, String fieldId) throws EngineException {
        if (fieldId == null) {
            throw unknown(null);
        }
        Matcher m = DIRECT_WIDGET.matcher(fieldId);
        if (m.matches()) {
            int page = Integer.parseInt(m.group(1));
            int index = Integer.parseInt(m.group(2));
            if (page >= 1 && page <= doc.getNumberOfPages()) {
                PDPage p = doc.getPage(page - 1);
                COSArray annots = p.getCOSObject().getCOSArray(COSName.ANNOTS);
                if (annots != null && index < annots.size() && fieldId.equals(widgetId(annots, index, page))
                        && annots.getObject(index) instanceof COSDictionary d && isWidget(d)) {
                    return new WidgetRef(page, index, d, p);
                }
            }
            throw unknown(fieldId);
        }
        if (fieldId.startsWith("w")) {
            int page = 0;
            for (PDPage p : doc.getPages()) {
                page++;
                COSArray annots = p.getCOSObject().getCOSArray(COSName.ANNOTS);
                if (annots == null) {
                    continue;
                }
                for (int i = 0; i < annots.size(); i++) {
                    if (fieldId.equals(widgetId(annots, i, page)) && annots.getObject(i) instanceof COSDictionary d
                            && isWidget(d)) {
                        return new WidgetRef(page, i, d, p);
                    }
                }
            }
        }
        throw unknown(fieldId);
    }

    /** Whether an annotation dictionary is a widget. */
    public static boolean isWidget(COSDictionary annot) {
        return COSName.WIDGET.equals(annot.getCOSName(COSName.SUBTYPE));
    }

    /** An untagged run found by its {@code untaggedId}. */
    public record UntaggedRef(int page, UntaggedRun run, PageScan scan) {}

    /**
     * Finds an untagged run by its id, running the content pass over its page.
     *
     * @throws EngineException "Unknown node id: {id}" when the form is wrong, the page does not
     *     exist or the page has no such run
     */
    public static UntaggedRef untagged(PDDocument doc, String untaggedId) throws EngineException {
        Matcher m = untaggedId == null ? null : UNTAGGED.matcher(untaggedId);
        if (m == null || !m.matches()) {
            throw unknown(untaggedId);
        }
        int page = Integer.parseInt(m.group(1));
        int run = Integer.parseInt(m.group(2));
        if (page < 1 || page > doc.getNumberOfPages() || run < 1) {
            throw unknown(untaggedId);
        }
        PageScan scan = ContentPass.scan(doc.getPage(page - 1), page);
        if (run > scan.untaggedRuns().size()) {
            throw unknown(untaggedId);
        }
        return new UntaggedRef(page, scan.untaggedRuns().get(run - 1), scan);
    }

    private static EngineException unknown(String id) {
        return new EngineException("Unknown node id: " + id);
    }
}
