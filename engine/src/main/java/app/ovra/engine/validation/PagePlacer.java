package app.ovra.engine.validation;

import app.ovra.engine.pdf.PdfFiles;
import java.io.File;
import java.util.ArrayDeque;
import java.util.Collection;
import java.util.Deque;
import java.util.HashMap;
import java.util.HashSet;
import java.util.IdentityHashMap;
import java.util.Map;
import java.util.Set;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.cos.COSObjectKey;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;

/**
 * Finds the page of structure elements that veraPDF reports without a page: the element's own /Pg, else
 * the first /Pg met among its descendants (marked-content and object references included).
 */
final class PagePlacer {
    /** Descendants visited per element; keeps a malformed (cyclic or huge) tree from stalling the answer. */
    private static final int MAX_VISITS = 2000;

    private PagePlacer() {}

    /** Object key (number << 16 | generation) -> 0-based page index, for the keys that could be placed. */
    static Map<Long, Integer> place(File pdf, Collection<Long> keys) {
        Map<Long, Integer> placed = new HashMap<>();
        if (keys.isEmpty()) {
            return placed;
        }
        try (PDDocument doc = PdfFiles.open(pdf.toPath())) {
            Map<COSDictionary, Integer> pageIndex = new IdentityHashMap<>();
            int i = 0;
            for (PDPage page : doc.getPages()) {
                pageIndex.put(page.getCOSObject(), i++);
            }
            Map<COSDictionary, Integer> parentTreeIndex = parentTreeIndex(doc, pageIndex);
            for (Long key : keys) {
                COSObject obj = doc.getDocument().getObjectFromPool(
                        new COSObjectKey(key >>> 16, (int) (key & 0xFFFF)));
                if (obj == null) {
                    continue;
                }
                Integer page = pageOf(obj.getObject(), pageIndex, parentTreeIndex);
                if (page != null) {
                    placed.put(key, page);
                }
            }
        } catch (Exception | StackOverflowError e) {
            // Placement is best effort: a file PDFBox cannot read keeps its issues without pages.
        }
        return placed;
    }

    /**
     * Structure element -> page, read from the parent tree: the array under a page's /StructParents key lists
     * the elements owning that page's marked content. Covers elements that carry no /Pg at all.
     */
    private static Map<COSDictionary, Integer> parentTreeIndex(PDDocument doc, Map<COSDictionary, Integer> pageIndex) {
        Map<COSDictionary, Integer> out = new IdentityHashMap<>();
        if (doc.getDocumentCatalog().getStructureTreeRoot() == null) {
            return out;
        }
        Map<Integer, Integer> keyToPage = new HashMap<>();
        pageIndex.forEach((page, idx) -> {
            int key = page.getInt(COSName.STRUCT_PARENTS, -1);
            if (key >= 0) {
                keyToPage.putIfAbsent(key, idx);
            }
        });
        if (keyToPage.isEmpty()) {
            return out;
        }
        COSBase tree = doc.getDocumentCatalog().getStructureTreeRoot().getCOSObject().getDictionaryObject(COSName.PARENT_TREE);
        Deque<COSBase> nodes = new ArrayDeque<>();
        Set<COSBase> seen = new HashSet<>();
        nodes.add(tree);
        int visits = 0;
        while (!nodes.isEmpty() && visits++ < 100_000) {
            COSBase n = deref(nodes.poll());
            if (!(n instanceof COSDictionary) || !seen.add(n)) {
                continue;
            }
            COSDictionary d = (COSDictionary) n;
            COSBase kids = deref(d.getItem(COSName.KIDS));
            if (kids instanceof COSArray) {
                for (COSBase k : (COSArray) kids) {
                    nodes.add(k);
                }
            }
            COSBase nums = deref(d.getItem(COSName.NUMS));
            if (!(nums instanceof COSArray)) {
                continue;
            }
            COSArray a = (COSArray) nums;
            for (int i = 0; i + 1 < a.size(); i += 2) {
                COSBase k = deref(a.get(i));
                COSBase v = deref(a.get(i + 1));
                if (!(k instanceof org.apache.pdfbox.cos.COSInteger) || !(v instanceof COSArray)) {
                    continue;
                }
                Integer page = keyToPage.get(((org.apache.pdfbox.cos.COSInteger) k).intValue());
                if (page == null) {
                    continue;
                }
                for (COSBase e : (COSArray) v) {
                    COSBase elem = deref(e);
                    if (elem instanceof COSDictionary) {
                        out.putIfAbsent((COSDictionary) elem, page);
                    }
                }
            }
        }
        return out;
    }

    private static Integer pageOf(COSBase start, Map<COSDictionary, Integer> pageIndex,
            Map<COSDictionary, Integer> parentTreeIndex) {
        Deque<COSBase> queue = new ArrayDeque<>();
        Set<COSBase> seen = new HashSet<>();
        queue.add(start);
        int visits = 0;
        while (!queue.isEmpty() && visits++ < MAX_VISITS) {
            COSBase b = deref(queue.poll());
            if (b == null || !seen.add(b)) {
                continue;
            }
            if (b instanceof COSArray) {
                for (COSBase kid : (COSArray) b) {
                    queue.add(kid);
                }
                continue;
            }
            if (!(b instanceof COSDictionary)) {
                continue;
            }
            COSDictionary d = (COSDictionary) b;
            COSBase pg = deref(d.getItem(COSName.PG));
            if (pg instanceof COSDictionary) {
                Integer idx = pageIndex.get(pg);
                if (idx != null) {
                    return idx;
                }
            }
            if (pageIndex.containsKey(d)) {
                return pageIndex.get(d);
            }
            Integer owned = parentTreeIndex.get(d);
            if (owned != null) {
                return owned;
            }
            COSBase k = d.getItem(COSName.K);
            if (k != null) {
                queue.add(k);
            }
            COSBase obj = d.getItem(COSName.OBJ);
            if (obj != null) {
                COSBase target = deref(obj);
                if (target instanceof COSDictionary) {
                    COSBase p = deref(((COSDictionary) target).getItem(COSName.P));
                    if (p instanceof COSDictionary && pageIndex.containsKey(p)) {
                        return pageIndex.get(p);
                    }
                }
            }
        }
        return null;
    }

    private static COSBase deref(COSBase b) {
        return b instanceof COSObject ? ((COSObject) b).getObject() : b;
    }
}
