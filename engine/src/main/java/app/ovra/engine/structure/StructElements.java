package app.ovra.engine.structure;

import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDPage;

/** Building structure elements from plain COS objects. */
public final class StructElements {
    private StructElements() {}

    /**
     * A new structure element of {@code type} (with an empty /K array, and /Pg when {@code page} is given)
     * appended to the kids of {@code parent}, an element or the structure tree root.
     */
    public static COSDictionary append(String type, COSDictionary parent, PDPage page) {
        COSDictionary e = new COSDictionary();
        e.setItem(COSName.TYPE, COSName.getPDFName("StructElem"));
        e.setItem(COSName.S, COSName.getPDFName(type));
        e.setItem(COSName.P, parent);
        if (page != null) {
            e.setItem(COSName.PG, page.getCOSObject());
        }
        e.setItem(COSName.K, new COSArray());
        kids(parent).add(e);
        return e;
    }

    /** The /K array of an element or of the root; a single kid or a missing /K is made into an array first. */
    public static COSArray kids(COSDictionary parent) {
        COSBase k = parent.getDictionaryObject(COSName.K);
        if (k instanceof COSArray a) {
            return a;
        }
        COSArray a = new COSArray();
        if (k != null) {
            a.add(k);
        }
        parent.setItem(COSName.K, a);
        return a;
    }
}
