package app.ovra.engine.validation;

import java.util.ArrayDeque;
import java.util.Collection;
import java.util.Deque;
import java.util.HashMap;
import java.util.HashSet;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.function.BiConsumer;
import org.verapdf.as.ASAtom;
import org.verapdf.cos.COSBase;
import org.verapdf.cos.COSDocument;
import org.verapdf.cos.COSKey;
import org.verapdf.cos.COSObjType;
import org.verapdf.cos.COSObject;
import org.verapdf.pd.PDDocument;
import org.verapdf.pd.PDPage;

/**
 * Finds the page of structure elements that veraPDF reports without a page: the element's own /Pg, else
 * the first /Pg met among its descendants (marked-content and object references included).
 *
 * <p>It reads the document veraPDF has just validated, so the object numbers in the validator's contexts and
 * the page numbers it reports elsewhere refer to the same parse, and the file is not read a second time.
 */
final class PagePlacer {
    /** Descendants visited per element; keeps a malformed (cyclic or huge) tree from stalling the answer. */
    private static final int MAX_VISITS = 2000;

    /** Parent tree nodes visited at most. */
    private static final int MAX_PARENT_TREE_VISITS = 100_000;

    private final ObjectMap pageIndex = new ObjectMap();
    private final ObjectMap parentTreeIndex = new ObjectMap();

    private PagePlacer() {}

    /** Object key (number << 16 | generation) -> 0-based page index, for the keys that could be placed. */
    static Map<Long, Integer> place(PDDocument doc, Collection<Long> keys) {
        Map<Long, Integer> placed = new HashMap<>();
        if (keys.isEmpty() || doc == null) {
            return placed;
        }
        try {
            PagePlacer placer = new PagePlacer();
            List<PDPage> pages = doc.getPages();
            for (int i = 0; i < pages.size(); i++) {
                PDPage page = pages.get(i);
                if (page != null) {
                    placer.pageIndex.putIfAbsent(page.getObject(), i);
                }
            }
            placer.indexParentTree(doc);
            COSDocument cos = doc.getDocument();
            for (Long key : keys) {
                COSObject obj = cos.getObject(new COSKey((int) (key >>> 16), (int) (key & 0xFFFF)));
                Integer page = obj == null ? null : placer.pageOf(obj);
                if (page != null) {
                    placed.put(key, page);
                }
            }
        } catch (RuntimeException | StackOverflowError e) {
            // Placement is best effort: what could not be placed keeps its issues without pages.
        }
        return placed;
    }

    /**
     * Structure element -> page, read from the parent tree: the array under a page's /StructParents key lists
     * the elements owning that page's marked content. Covers elements that carry no /Pg at all.
     */
    private void indexParentTree(PDDocument doc) {
        COSObject catalog = doc.getCatalog() == null ? null : doc.getCatalog().getObject();
        COSObject root = catalog == null || !isDictionary(catalog) ? null : catalog.getKey(ASAtom.STRUCT_TREE_ROOT);
        if (root == null || !isDictionary(root)) {
            return;
        }
        Map<Long, Integer> keyToPage = new HashMap<>();
        pageIndex.forEach((page, idx) -> {
            COSObject key = page.getKey(ASAtom.STRUCT_PARENTS);
            if (key != null && key.getType() == COSObjType.COS_INTEGER && key.getInteger() >= 0) {
                keyToPage.putIfAbsent(key.getInteger(), idx);
            }
        });
        if (keyToPage.isEmpty()) {
            return;
        }
        Deque<COSObject> nodes = new ArrayDeque<>();
        ObjectSet seen = new ObjectSet();
        nodes.add(root.getKey(ASAtom.PARENT_TREE));
        int visits = 0;
        while (!nodes.isEmpty() && visits++ < MAX_PARENT_TREE_VISITS) {
            COSObject d = nodes.poll();
            if (!isDictionary(d) || !seen.add(d)) {
                continue;
            }
            COSObject kids = d.getKey(ASAtom.KIDS);
            if (isArray(kids)) {
                for (int i = 0; i < kids.size(); i++) {
                    nodes.add(kids.at(i));
                }
            }
            COSObject nums = d.getKey(ASAtom.NUMS);
            if (!isArray(nums)) {
                continue;
            }
            for (int i = 0; i + 1 < nums.size(); i += 2) {
                COSObject k = nums.at(i);
                COSObject v = nums.at(i + 1);
                if (k == null || k.getType() != COSObjType.COS_INTEGER || !isArray(v)) {
                    continue;
                }
                Integer page = keyToPage.get(k.getInteger());
                if (page == null) {
                    continue;
                }
                for (int j = 0; j < v.size(); j++) {
                    COSObject elem = v.at(j);
                    if (isDictionary(elem)) {
                        parentTreeIndex.putIfAbsent(elem, page);
                    }
                }
            }
        }
    }

    private Integer pageOf(COSObject start) {
        Deque<COSObject> queue = new ArrayDeque<>();
        ObjectSet seen = new ObjectSet();
        queue.add(start);
        int visits = 0;
        while (!queue.isEmpty() && visits++ < MAX_VISITS) {
            COSObject b = queue.poll();
            if (b == null || b.getType() == COSObjType.COS_NULL || b.getType() == COSObjType.COS_UNDEFINED
                    || !seen.add(b)) {
                continue;
            }
            if (b.getType() == COSObjType.COS_ARRAY) {
                for (int i = 0; i < b.size(); i++) {
                    queue.add(b.at(i));
                }
                continue;
            }
            if (!isDictionary(b)) {
                continue;
            }
            COSObject pg = b.getKey(ASAtom.PG);
            if (isDictionary(pg)) {
                Integer idx = pageIndex.get(pg);
                if (idx != null) {
                    return idx;
                }
            }
            Integer self = pageIndex.get(b);
            if (self != null) {
                return self;
            }
            Integer owned = parentTreeIndex.get(b);
            if (owned != null) {
                return owned;
            }
            COSObject k = b.getKey(ASAtom.K);
            if (k != null && k.getType() != COSObjType.COS_UNDEFINED) {
                queue.add(k);
            }
            COSObject target = b.getKey(ASAtom.OBJ);
            if (isDictionary(target)) {
                COSObject p = target.getKey(ASAtom.P);
                Integer idx = isDictionary(p) ? pageIndex.get(p) : null;
                if (idx != null) {
                    return idx;
                }
            }
        }
        return null;
    }

    private static boolean isDictionary(COSObject o) {
        return o != null && o.getType() != null && o.getType().isDictionaryBased();
    }

    private static boolean isArray(COSObject o) {
        return o != null && o.getType() == COSObjType.COS_ARRAY;
    }

    /**
     * Which object a reference leads to: an object read from the file is known by its number and generation, so
     * two references to it compare equal however the parser hands them out; a direct object by its identity.
     */
    private static Object identity(COSObject o) {
        COSBase base = o.getDirectBase();
        if (base == null) {
            return o;
        }
        COSKey key = base.getObjectKey();
        if (key == null && Boolean.TRUE.equals(o.isIndirect())) {
            key = o.getKey();
        }
        return key != null ? key : new Identity(base);
    }

    /** Equality by reference, for objects without a number. */
    private record Identity(COSBase base) {
        @Override
        public boolean equals(Object other) {
            return other instanceof Identity i && i.base == base;
        }

        @Override
        public int hashCode() {
            return System.identityHashCode(base);
        }
    }

    /** Objects to values, by the object they lead to; iterated in the order first put. */
    private static final class ObjectMap {
        private record Entry(COSObject object, int value) {}

        private final Map<Object, Entry> entries = new LinkedHashMap<>();

        void putIfAbsent(COSObject o, int value) {
            entries.putIfAbsent(identity(o), new Entry(o, value));
        }

        Integer get(COSObject o) {
            if (entries.isEmpty()) {
                return null;
            }
            Entry e = entries.get(identity(o));
            return e == null ? null : e.value;
        }

        void forEach(BiConsumer<COSObject, Integer> action) {
            entries.values().forEach(e -> action.accept(e.object, e.value));
        }
    }

    /** A set of objects, by the object they lead to. */
    private static final class ObjectSet {
        private final Set<Object> ids = new HashSet<>();

        boolean add(COSObject o) {
            return ids.add(identity(o));
        }
    }
}
