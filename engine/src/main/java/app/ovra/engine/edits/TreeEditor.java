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
import org.apache.pdfbox.cos.COSNumber;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.cos.COSStream;

/**
 * The structure tree at the COS level, as the edits change it: kids, parents, role mapping,
 * the marked content and annotations an element owns, and a ParentTree rebuilt from the tree
 * so that /StructParent(s), MCIDs and the ParentTree always agree after an edit.
 */
public final class TreeEditor {

    /** A marked-content reference: an MCID on a page, or in a form XObject when {@code stream} is set. */
    record ContentRef(COSDictionary page, COSStream stream, int mcid) {}

    static final COSName STM = COSName.getPDFName("Stm");

    private final COSDictionary root;

    public TreeEditor(COSDictionary root) {
        this.root = root;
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
        List<COSDictionary> todo = new ArrayList<>();
        todo.add(elem);
        if (deep) {
            todo.addAll(below(walk(), elem));
        }
        for (COSDictionary e : todo) {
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

    /** The objects (annotations, XObjects) that {@code elem} or its descendants reference by OBJR. */
    List<COSDictionary> objectRefs(COSDictionary elem) {
        List<COSDictionary> out = new ArrayList<>();
        List<COSDictionary> todo = new ArrayList<>();
        todo.add(elem);
        todo.addAll(below(walk(), elem));
        for (COSDictionary e : todo) {
            for (COSBase k : kids(e)) {
                if (resolve(k) instanceof COSDictionary d && COSName.OBJR.equals(d.getCOSName(COSName.TYPE))
                        && d.getDictionaryObject(COSName.OBJ) instanceof COSDictionary obj) {
                    out.add(obj);
                }
            }
        }
        return out;
    }

    /**
     * Rebuilds the ParentTree from the tree: every MCID points to the element that now owns it,
     * every OBJR target to its element. Existing /StructParents and /StructParent keys are kept;
     * content that has none gets a fresh key. Also repairs each element's /P.
     */
    void rebuildParentTree() {
        rebuildParentTree(List.of());
    }

    /**
     * As {@link #rebuildParentTree()}; a page or stream of {@code released} (whose marked content
     * was taken out of the tree) that no longer holds any then drops its /StructParents, so a key
     * handed out later can never also name it.
     */
    void rebuildParentTree(java.util.Collection<COSDictionary> released) {
        int oldNextKey = root.getInt(COSName.PARENT_TREE_NEXT_KEY, 0);
        Map<COSDictionary, TreeMap<Integer, COSDictionary>> byContainer = new LinkedHashMap<>();
        Map<COSDictionary, COSDictionary> byObject = new LinkedHashMap<>();
        fixParentLinks();
        for (COSDictionary e : elements()) {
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
        // Keys below the old next key may still be held by objects outside the tree's reach.
        int next = Math.max(nums.isEmpty() ? 0 : nums.lastKey() + 1, oldNextKey >= 0 && oldNextKey < 10_000_000 ? oldNextKey : 0);
        for (Pending p : needKey) {
            p.holder().setInt(p.keyName(), next);
            nums.put(next, p.value());
            next++;
        }
        COSArray numsArr = new COSArray();
        for (Map.Entry<Integer, COSBase> en : nums.entrySet()) {
            numsArr.add(COSInteger.get(en.getKey()));
            numsArr.add(en.getValue());
        }
        COSDictionary tree = new COSDictionary();
        tree.setItem(COSName.NUMS, numsArr);
        root.setItem(COSName.PARENT_TREE, tree);
        root.setInt(COSName.PARENT_TREE_NEXT_KEY, next);
    }

    /** Uses the object's existing key when it is a free non-negative integer. */
    private static boolean claim(TreeMap<Integer, COSBase> nums, COSDictionary holder, COSName keyName, COSBase value) {
        COSBase k = holder.getDictionaryObject(keyName);
        if (k instanceof COSNumber n && n.intValue() >= 0 && n.intValue() < 10_000_000 && !nums.containsKey(n.intValue())) {
            nums.put(n.intValue(), value);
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
