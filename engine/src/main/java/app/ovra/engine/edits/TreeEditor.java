package app.ovra.engine.edits;

import app.ovra.engine.structure.StructTree;
import java.util.ArrayList;
import java.util.Collections;
import java.util.IdentityHashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNull;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDDocument;

/**
 * The structure tree at the COS level, as the edits change it: kids, parents, role mapping,
 * the marked content and annotations an element owns, and a ParentTree rebuilt from the tree
 * so that /StructParent(s), MCIDs and the ParentTree always agree after an edit.
 */
public final class TreeEditor {

    /** A marked-content reference: an MCID on a page, or in a form XObject when {@code stream} is set. */
    record ContentRef(COSDictionary page, COSStream stream, int mcid) {}

    static final COSName STM = COSName.getPDFName("Stm");

    private final PDDocument doc;
    private final COSDictionary root;

    /** The editor of a document that has a structure tree root. */
    public TreeEditor(PDDocument doc) {
        this.doc = doc;
        this.root = doc.getDocumentCatalog().getStructureTreeRoot().getCOSObject();
    }

    COSDictionary root() {
        return root;
    }

    static COSBase resolve(COSBase b) {
        return b instanceof COSObject o ? o.getObject() : b;
    }

    static boolean isElement(COSBase kid) {
        COSBase k = resolve(kid);
        if (!(k instanceof COSDictionary d) || k instanceof COSStream) {
            return false;
        }
        COSName type = d.getCOSName(COSName.TYPE);
        if (COSName.MCR.equals(type) || COSName.OBJR.equals(type)) {
            return false;
        }
        return d.containsKey(COSName.S) || (type != null && type.getName().equals("StructElem"));
    }

    /** The node's /K entries as a list (a single kid becomes a one-element list). */
    static List<COSBase> kids(COSDictionary node) {
        COSBase k = node.getDictionaryObject(COSName.K);
        List<COSBase> out = new ArrayList<>();
        if (k instanceof COSArray arr) {
            for (int i = 0; i < arr.size(); i++) {
                out.add(arr.get(i));
            }
        } else if (k != null && !(k instanceof COSNull)) {
            out.add(node.getItem(COSName.K));
        }
        return out;
    }

    static void setKids(COSDictionary node, List<COSBase> kids) {
        if (kids.isEmpty()) {
            node.removeItem(COSName.K);
        } else if (kids.size() == 1 && node != null && !(resolve(kids.get(0)) instanceof COSDictionary)) {
            node.setItem(COSName.K, kids.get(0));
        } else {
            COSArray arr = new COSArray();
            kids.forEach(arr::add);
            node.setItem(COSName.K, arr);
        }
    }

    static List<COSDictionary> childElements(COSDictionary node) {
        List<COSDictionary> out = new ArrayList<>();
        for (COSBase k : kids(node)) {
            if (isElement(k)) {
                out.add((COSDictionary) resolve(k));
            }
        }
        return out;
    }

    /** The element's structure type after following the role map. */
    String mappedType(COSDictionary elem) {
        String s = elem.getNameAsString(COSName.S);
        return s == null ? "" : StructTree.mapRole(root.getCOSDictionary(COSName.ROLE_MAP), s);
    }

    /**
     * The tree as a reader walks it: depth-first in /K order from the root, each element under the
     * first parent that reaches it (a cycle or a second parent is cut there, as the analysis cuts
     * it). Maps every node (the root included) to its children.
     */
    private Map<COSDictionary, List<COSDictionary>> walk() {
        Map<COSDictionary, List<COSDictionary>> children = new IdentityHashMap<>();
        Set<COSDictionary> seen = Collections.newSetFromMap(new IdentityHashMap<>());
        seen.add(root);
        java.util.ArrayDeque<COSDictionary> stack = new java.util.ArrayDeque<>();
        stack.push(root);
        while (!stack.isEmpty()) {
            COSDictionary node = stack.pop();
            List<COSDictionary> mine = new ArrayList<>();
            for (COSDictionary c : childElements(node)) {
                if (seen.add(c)) {
                    mine.add(c);
                }
            }
            children.put(node, mine);
            for (int i = mine.size() - 1; i >= 0; i--) {
                stack.push(mine.get(i));
            }
        }
        return children;
    }

    /** Every element reachable from the root, parents before children. */
    List<COSDictionary> elements() {
        return below(walk(), root);
    }

    /** The elements under {@code node} in the walk, parents before children. */
    private static List<COSDictionary> below(Map<COSDictionary, List<COSDictionary>> walk, COSDictionary node) {
        List<COSDictionary> out = new ArrayList<>();
        java.util.ArrayDeque<COSDictionary> stack = new java.util.ArrayDeque<>();
        List<COSDictionary> top = walk.getOrDefault(node, List.of());
        for (int i = top.size() - 1; i >= 0; i--) {
            stack.push(top.get(i));
        }
        while (!stack.isEmpty()) {
            COSDictionary e = stack.pop();
            out.add(e);
            List<COSDictionary> kids = walk.getOrDefault(e, List.of());
            for (int i = kids.size() - 1; i >= 0; i--) {
                stack.push(kids.get(i));
            }
        }
        return out;
    }

    /** The node (root or element) under which the walk reaches {@code elem}; null when unreachable. */
    COSDictionary parentOf(COSDictionary elem) {
        for (Map.Entry<COSDictionary, List<COSDictionary>> e : walk().entrySet()) {
            for (COSDictionary c : e.getValue()) {
                if (c == elem) {
                    return e.getKey();
                }
            }
        }
        return null;
    }

    /** Takes {@code elem} out of its parent's kids. */
    void detach(COSDictionary elem) {
        COSDictionary parent = parentOf(elem);
        if (parent == null) {
            return;
        }
        List<COSBase> kids = kids(parent);
        kids.removeIf(k -> resolve(k) == elem);
        setKids(parent, kids);
    }

    /** Puts {@code elem} into {@code parent}'s kids just before {@code before} (at the end when it is not there). */
    void insertBefore(COSDictionary parent, COSDictionary before, COSDictionary elem) {
        List<COSBase> kids = kids(parent);
        int at = kids.size();
        for (int i = 0; i < kids.size(); i++) {
            if (resolve(kids.get(i)) == before) {
                at = i;
                break;
            }
        }
        elem.setDirect(false);
        kids.add(at, elem);
        setKids(parent, kids);
        elem.setItem(COSName.P, parent);
    }

    /** The page an element's MCIDs belong to: its own /Pg or the nearest ancestor's. */
    COSDictionary pageOf(COSDictionary elem) {
        COSDictionary cur = elem;
        for (int i = 0; i < 256 && cur != null && cur != root; i++) {
            COSDictionary pg = cur.getCOSDictionary(COSName.PG);
            if (pg != null) {
                return pg;
            }
            COSBase p = cur.getDictionaryObject(COSName.P);
            cur = p instanceof COSDictionary d ? d : parentOf(cur);
        }
        return null;
    }

    /** The marked content that {@code elem} itself references (deep: also its descendants). */
    List<ContentRef> content(COSDictionary elem, boolean deep) {
        List<ContentRef> out = new ArrayList<>();
        for (COSDictionary e : deep ? subtree(elem) : List.of(elem)) {
            COSDictionary page = pageOf(e);
            for (COSBase k : kids(e)) {
                COSBase r = resolve(k);
                if (r instanceof COSInteger i) {
                    out.add(new ContentRef(page, null, i.intValue()));
                } else if (r instanceof COSDictionary d && !isElement(d) && d.containsKey(COSName.MCID)) {
                    COSDictionary pg = d.getCOSDictionary(COSName.PG);
                    COSBase stm = d.getDictionaryObject(STM);
                    out.add(new ContentRef(pg != null ? pg : page, stm instanceof COSStream s ? s : null,
                            d.getInt(COSName.MCID)));
                }
            }
        }
        return out;
    }

    /** An OBJR kid: the element that lists it, the kid as written in /K, and the object it references. */
    record ObjectRef(COSDictionary owner, COSBase kid, COSDictionary object) {}

    /** The object references (annotations, XObjects) of {@code elem} and its descendants, in tree order. */
    List<ObjectRef> objectRefs(COSDictionary elem) {
        List<ObjectRef> out = new ArrayList<>();
        for (COSDictionary e : subtree(elem)) {
            for (COSBase k : kids(e)) {
                if (resolve(k) instanceof COSDictionary d && COSName.OBJR.equals(d.getCOSName(COSName.TYPE))
                        && d.getDictionaryObject(COSName.OBJ) instanceof COSDictionary obj) {
                    out.add(new ObjectRef(e, k, obj));
                }
            }
        }
        return out;
    }

    /** {@code elem} and every element below it in the walk, parents first. */
    List<COSDictionary> subtree(COSDictionary elem) {
        List<COSDictionary> out = new ArrayList<>();
        out.add(elem);
        out.addAll(below(walk(), elem));
        return out;
    }

    /** Whether {@code kid} of {@code owner} is marked content in {@code container} with this MCID. */
    private boolean isContent(COSDictionary owner, COSBase kid, COSDictionary container, boolean inStream, int mcid) {
        COSBase r = resolve(kid);
        if (r instanceof COSInteger i) {
            return !inStream && i.intValue() == mcid && pageOf(owner) == container;
        }
        if (r instanceof COSDictionary d && !isElement(d) && d.getInt(COSName.MCID, -1) == mcid) {
            COSBase stm = d.getDictionaryObject(STM);
            if (inStream) {
                return stm == container;
            }
            COSDictionary pg = d.getCOSDictionary(COSName.PG);
            return stm == null && (pg != null ? pg : pageOf(owner)) == container;
        }
        return false;
    }

    /** The MCIDs in {@code container} that elements of the tree reference. */
    Set<Integer> referencedMcids(COSDictionary container, boolean inStream) {
        Set<Integer> out = new java.util.HashSet<>();
        for (COSDictionary e : elements()) {
            for (ContentRef ref : content(e, false)) {
                if (inStream ? ref.stream() == container : ref.stream() == null && ref.page() == container) {
                    out.add(ref.mcid());
                }
            }
        }
        return out;
    }

    /** The highest MCID in {@code container} that an element of the tree references, or -1. */
    int maxMcid(COSDictionary container, boolean inStream) {
        return referencedMcids(container, inStream).stream().mapToInt(Integer::intValue).max().orElse(-1);
    }

    /**
     * Gives the element that owns {@code mcid} in {@code container} the further MCIDs {@code added},
     * right after it and in the same form (a number, or a marked-content reference). Returns
     * whether an element owns it.
     */
    boolean addContentAfter(COSDictionary container, boolean inStream, int mcid, List<Integer> added) {
        for (COSDictionary e : elements()) {
            List<COSBase> kids = kids(e);
            for (int i = 0; i < kids.size(); i++) {
                if (!isContent(e, kids.get(i), container, inStream, mcid)) {
                    continue;
                }
                COSBase r = resolve(kids.get(i));
                List<COSBase> more = new ArrayList<>();
                for (int m : added) {
                    if (r instanceof COSDictionary mcr) {
                        COSDictionary copy = new COSDictionary();
                        copy.addAll(mcr);
                        copy.setInt(COSName.MCID, m);
                        more.add(copy);
                    } else {
                        more.add(COSInteger.get(m));
                    }
                }
                kids.addAll(i + 1, more);
                setKids(e, kids);
                return true;
            }
        }
        return false;
    }

    /**
     * Rebuilds the ParentTree from the tree: every MCID points to the element that now owns it,
     * every OBJR target to its element. Existing /StructParents and /StructParent keys are kept;
     * content that has none gets a fresh key above every key any object in the file holds. A link
     * keyed only to an object reference of its own first joins the Link element under it
     * ({@link UnlistedLinks}). An object that holds a key but that the tree does not reach keeps
     * its old entry. Also repairs each element's /P. The ParentTree is written as a balanced number tree
     * ({@link ParentTreeKeys#numberTree}).
     */
    public void rebuildParentTree() {
        rebuildParentTree(List.of());
    }

    /**
     * As {@link #rebuildParentTree()}; a page or stream of {@code released} (whose marked content
     * was taken out of the tree) that no longer holds any then drops its /StructParents, so a key
     * handed out later can never also name it.
     */
    void rebuildParentTree(java.util.Collection<COSDictionary> released) {
        int oldNextKey = ParentTreeKeys.keyOf(root, COSName.PARENT_TREE_NEXT_KEY);
        TreeMap<Integer, COSBase> oldEntries = ParentTreeKeys.entries(root.getCOSDictionary(COSName.PARENT_TREE));
        Map<COSDictionary, TreeMap<Integer, COSDictionary>> byContainer = new LinkedHashMap<>();
        Map<COSDictionary, COSDictionary> byObject = new LinkedHashMap<>();
        fixParentLinks();
        UnlistedLinks.list(doc, this);
        List<COSDictionary> all = elements();
        Set<COSDictionary> inTree = Collections.newSetFromMap(new IdentityHashMap<>());
        inTree.addAll(all);
        for (COSDictionary e : all) {
            e.setDirect(false);
            for (ContentRef ref : content(e, false)) {
                COSDictionary container = ref.stream() != null ? ref.stream() : ref.page();
                if (container == null) {
                    continue;
                }
                byContainer.computeIfAbsent(container, c -> new TreeMap<>()).put(ref.mcid(), e);
            }
            for (COSBase k : kids(e)) {
                if (resolve(k) instanceof COSDictionary d && COSName.OBJR.equals(d.getCOSName(COSName.TYPE))
                        && d.getDictionaryObject(COSName.OBJ) instanceof COSDictionary obj) {
                    byObject.put(obj, e);
                }
            }
        }
        TreeMap<Integer, COSBase> nums = new TreeMap<>();
        record Pending(COSDictionary holder, COSName keyName, COSBase value) {}
        List<Pending> needKey = new ArrayList<>();
        for (Map.Entry<COSDictionary, TreeMap<Integer, COSDictionary>> en : byContainer.entrySet()) {
            COSDictionary c = en.getKey();
            COSArray arr = new COSArray();
            for (Map.Entry<Integer, COSDictionary> m : en.getValue().entrySet()) {
                if (m.getKey() < 0 || m.getKey() > 100_000) {
                    continue;
                }
                while (arr.size() < m.getKey()) {
                    arr.add(COSNull.NULL);
                }
                arr.add(m.getValue());
            }
            if (!claim(nums, c, COSName.STRUCT_PARENTS, arr)) {
                needKey.add(new Pending(c, COSName.STRUCT_PARENTS, arr));
            }
        }
        for (Map.Entry<COSDictionary, COSDictionary> en : byObject.entrySet()) {
            COSDictionary obj = en.getKey();
            obj.setDirect(false);
            if (!claim(nums, obj, COSName.STRUCT_PARENT, en.getValue())) {
                needKey.add(new Pending(obj, COSName.STRUCT_PARENT, en.getValue()));
            }
        }
        for (COSDictionary c : released) {
            if (c != null && !byContainer.containsKey(c)) {
                c.removeItem(COSName.STRUCT_PARENTS);
            }
        }
        // Objects outside the tree's reach (links a producer keyed but never listed by OBJR) keep
        // their keys and what the old ParentTree said about them (an element, or a reference to
        // themselves), unless that names an element no longer in the tree; no new key may equal theirs.
        int next = Math.max(0, oldNextKey);
        if (!oldEntries.isEmpty()) {
            next = Math.max(next, oldEntries.lastKey() + 1);
        }
        for (ParentTreeKeys.Holder h : ParentTreeKeys.holders(doc)) {
            next = Math.max(next, h.key() + 1);
            boolean reached = h.keyName().equals(COSName.STRUCT_PARENTS) ? byContainer.containsKey(h.dict())
                    : byObject.containsKey(h.dict());
            COSBase old = oldEntries.get(h.key());
            if (!reached && !nums.containsKey(h.key()) && old != null
                    && (!(resolve(old) instanceof COSDictionary d) || inTree.contains(d)
                            || UnlistedLinks.isReferenceTo(d, h.dict()))) {
                nums.put(h.key(), old);
            }
        }
        if (!nums.isEmpty()) {
            next = Math.max(next, nums.lastKey() + 1);
        }
        for (Pending p : needKey) {
            p.holder().setInt(p.keyName(), next);
            nums.put(next, p.value());
            next++;
        }
        root.setItem(COSName.PARENT_TREE, ParentTreeKeys.numberTree(nums));
        root.setInt(COSName.PARENT_TREE_NEXT_KEY, next);
    }

    /** Uses the object's existing key when it is a free non-negative integer. */
    private static boolean claim(TreeMap<Integer, COSBase> nums, COSDictionary holder, COSName keyName, COSBase value) {
        int k = ParentTreeKeys.keyOf(holder, keyName);
        if (k >= 0 && !nums.containsKey(k)) {
            nums.put(k, value);
            return true;
        }
        return false;
    }

    /** Sets every element's /P to the node the walk reaches it from; returns how many were wrong. */
    public int fixParentLinks() {
        int fixed = 0;
        for (Map.Entry<COSDictionary, List<COSDictionary>> e : walk().entrySet()) {
            for (COSDictionary c : e.getValue()) {
                c.setDirect(false);
                if (resolve(c.getItem(COSName.P)) != e.getKey()) {
                    c.setItem(COSName.P, e.getKey());
                    fixed++;
                }
            }
        }
        return fixed;
    }
}
