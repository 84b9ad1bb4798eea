package app.ovra.engine.structure;

import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Collections;
import java.util.Deque;
import java.util.HashMap;
import java.util.HashSet;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNumber;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.cos.COSObjectKey;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.documentinterchange.logicalstructure.PDStructureTreeRoot;

/**
 * One guarded walk of a document's structure tree.
 *
 * <p>Elements are read in depth-first /K order. An element reached a second time (a cycle, or
 * one element listed under two parents) is skipped, elements nested deeper than
 * {@link #MAX_DEPTH} are skipped, and the walk stops after {@link #MAX_NODES} elements, so a
 * hostile tree can neither loop nor exhaust the stack. Role mapping follows /RoleMap until a
 * standard structure type is reached, at most {@link #MAX_ROLE_HOPS} steps, never around a cycle.
 */
public final class StructTree {
    public static final int MAX_DEPTH = 256;
    public static final int MAX_NODES = 2_000_000;
    public static final int MAX_ROLE_HOPS = 32;
    private static final COSName STM = COSName.getPDFName("Stm");

    /** Standard structure types of PDF 1.7 and PDF 2.0. */
    public static final Set<String> STANDARD_TYPES = Set.of(
            "Document", "DocumentFragment", "Part", "Art", "Sect", "Div", "BlockQuote", "Caption", "TOC", "TOCI",
            "Index", "NonStruct", "Private", "Aside", "Title", "FENote", "Sub", "P", "H", "H1", "H2", "H3", "H4",
            "H5", "H6", "L", "LI", "Lbl", "LBody", "Table", "TR", "TH", "TD", "THead", "TBody", "TFoot", "Span",
            "Quote", "Note", "Reference", "BibEntry", "Code", "Link", "Annot", "Ruby", "RB", "RT", "RP", "Warichu",
            "WT", "WP", "Figure", "Formula", "Form", "Em", "Strong", "Artifact");

    private final PDStructureTreeRoot root;
    private final List<StructNode> nodes;
    private final List<StructNode> topLevel;
    private final Map<String, StructNode> byId;
    private final boolean truncated;

    private StructTree(PDStructureTreeRoot root, List<StructNode> nodes, List<StructNode> topLevel,
            Map<String, StructNode> byId, boolean truncated) {
        this.root = root;
        this.nodes = nodes;
        this.topLevel = topLevel;
        this.byId = byId;
        this.truncated = truncated;
    }

    /** Reads the tree; a document without a structure tree root gives an empty tree. */
    public static StructTree read(PDDocument doc) {
        PDStructureTreeRoot root = doc.getDocumentCatalog().getStructureTreeRoot();
        if (root == null) {
            return new StructTree(null, List.of(), List.of(), Map.of(), false);
        }
        COSDictionary roleMap = root.getCOSObject().getCOSDictionary(COSName.ROLE_MAP);
        Map<String, String> mappedCache = new HashMap<>();
        List<StructNode> nodes = new ArrayList<>();
        List<StructNode> top = new ArrayList<>();
        Map<String, StructNode> byId = new HashMap<>();
        Set<COSDictionary> visited = Collections.newSetFromMap(new IdentityHashMap<>());
        visited.add(root.getCOSObject());
        boolean truncated = false;

        // Work items: (raw kid, parent node or null, kid index, depth). Pushed in reverse so the
        // walk visits /K in order.
        record Item(COSBase raw, StructNode parent, int kidIndex, int depth) {}
        Deque<Item> stack = new ArrayDeque<>();
        pushKids(stack, root.getCOSObject().getItem(COSName.K), null, 0, Item::new);
        while (!stack.isEmpty()) {
            Item it = stack.pop();
            COSBase raw = it.raw;
            COSObjectKey key = raw instanceof COSObject o ? o.getKey() : null;
            COSBase v = raw instanceof COSObject o ? o.getObject() : raw;
            StructNode parent = it.parent;
            COSDictionary inheritedPage = parent == null ? null : parent.page();
            if (v instanceof COSInteger n) {
                if (parent != null) {
                    parent.kids.add(new StructNode.McRef(inheritedPage, n.intValue(), false));
                }
                continue;
            }
            if (!(v instanceof COSDictionary d)) {
                continue;
            }
            COSName type = d.getCOSName(COSName.TYPE);
            if (COSName.MCR.equals(type)) {
                if (parent != null) {
                    COSDictionary pg = d.getCOSDictionary(COSName.PG);
                    COSBase mcid = d.getDictionaryObject(COSName.MCID);
                    if (mcid instanceof COSNumber num) {
                        parent.kids.add(new StructNode.McRef(pg != null ? pg : inheritedPage, num.intValue(),
                                d.getDictionaryObject(STM) != null));
                    }
                }
                continue;
            }
            if (COSName.OBJR.equals(type)) {
                if (parent != null) {
                    COSDictionary pg = d.getCOSDictionary(COSName.PG);
                    COSBase obj = d.getDictionaryObject(COSName.OBJ);
                    if (obj != null) {
                        parent.kids.add(new StructNode.ObjRef(pg != null ? pg : inheritedPage, obj));
                    }
                }
                continue;
            }
            if (!(d.getDictionaryObject(COSName.S) instanceof COSName s)) {
                continue;
            }
            if (!visited.add(d)) {
                continue;
            }
            if (it.depth >= MAX_DEPTH || nodes.size() >= MAX_NODES) {
                truncated = true;
                continue;
            }
            if (key == null) {
                key = d.getKey();
            }
            String id = key != null ? NodeIds.structId(key)
                    : NodeIds.directStructId(parent == null ? NodeIds.ROOT : parent.id(), it.kidIndex);
            String tag = s.getName();
            String mapped = mappedCache.computeIfAbsent(tag, t -> mapRole(roleMap, t));
            COSDictionary pg = d.getCOSDictionary(COSName.PG);
            StructNode node = new StructNode(d, id, parent, it.kidIndex, it.depth, tag, mapped,
                    pg != null ? pg : inheritedPage);
            nodes.add(node);
            byId.putIfAbsent(id, node);
            if (parent == null) {
                top.add(node);
            } else {
                parent.kids.add(node);
            }
            pushKids(stack, d.getItem(COSName.K), node, it.depth + 1, Item::new);
        }
        return new StructTree(root, Collections.unmodifiableList(nodes), Collections.unmodifiableList(top),
                byId, truncated);
    }

    private interface ItemMaker<T> {
        T make(COSBase raw, StructNode parent, int kidIndex, int depth);
    }

    private static <T> void pushKids(Deque<T> stack, COSBase k, StructNode parent, int depth, ItemMaker<T> maker) {
        if (k == null) {
            return;
        }
        COSBase v = k instanceof COSObject o ? o.getObject() : k;
        if (v instanceof COSArray arr) {
            for (int i = arr.size() - 1; i >= 0; i--) {
                COSBase e = arr.get(i);
                if (e != null) {
                    stack.push(maker.make(e, parent, i, depth));
                }
            }
        } else {
            stack.push(maker.make(k, parent, 0, depth));
        }
    }

    /** Follows the role map from {@code tag} to a standard type; stops at a cycle or after the hop limit. */
    public static String mapRole(COSDictionary roleMap, String tag) {
        String cur = tag;
        Set<String> seen = new HashSet<>();
        for (int hop = 0; hop < MAX_ROLE_HOPS; hop++) {
            if (STANDARD_TYPES.contains(cur) || roleMap == null || !seen.add(cur)) {
                return cur;
            }
            COSBase next = roleMap.getDictionaryObject(COSName.getPDFName(cur));
            if (!(next instanceof COSName n)) {
                return cur;
            }
            cur = n.getName();
        }
        return cur;
    }

    /** Whether the document has a structure tree root. */
    public boolean hasRoot() {
        return root != null;
    }

    /** The structure tree root, or null. */
    public PDStructureTreeRoot root() {
        return root;
    }

    /** All elements in depth-first /K order. */
    public List<StructNode> nodes() {
        return nodes;
    }

    /** The children of the structure tree root. */
    public List<StructNode> topLevel() {
        return topLevel;
    }

    /** The element with this id, or null. */
    public StructNode byId(String id) {
        return byId.get(id);
    }

    /** Whether the walk skipped elements because of the depth or size limit. */
    public boolean truncated() {
        return truncated;
    }
}
