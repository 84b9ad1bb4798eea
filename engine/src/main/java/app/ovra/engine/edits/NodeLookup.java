package app.ovra.engine.edits;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.structure.StructNode;
import app.ovra.engine.structure.StructTree;
import java.util.Set;
import org.apache.pdfbox.pdmodel.PDDocument;

/** Resolves the node ids of the analysis to structure elements, with messages that name the id. */
final class NodeLookup {
    private final StructTree tree;

    private NodeLookup(StructTree tree) {
        this.tree = tree;
    }

    static NodeLookup of(PDDocument doc) {
        return new NodeLookup(StructTree.read(doc));
    }

    StructTree tree() {
        return tree;
    }

    StructNode node(String id) throws EngineException {
        StructNode n = tree.byId(id);
        if (n == null) {
            throw new EngineException("Unknown structure element id \"" + id
                    + "\": it is not in this document's structure tree (the document may have changed; re-run the analysis).");
        }
        return n;
    }

    /** A node whose standard (role-mapped) type is one of {@code kinds}; {@code what} names the kind in errors. */
    StructNode node(String id, Set<String> kinds, String what) throws EngineException {
        StructNode n = node(id);
        if (!kinds.contains(n.mappedTag())) {
            throw new EngineException("Structure element \"" + id + "\" is a <" + n.mappedTag() + "> element, not "
                    + what + ".");
        }
        return n;
    }
}
