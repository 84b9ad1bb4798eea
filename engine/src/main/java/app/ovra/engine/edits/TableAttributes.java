package app.ovra.engine.edits;

import java.util.ArrayList;
import java.util.List;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;

/**
 * Writing a structure element's Table attributes (/A with /O /Table). Readers take the last
 * value among several Table attribute objects, so values are written into the last one and
 * removed from all of them.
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
        for (COSDictionary d : all(elem)) {
            d.removeItem(key);
        }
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
