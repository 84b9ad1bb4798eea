package app.ovra.engine.edits;

import java.util.ArrayList;
import java.util.Collections;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.SortedMap;
import java.util.TreeMap;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNumber;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;

/**
 * Who holds which ParentTree key in a file, found without the structure tree: pages and form
 * XObjects by /StructParents, annotations and XObjects by /StructParent. Producers give keys to
 * objects that their tree never reaches (links in particular), so a key is only free when no
 * object anywhere holds it. The ParentTree is read in either shape producers write (one flat /Nums array, or a
 * number tree of /Kids) and written as a balanced number tree.
 */
final class ParentTreeKeys {
    /** Keys above this are not taken as keys (a damaged file must not make the next key overflow). */
    static final int MAX_KEY = 10_000_000;
    private static final int MAX_FORM_DEPTH = 32;
    /** Entries a written leaf holds at most, and kids a written inner node has at most. */
    static final int NODE_SIZE = 64;

    /** An object holding a key: {@code keyName} is /StructParents or /StructParent. */
    record Holder(COSDictionary dict, COSName keyName, int key) {}

    private ParentTreeKeys() {}

    /** Every page, annotation and XObject (in page resources, nested forms included) that holds a key. */
    static List<Holder> holders(PDDocument doc) {
        List<Holder> out = new ArrayList<>();
        Set<COSDictionary> seen = Collections.newSetFromMap(new IdentityHashMap<>());
        for (PDPage page : doc.getPages()) {
            COSDictionary p = page.getCOSObject();
            add(out, seen, p);
            COSArray annots = p.getCOSArray(COSName.ANNOTS);
            for (int i = 0; annots != null && i < annots.size(); i++) {
                if (annots.getObject(i) instanceof COSDictionary a) {
                    add(out, seen, a);
                }
            }
            xobjects(page.getResources() == null ? null : page.getResources().getCOSObject(), out, seen, 0);
        }
        return out;
    }

    private static void xobjects(COSDictionary resources, List<Holder> out, Set<COSDictionary> seen, int depth) {
        COSDictionary xobjects = resources == null ? null : resources.getCOSDictionary(COSName.XOBJECT);
        if (xobjects == null || depth > MAX_FORM_DEPTH) {
            return;
        }
        for (COSName name : xobjects.keySet()) {
            if (xobjects.getDictionaryObject(name) instanceof COSStream x && !seen.contains(x)) {
                add(out, seen, x);
                if (COSName.FORM.equals(x.getCOSName(COSName.SUBTYPE))) {
                    xobjects(x.getCOSDictionary(COSName.RESOURCES), out, seen, depth + 1);
                }
            }
        }
    }

    private static void add(List<Holder> out, Set<COSDictionary> seen, COSDictionary d) {
        if (!seen.add(d)) {
            return;
        }
        for (COSName keyName : List.of(COSName.STRUCT_PARENTS, COSName.STRUCT_PARENT)) {
            int key = keyOf(d, keyName);
            if (key >= 0) {
                out.add(new Holder(d, keyName, key));
            }
        }
    }

    /** The key an object holds under {@code keyName}, or -1. */
    static int keyOf(COSDictionary d, COSName keyName) {
        return d.getDictionaryObject(keyName) instanceof COSNumber n && n.intValue() >= 0 && n.intValue() < MAX_KEY
                ? n.intValue() : -1;
    }

    /**
     * The MCIDs of a page or form XObject that its ParentTree entry maps to an element: the
     * content a validator counts as tagged.
     */
    static Set<Integer> mcidsWithEntry(COSDictionary structTreeRoot, COSDictionary container) {
        Set<Integer> out = new java.util.HashSet<>();
        int key = keyOf(container, COSName.STRUCT_PARENTS);
        COSBase v = key < 0 ? null : entries(structTreeRoot.getCOSDictionary(COSName.PARENT_TREE)).get(key);
        if (TreeEditor.resolve(v) instanceof COSArray arr) {
            for (int i = 0; i < arr.size(); i++) {
                if (arr.getObject(i) instanceof COSDictionary) {
                    out.add(i);
                }
            }
        }
        return out;
    }

    /** The entries of a number tree (the ParentTree) as written (references unresolved), flattened; depth- and cycle-guarded. */
    static TreeMap<Integer, COSBase> entries(COSDictionary tree) {
        TreeMap<Integer, COSBase> out = new TreeMap<>();
        collect(tree, out, Collections.newSetFromMap(new IdentityHashMap<>()), 0);
        return out;
    }

    private static void collect(COSDictionary node, Map<Integer, COSBase> out, Set<COSDictionary> seen, int depth) {
        if (node == null || depth > MAX_FORM_DEPTH || !seen.add(node)) {
            return;
        }
        COSArray nums = node.getCOSArray(COSName.NUMS);
        for (int i = 0; nums != null && i + 1 < nums.size(); i += 2) {
            if (nums.getObject(i) instanceof COSNumber n && n.intValue() >= 0 && n.intValue() < MAX_KEY) {
                out.putIfAbsent(n.intValue(), nums.get(i + 1));
            }
        }
        COSArray kids = node.getCOSArray(COSName.KIDS);
        for (int i = 0; kids != null && i < kids.size(); i++) {
            if (kids.getObject(i) instanceof COSDictionary k) {
                collect(k, out, seen, depth + 1);
            }
        }
    }

    /**
     * {@code entries} written as a balanced number tree: up to {@link #NODE_SIZE} entries one flat root, more
     * leaves of at most that many entries (all at one depth) under inner nodes of at most that many kids, each
     * below the root with its /Limits. A validator looks a page's key up from the root for every marked-content
     * sequence and reads a whole leaf each time, so one flat array over a long document costs it quadratic time.
     */
    static COSDictionary numberTree(SortedMap<Integer, COSBase> entries) {
        List<COSDictionary> level = new ArrayList<>();
        for (List<Map.Entry<Integer, COSBase>> run : runs(new ArrayList<>(entries.entrySet()))) {
            COSArray nums = new COSArray();
            for (Map.Entry<Integer, COSBase> e : run) {
                nums.add(COSInteger.get(e.getKey()));
                nums.add(e.getValue());
            }
            COSDictionary leaf = new COSDictionary();
            leaf.setItem(COSName.NUMS, nums);
            leaf.setItem(COSName.LIMITS, limits(run.get(0).getKey(), run.get(run.size() - 1).getKey()));
            level.add(leaf);
        }
        while (level.size() > 1) {
            List<COSDictionary> up = new ArrayList<>();
            for (List<COSDictionary> run : runs(level)) {
                COSDictionary node = new COSDictionary();
                // Kids are indirect objects: a validator tells the kids it has visited apart by object number.
                run.forEach(k -> k.setDirect(false));
                node.setItem(COSName.KIDS, new COSArray(run));
                node.setItem(COSName.LIMITS, limits(run.get(0).getCOSArray(COSName.LIMITS).getInt(0),
                        run.get(run.size() - 1).getCOSArray(COSName.LIMITS).getInt(1)));
                up.add(node);
            }
            level = up;
        }
        if (level.isEmpty()) {
            COSDictionary empty = new COSDictionary();
            empty.setItem(COSName.NUMS, new COSArray());
            return empty;
        }
        COSDictionary root = level.get(0);
        root.removeItem(COSName.LIMITS);
        return root;
    }

    private static COSArray limits(int least, int greatest) {
        COSArray a = new COSArray();
        a.add(COSInteger.get(least));
        a.add(COSInteger.get(greatest));
        return a;
    }

    /** {@code items} cut in order into the fewest runs of at most {@link #NODE_SIZE}, their sizes differing by one at most. */
    private static <T> List<List<T>> runs(List<T> items) {
        int n = (items.size() + NODE_SIZE - 1) / NODE_SIZE;
        List<List<T>> out = new ArrayList<>(n);
        for (int i = 0; i < n; i++) {
            out.add(items.subList((int) ((long) items.size() * i / n), (int) ((long) items.size() * (i + 1) / n)));
        }
        return out;
    }
}
