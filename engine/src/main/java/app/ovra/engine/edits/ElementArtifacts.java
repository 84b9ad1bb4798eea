package app.ovra.engine.edits;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.structure.NodeIds;
import app.ovra.engine.structure.StructNode;
import app.ovra.engine.structure.StructTree;
import com.fasterxml.jackson.databind.node.ArrayNode;
import java.io.IOException;
import java.util.ArrayList;
import java.util.Collections;
import java.util.HashMap;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDDocument;

/**
 * Structure elements made artifacts: each leaves the structure tree and the marked content it (and
 * everything below it) owned becomes /Artifact. Annotations stay tagged; the warnings say so.
 */
final class ElementArtifacts {

    private ElementArtifacts() {}

    /** What marking did: marked-content sequences converted, and what the reply should tell the user. */
    record Outcome(int converted, ArrayNode warnings) {}

    /**
     * Removes the elements from the tree, turns their marked content into /Artifact and rebuilds
     * the ParentTree. An annotation an element references (a link, a form field, a media clip)
     * stays reachable on the page, so it stays tagged: the element that references it keeps only
     * that reference and moves to the nearest ancestor left in the tree (or stays where it is
     * when it is itself being marked), and a warning says so.
     */
    static Outcome markAsArtifact(PDDocument doc, List<StructNode> nodes) throws IOException, EngineException {
        TreeEditor tree = new TreeEditor(doc);
        // Correct /P links first: the page an element's MCIDs belong to is inherited along them.
        tree.fixParentLinks();
        // A link keyed only to a reference of its own is listed first, so that it stays tagged too.
        UnlistedLinks.list(doc, tree);
        Map<COSDictionary, String> ids = new IdentityHashMap<>();
        Set<COSDictionary> marked = Collections.newSetFromMap(new IdentityHashMap<>());
        for (StructNode n : nodes) {
            ids.put(n.dictionary(), n.id());
            marked.add(n.dictionary());
        }
        StructTree.read(doc).nodes().forEach(n -> ids.putIfAbsent(n.dictionary(), n.id()));
        // Only the topmost marked elements matter: everything below them goes with them.
        Set<COSDictionary> below = Collections.newSetFromMap(new IdentityHashMap<>());
        for (COSDictionary e : marked) {
            List<COSDictionary> sub = tree.subtree(e);
            below.addAll(sub.subList(1, sub.size()));
        }
        List<COSDictionary> tops = new ArrayList<>();
        for (StructNode n : nodes) {
            if (!below.contains(n.dictionary()) && !tops.contains(n.dictionary())) {
                tops.add(n.dictionary());
            }
        }
        // Annotations a producer keyed to an element only through the ParentTree count as its references too.
        Map<COSDictionary, List<COSDictionary>> keyedTo = new IdentityHashMap<>();
        java.util.TreeMap<Integer, COSBase> entries = ParentTreeKeys.entries(
                doc.getDocumentCatalog().getStructureTreeRoot().getCOSObject().getCOSDictionary(COSName.PARENT_TREE));
        for (ParentTreeKeys.Holder h : ParentTreeKeys.holders(doc)) {
            if (h.keyName().equals(COSName.STRUCT_PARENT) && TreeEditor.resolve(entries.get(h.key())) instanceof COSDictionary e
                    && TreeEditor.isElement(e)) {
                keyedTo.computeIfAbsent(e, k -> new ArrayList<>()).add(h.dict());
            }
        }
        List<TreeEditor.ContentRef> refs = new ArrayList<>();
        Map<COSDictionary, Map<Integer, String>> markedBy = new IdentityHashMap<>();
        List<COSDictionary> released = new ArrayList<>();
        ArrayNode warnings = Json.array();
        for (COSDictionary top : tops) {
            for (TreeEditor.ContentRef ref : tree.content(top, true)) {
                refs.add(ref);
                markedBy.computeIfAbsent(ref.stream() != null ? ref.stream() : ref.page(), c -> new HashMap<>())
                        .put(ref.mcid(), ids.get(top));
            }
            COSDictionary parent = tree.parentOf(top);
            if (parent == null) {
                tree.objectRefs(top).forEach(o -> released.add(o.object()));
            } else if (!keepAnnotations(doc, tree, top, parent, ids, keyedTo, released, warnings)) {
                tree.detach(top);
            }
        }
        for (COSDictionary obj : released) {
            obj.removeItem(COSName.STRUCT_PARENT);
        }
        int converted = ArtifactConverter.convert(doc, tree, refs,
                (container, mcid) -> "Structure element \"" + markedBy.getOrDefault(container, Map.of()).getOrDefault(mcid, "?")
                        + "\"");
        List<COSDictionary> containers = new ArrayList<>();
        for (TreeEditor.ContentRef ref : refs) {
            containers.add(ref.stream() != null ? ref.stream() : ref.page());
        }
        tree.rebuildParentTree(containers);
        return new Outcome(converted, warnings);
    }

    /**
     * Keeps the annotations referenced under {@code top} tagged: the element holding such
     * references keeps only them and is put before {@code top} in {@code parent} (a new element
     * of the type the annotation needs, when the holder is not of that type); when that element
     * is {@code top} itself it stays in place. Form fields, printer's marks and XObjects go into
     * {@code released}: the Forms editor tags a field again, the others need no tag. Returns
     * whether {@code top} stays in the tree.
     */
    private static boolean keepAnnotations(PDDocument doc, TreeEditor tree, COSDictionary top, COSDictionary parent,
            Map<COSDictionary, String> ids, Map<COSDictionary, List<COSDictionary>> keyedTo, List<COSDictionary> released,
            ArrayNode warnings) {
        List<TreeEditor.ObjectRef> refs = tree.objectRefs(top);
        Set<COSDictionary> listed = Collections.newSetFromMap(new IdentityHashMap<>());
        refs.forEach(r -> listed.add(r.object()));
        for (COSDictionary e : tree.subtree(top)) {
            for (COSDictionary annot : keyedTo.getOrDefault(e, List.of())) {
                if (listed.add(annot)) {
                    COSDictionary objr = new COSDictionary();
                    objr.setItem(COSName.TYPE, COSName.OBJR);
                    objr.setItem(COSName.OBJ, annot);
                    refs.add(new TreeEditor.ObjectRef(e, objr, annot));
                }
            }
        }
        record Group(COSDictionary owner, String role, List<TreeEditor.ObjectRef> refs) {}
        List<Group> groups = new ArrayList<>();
        for (TreeEditor.ObjectRef ref : refs) {
            COSDictionary obj = ref.object();
            if (obj instanceof org.apache.pdfbox.cos.COSStream || !obj.containsKey(COSName.RECT)
                    || COSName.getPDFName("PrinterMark").equals(obj.getCOSName(COSName.SUBTYPE))) {
                released.add(obj);
            } else if (COSName.WIDGET.equals(obj.getCOSName(COSName.SUBTYPE))) {
                released.add(obj);
                warnings.add("The form field" + pageText(doc, obj) + " that \"" + ids.get(top) + "\" held is no longer in "
                        + "the structure tree; the Forms tab can give it a <Form> element again.");
            } else {
                String role = COSName.LINK.equals(obj.getCOSName(COSName.SUBTYPE)) ? "Link" : "Annot";
                Group g = groups.stream().filter(x -> x.owner() == ref.owner() && x.role().equals(role)).findFirst()
                        .orElse(null);
                if (g == null) {
                    g = new Group(ref.owner(), role, new ArrayList<>());
                    groups.add(g);
                }
                g.refs().add(ref);
            }
        }
        boolean topKept = false;
        for (Group g : groups) {
            COSDictionary first = g.refs().get(0).object();
            COSName subtype = first.getCOSName(COSName.SUBTYPE);
            String kind = COSName.LINK.equals(subtype) ? "a link annotation"
                    : "a " + (subtype == null ? "" : subtype.getName() + " ") + "annotation";
            String page = pageText(doc, first);
            COSDictionary holder = g.owner();
            if (!g.role().equals(tree.mappedType(holder))) {
                // The element that lists the annotation is not one that may hold it: a new one does.
                holder = new COSDictionary();
                holder.setItem(COSName.TYPE, COSName.getPDFName("StructElem"));
                holder.setItem(COSName.S, COSName.getPDFName(g.role()));
            }
            List<COSBase> kids = new ArrayList<>();
            g.refs().forEach(r -> kids.add(r.kid()));
            TreeEditor.setKids(holder, kids);
            if (holder.getCOSDictionary(COSName.PG) == null && first.getCOSDictionary(COSName.P) != null) {
                holder.setItem(COSName.PG, first.getCOSDictionary(COSName.P));
            }
            if (holder == top) {
                topKept = true;
                warnings.add("Structure element \"" + ids.get(top) + "\" holds " + kind + page + ", which stays tagged: "
                        + "the element keeps only its annotation, and its content became an artifact.");
                continue;
            }
            if (holder == g.owner()) {
                tree.detach(holder);
            }
            tree.insertBefore(parent, top, holder);
            warnings.add(Character.toUpperCase(kind.charAt(0)) + kind.substring(1) + page + " inside \"" + ids.get(top)
                    + "\" stays tagged: its <" + g.role() + "> element was moved to \""
                    + (ids.containsKey(parent) ? ids.get(parent) : NodeIds.ROOT)
                    + "\", the nearest element left in the tree, because readers can still reach the annotation.");
        }
        return topKept;
    }

    private static String pageText(PDDocument doc, COSDictionary annot) {
        int page = 0;
        for (org.apache.pdfbox.pdmodel.PDPage p : doc.getPages()) {
            page++;
            COSArray annots = p.getCOSObject().getCOSArray(COSName.ANNOTS);
            for (int i = 0; annots != null && i < annots.size(); i++) {
                if (annots.getObject(i) == annot) {
                    return " on page " + page;
                }
            }
        }
        return "";
    }
}
