package app.ovra.engine.structure;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.pdmodel.documentinterchange.logicalstructure.PDStructureElement;

/** One structure element as read by {@link StructTree}, with its id and resolved role. */
public final class StructNode {
    /** A kid that is marked content: an MCID on a page (or, with {@code inStream}, in a form XObject). */
    public record McRef(COSDictionary page, int mcid, boolean inStream) {}

    /** A kid that is an object reference (an annotation, usually a widget or link). */
    public record ObjRef(COSDictionary page, COSBase object) {}

    private final COSDictionary dict;
    private final String id;
    private final StructNode parent;
    private final int kidIndex;
    private final int depth;
    private final String tag;
    private final String mappedTag;
    private final COSDictionary page;
    final List<Object> kids = new ArrayList<>();

    StructNode(COSDictionary dict, String id, StructNode parent, int kidIndex, int depth, String tag,
            String mappedTag, COSDictionary page) {
        this.dict = dict;
        this.id = id;
        this.parent = parent;
        this.kidIndex = kidIndex;
        this.depth = depth;
        this.tag = tag;
        this.mappedTag = mappedTag;
        this.page = page;
    }

    /** The element's dictionary. */
    public COSDictionary dictionary() {
        return dict;
    }

    /** A PDFBox view of the element. */
    public PDStructureElement element() {
        return new PDStructureElement(dict);
    }

    /** Its node id (see {@link NodeIds}). */
    public String id() {
        return id;
    }

    /** The parent element, or null when the parent is the structure tree root. */
    public StructNode parent() {
        return parent;
    }

    /** The parent's id, {@link NodeIds#ROOT} for children of the structure tree root. */
    public String parentId() {
        return parent == null ? NodeIds.ROOT : parent.id;
    }

    /** Position of this element in its parent's /K (0 when /K is not an array). */
    public int kidIndex() {
        return kidIndex;
    }

    /** Nesting depth: 0 for children of the structure tree root. */
    public int depth() {
        return depth;
    }

    /** The element's own structure type (/S), "" when missing. */
    public String tag() {
        return tag;
    }

    /** The standard structure type after role mapping (the tag itself when it cannot be mapped). */
    public String mappedTag() {
        return mappedTag;
    }

    /** The page dictionary that /Pg names on this element or its nearest ancestor; may be null. */
    public COSDictionary page() {
        return page;
    }

    /** Kids in /K order: {@link StructNode}, {@link McRef} or {@link ObjRef}. */
    public List<Object> kids() {
        return Collections.unmodifiableList(kids);
    }

    /** Child elements in /K order. */
    public List<StructNode> children() {
        List<StructNode> out = new ArrayList<>();
        for (Object k : kids) {
            if (k instanceof StructNode n) {
                out.add(n);
            }
        }
        return out;
    }
}
