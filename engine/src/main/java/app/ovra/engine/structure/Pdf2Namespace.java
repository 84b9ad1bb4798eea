package app.ovra.engine.structure;

import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSObject;

/** The PDF 2.0 standard structure namespace, in which PDF/UA-2 wants every element the engine makes. */
public final class Pdf2Namespace {
    public static final String URI = "http://iso.org/pdf2/ssn";
    public static final COSName NS = COSName.getPDFName("NS");
    private static final COSName NAMESPACES = COSName.getPDFName("Namespaces");

    private Pdf2Namespace() {}

    /**
     * The namespace dictionary listed in the structure tree root's /Namespaces for the PDF 2.0 namespace; added there
     * (as an indirect object) when the root lists none.
     */
    public static COSDictionary of(COSDictionary treeRoot) {
        COSBase listed = treeRoot.getDictionaryObject(NAMESPACES);
        COSArray all = listed instanceof COSArray a ? a : new COSArray();
        for (int i = 0; i < all.size(); i++) {
            COSBase b = all.get(i) instanceof COSObject o ? o.getObject() : all.get(i);
            if (b instanceof COSDictionary d && URI.equals(d.getString(NS))) {
                return d;
            }
        }
        COSDictionary namespace = new COSDictionary();
        namespace.setItem(COSName.TYPE, COSName.getPDFName("Namespace"));
        namespace.setString(NS, URI);
        namespace.setDirect(false);
        all.add(namespace);
        treeRoot.setItem(NAMESPACES, all);
        return namespace;
    }
}
