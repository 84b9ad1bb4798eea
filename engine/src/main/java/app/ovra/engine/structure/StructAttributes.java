package app.ovra.engine.structure;

import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNumber;
import org.apache.pdfbox.cos.COSObject;

/**
 * Reads structure attributes: the element's own (/A: one dictionary, or an array of dictionaries
 * and revision numbers), then those of its attribute classes (/C: names looked up in the
 * structure tree root's /ClassMap). An attribute in /A wins over the same one from a class.
 */
public final class StructAttributes {
    private static final COSName CLASS_MAP = COSName.getPDFName("ClassMap");
    private static final COSName STRUCT_TREE_ROOT = COSName.getPDFName("StructTreeRoot");
    private static final int MAX_PARENT_HOPS = 1024;

    private StructAttributes() {}

    /** The value of {@code key} in the element's attribute dictionaries owned by {@code owner}; null when absent. */
    public static COSBase get(COSDictionary element, String owner, String key) {
        return get(element, COSName.getPDFName(owner), COSName.getPDFName(key));
    }

    /** As {@link #get(COSDictionary, String, String)}, for names at hand (looking a name up by text costs more). */
    public static COSBase get(COSDictionary element, COSName ownerName, COSName k) {
        COSBase found = fromObjects(element.getDictionaryObject(COSName.A), ownerName, k);
        if (found == null) {
            COSBase classes = element.getDictionaryObject(COSName.C);
            if (classes instanceof COSName || classes instanceof COSArray) {
                COSDictionary classMap = classMap(element);
                if (classMap != null) {
                    found = fromClasses(classes, classMap, ownerName, k);
                }
            }
        }
        return found instanceof COSObject o ? o.getObject() : found;
    }

    /** An attribute object or an array of them (revision numbers skipped); the last one holding the key wins. */
    private static COSBase fromObjects(COSBase a, COSName ownerName, COSName k) {
        COSBase found = null;
        if (a instanceof COSDictionary d) {
            found = fromDict(d, ownerName, k);
        } else if (a instanceof COSArray arr) {
            for (int i = 0; i < arr.size() && i < 64; i++) {
                COSBase e = arr.getObject(i);
                if (e instanceof COSDictionary d) {
                    COSBase v = fromDict(d, ownerName, k);
                    if (v != null) {
                        found = v;
                    }
                }
            }
        }
        return found;
    }

    private static COSBase fromClasses(COSBase classes, COSDictionary classMap, COSName ownerName, COSName k) {
        COSBase found = null;
        if (classes instanceof COSName n) {
            found = fromObjects(classMap.getDictionaryObject(n), ownerName, k);
        } else if (classes instanceof COSArray arr) {
            for (int i = 0; i < arr.size() && i < 64; i++) {
                if (arr.getObject(i) instanceof COSName n) {
                    COSBase v = fromObjects(classMap.getDictionaryObject(n), ownerName, k);
                    if (v != null) {
                        found = v;
                    }
                }
            }
        }
        return found;
    }

    /** The /ClassMap of the structure tree root above the element, found through /P. */
    private static COSDictionary classMap(COSDictionary element) {
        COSDictionary cur = element;
        for (int hops = 0; cur != null && hops < MAX_PARENT_HOPS; hops++) {
            COSDictionary parent = cur.getCOSDictionary(COSName.P);
            // The root is typed; a root without /Type is still the top of the /P chain.
            if (parent == null || STRUCT_TREE_ROOT.equals(cur.getCOSName(COSName.TYPE))) {
                return cur == element ? null : cur.getCOSDictionary(CLASS_MAP);
            }
            cur = parent;
        }
        return null;
    }

    private static COSBase fromDict(COSDictionary d, COSName owner, COSName key) {
        if (!owner.equals(d.getCOSName(COSName.O))) {
            return null;
        }
        return d.getDictionaryObject(key);
    }

    /** A name attribute as text, "" when absent or not a name. */
    public static String name(COSDictionary element, String owner, String key) {
        return name(element, COSName.getPDFName(owner), COSName.getPDFName(key));
    }

    /** As {@link #name(COSDictionary, String, String)}, for names at hand. */
    public static String name(COSDictionary element, COSName owner, COSName key) {
        return get(element, owner, key) instanceof COSName n ? n.getName() : "";
    }

    /** An integer attribute, {@code dflt} when absent or not a number. */
    public static int integer(COSDictionary element, COSName owner, COSName key, int dflt) {
        if (get(element, owner, key) instanceof COSNumber n) {
            float f = n.floatValue();
            if (Float.isFinite(f) && f >= Integer.MIN_VALUE && f <= Integer.MAX_VALUE) {
                return (int) f;
            }
        }
        return dflt;
    }
}
