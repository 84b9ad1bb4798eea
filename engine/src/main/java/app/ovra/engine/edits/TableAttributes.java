package app.ovra.engine.edits;

import app.ovra.engine.structure.StructAttributes;
import java.util.ArrayList;
import java.util.List;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;

/**
 * Writing a structure element's Table attributes (/A with /O /Table). Readers take the last
 * value among several Table attribute objects, so values are written into the last one and
 * removed from all of them. Attribute objects may be shared with other elements, so they are
 * copied before a change; attribute classes (/C) are read through the root's /ClassMap.
 */
final class TableAttributes {
    static final COSName OWNER = COSName.getPDFName("Table");
    static final COSName SCOPE = COSName.getPDFName("Scope");
    static final COSName ROW_SPAN = COSName.getPDFName("RowSpan");
    static final COSName COL_SPAN = COSName.getPDFName("ColSpan");

    private TableAttributes() {}

    /** The element's Table attribute objects, in /A order. */
    static List<COSDictionary> all(COSDictionary elem) {
        List<COSDictionary> out = new ArrayList<>();
        COSBase a = elem.getDictionaryObject(COSName.A);
        if (a instanceof COSDictionary d && OWNER.equals(d.getCOSName(COSName.O))) {
            out.add(d);
        } else if (a instanceof COSArray arr) {
            for (int i = 0; i < arr.size(); i++) {
                if (arr.getObject(i) instanceof COSDictionary d && OWNER.equals(d.getCOSName(COSName.O))) {
                    out.add(d);
                }
            }
        }
        return out;
    }

    /** Sets {@code key} in the last Table attribute object, creating one next to any others when there is none. */
    static void set(COSDictionary elem, COSName key, COSBase value) {
        unshare(elem);
        List<COSDictionary> existing = all(elem);
        COSDictionary target;
        if (!existing.isEmpty()) {
            target = existing.get(existing.size() - 1);
        } else {
            target = new COSDictionary();
            target.setItem(COSName.O, OWNER);
            COSBase a = elem.getDictionaryObject(COSName.A);
            if (a instanceof COSArray arr) {
                arr.add(target);
            } else if (a instanceof COSDictionary d) {
                COSArray arr = new COSArray();
                arr.add(d);
                arr.add(target);
                elem.setItem(COSName.A, arr);
            } else {
                elem.setItem(COSName.A, target);
            }
        }
        target.setItem(key, value);
    }

    /** Removes {@code key} from every Table attribute object of the element. */
    static void remove(COSDictionary elem, COSName key) {
        if (all(elem).stream().noneMatch(d -> d.containsKey(key))) {
            return;
        }
        unshare(elem);
        for (COSDictionary d : all(elem)) {
            d.removeItem(key);
        }
    }

    /**
     * Sets a span back to 1. Without a span in /A the cell's attribute classes would supply theirs,
     * so an explicit 1 is written when a class still gives one.
     */
    static void resetSpan(COSDictionary elem, COSName key) {
        remove(elem, key);
        if (StructAttributes.get(elem, OWNER, key) != null) {
            set(elem, key, COSInteger.ONE);
        }
    }

    /**
     * Leaves the element without {@code key}. There is no value meaning "none" for a Table
     * attribute such as /Scope, so when an attribute class still supplies one, the element's
     * classes are folded into its own /A (other attributes keep their values) and /C is dropped.
     */
    static void clear(COSDictionary elem, COSName key, COSDictionary classMap) {
        remove(elem, key);
        if (StructAttributes.get(elem, OWNER, key) != null) {
            inlineClasses(elem, classMap);
            remove(elem, key);
        }
    }

    /**
     * Copies the attribute objects of the element's classes, in class order, in front of its own
     * /A objects (which win over class values, so they stay last) and removes /C.
     */
    private static void inlineClasses(COSDictionary elem, COSDictionary classMap) {
        COSBase classes = elem.getDictionaryObject(COSName.C);
        List<COSName> names = new ArrayList<>();
        if (classes instanceof COSName n) {
            names.add(n);
        } else if (classes instanceof COSArray arr) {
            for (int i = 0; i < arr.size(); i++) {
                if (arr.getObject(i) instanceof COSName n) {
                    names.add(n);
                }
            }
        }
        COSArray merged = new COSArray();
        for (COSName n : names) {
            COSBase v = classMap == null ? null : classMap.getDictionaryObject(n);
            if (v instanceof COSDictionary d) {
                merged.add(copy(d));
            } else if (v instanceof COSArray arr) {
                for (int i = 0; i < arr.size(); i++) {
                    if (arr.getObject(i) instanceof COSDictionary d) {
                        merged.add(copy(d));
                    }
                }
            }
        }
        COSBase a = elem.getDictionaryObject(COSName.A);
        if (a instanceof COSDictionary d) {
            merged.add(d);
        } else if (a instanceof COSArray arr) {
            for (int i = 0; i < arr.size(); i++) {
                merged.add(arr.get(i));
            }
        }
        elem.removeItem(COSName.C);
        if (merged.size() == 0) {
            elem.removeItem(COSName.A);
        } else {
            elem.setItem(COSName.A, merged);
        }
    }

    /** Replaces the element's Table attribute objects (and an /A array) with its own copies. */
    private static void unshare(COSDictionary elem) {
        COSBase a = elem.getDictionaryObject(COSName.A);
        if (a instanceof COSDictionary d && OWNER.equals(d.getCOSName(COSName.O))) {
            elem.setItem(COSName.A, copy(d));
        } else if (a instanceof COSArray arr) {
            COSArray own = new COSArray();
            for (int i = 0; i < arr.size(); i++) {
                if (arr.getObject(i) instanceof COSDictionary d && OWNER.equals(d.getCOSName(COSName.O))) {
                    own.add(copy(d));
                } else {
                    own.add(arr.get(i));
                }
            }
            elem.setItem(COSName.A, own);
        }
    }

    private static COSDictionary copy(COSDictionary d) {
        COSDictionary c = new COSDictionary();
        c.addAll(d);
        return c;
    }

    /** Removes the Table attribute objects themselves (with a revision number that follows one). */
    static void removeAll(COSDictionary elem) {
        COSBase a = elem.getDictionaryObject(COSName.A);
        if (a instanceof COSDictionary d && OWNER.equals(d.getCOSName(COSName.O))) {
            elem.removeItem(COSName.A);
        } else if (a instanceof COSArray arr) {
            COSArray kept = new COSArray();
            for (int i = 0; i < arr.size(); i++) {
                if (arr.getObject(i) instanceof COSDictionary d && OWNER.equals(d.getCOSName(COSName.O))) {
                    if (i + 1 < arr.size() && arr.getObject(i + 1) instanceof org.apache.pdfbox.cos.COSNumber) {
                        i++;
                    }
                    continue;
                }
                kept.add(arr.get(i));
            }
            if (kept.size() == 0) {
                elem.removeItem(COSName.A);
            } else {
                elem.setItem(COSName.A, kept);
            }
        }
    }
}
