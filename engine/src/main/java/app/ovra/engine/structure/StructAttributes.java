package app.ovra.engine.structure;

import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNumber;
import org.apache.pdfbox.cos.COSObject;

/** Reads structure attributes (/A: one dictionary, or an array of dictionaries and revision numbers). */
public final class StructAttributes {
    private StructAttributes() {}

    /** The value of {@code key} in the element's attribute dictionaries owned by {@code owner}; null when absent. */
    public static COSBase get(COSDictionary element, String owner, String key) {
        COSBase a = element.getDictionaryObject(COSName.A);
        COSName ownerName = COSName.getPDFName(owner);
        COSName k = COSName.getPDFName(key);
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
        return found instanceof COSObject o ? o.getObject() : found;
    }

    private static COSBase fromDict(COSDictionary d, COSName owner, COSName key) {
        if (!owner.equals(d.getCOSName(COSName.O))) {
            return null;
        }
        return d.getDictionaryObject(key);
    }

    /** A name attribute as text, "" when absent or not a name. */
    public static String name(COSDictionary element, String owner, String key) {
        return get(element, owner, key) instanceof COSName n ? n.getName() : "";
    }

    /** An integer attribute, {@code dflt} when absent or not a number. */
    public static int integer(COSDictionary element, String owner, String key, int dflt) {
        if (get(element, owner, key) instanceof COSNumber n) {
            float f = n.floatValue();
            if (Float.isFinite(f) && f >= Integer.MIN_VALUE && f <= Integer.MAX_VALUE) {
                return (int) f;
            }
        }
        return dflt;
    }
}
