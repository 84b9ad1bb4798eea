package app.ovra.engine.edits;

import java.util.ArrayList;
import java.util.Collections;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNumber;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;

/**
 * Who holds which ParentTree key in a file, found without the structure tree: pages and form
 * XObjects by /StructParents, annotations and XObjects by /StructParent. Producers give keys to
 * objects that their tree never reaches (links in particular), so a key is only free when no
 * object anywhere holds it.
 */
final class ParentTreeKeys {
    /** Keys above this are not taken as keys (a damaged file must not make the next key overflow). */
    static final int MAX_KEY = 10_000_000;
    private static final int MAX_FORM_DEPTH = 32;

    /** An object holding a key: {@code keyName} is /StructParents or /StructParent. */
    record Holder(COSDictionary dict, COSName keyName, int key) {}

    private ParentTreeKeys() {}

    /** Every page, annotation and XObject (in page resources, nested forms included) that holds a key. */
    static List<Holder> holders(PDDocument doc) {
        List<Holder> out = new ArrayList<>();
        Set<COSDictionary> seen = Collections.newSetFromMap(new IdentityHashMap<>());
        for (PDPage page : doc.getPages()) {
            COSDictionary p = page.getCOSObject();
            add(out, seen, p);
            COSArray annots = p.getCOSArray(COSName.ANNOTS);
            for (int i = 0; annots != null && i < annots.size(); i++) {
                if (annots.getObject(i) instanceof COSDictionary a) {
                    add(out, seen, a);
                }
            }
            xobjects(p.getCOSDictionary(COSName.RESOURCES), out, seen, 0);
        }
        return out;
    }

    private static void xobjects(COSDictionary resources, List<Holder> out, Set<COSDictionary> seen, int depth) {
        COSDictionary xobjects = resources == null ? null : resources.getCOSDictionary(COSName.XOBJECT);
        if (xobjects == null || depth > MAX_FORM_DEPTH) {
            return;
        }
        for (COSName name : xobjects.keySet()) {
            if (xobjects.getDictionaryObject(name) instanceof COSStream x && !seen.contains(x)) {
                add(out, seen, x);
                if (COSName.FORM.equals(x.getCOSName(COSName.SUBTYPE))) {
                    xobjects(x.getCOSDictionary(COSName.RESOURCES), out, seen, depth + 1);
                }
            }
        }
    }

    private static void add(List<Holder> out, Set<COSDictionary> seen, COSDictionary d) {
        if (!seen.add(d)) {
            return;
        }
        for (COSName keyName : List.of(COSName.STRUCT_PARENTS, COSName.STRUCT_PARENT)) {
            int key = keyOf(d, keyName);
            if (key >= 0) {
                out.add(new Holder(d, keyName, key));
            }
        }
    }

    /** The key an object holds under {@code keyName}, or -1. */
    static int keyOf(COSDictionary d, COSName keyName) {
        return d.getDictionaryObject(keyName) instanceof COSNumber n && n.intValue() >= 0 && n.intValue() < MAX_KEY
                ? n.intValue() : -1;
    }

    /** The entries of a number tree (the ParentTree) as written (references unresolved), flattened; depth- and cycle-guarded. */
    static TreeMap<Integer, COSBase> entries(COSDictionary tree) {
        TreeMap<Integer, COSBase> out = new TreeMap<>();
        collect(tree, out, Collections.newSetFromMap(new IdentityHashMap<>()), 0);
        return out;
    }

    private static void collect(COSDictionary node, Map<Integer, COSBase> out, Set<COSDictionary> seen, int depth) {
        if (node == null || depth > MAX_FORM_DEPTH || !seen.add(node)) {
            return;
        }
        COSArray nums = node.getCOSArray(COSName.NUMS);
        for (int i = 0; nums != null && i + 1 < nums.size(); i += 2) {
            if (nums.getObject(i) instanceof COSNumber n && n.intValue() >= 0 && n.intValue() < MAX_KEY) {
                out.putIfAbsent(n.intValue(), nums.get(i + 1));
            }
        }
        COSArray kids = node.getCOSArray(COSName.KIDS);
        for (int i = 0; kids != null && i < kids.size(); i++) {
            if (kids.getObject(i) instanceof COSDictionary k) {
                collect(k, out, seen, depth + 1);
            }
        }
    }
}
