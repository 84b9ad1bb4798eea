package app.ovra.engine.edits;

import app.ovra.engine.content.Box;
import app.ovra.engine.content.ContentPass;
import app.ovra.engine.content.McidContent;
import app.ovra.engine.content.PageScan;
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
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.common.PDRectangle;

/**
 * Link annotations whose ParentTree entry is an object reference to them that no element lists
 * (WeasyPrint 62 keys every link this way and gives its Link element only the text). Such
 * a reference goes into the /K of the Link element whose marked content lies under the
 * annotation, so that the rebuilt ParentTree maps the key to that element.
 */
final class UnlistedLinks {
    private UnlistedLinks() {}

    /** An annotation and its OBJR as the ParentTree holds it (a reference, as written). */
    private record Keyed(COSDictionary annot, COSBase objr) {}

    /** A page (1-based number) and its links keyed that way. */
    private record PageLinks(PDPage page, int number, List<Keyed> keyed) {}

    /** Lists each such reference under its Link element; returns how many were listed. */
    static int list(PDDocument doc, TreeEditor tree) {
        TreeMap<Integer, COSBase> entries = ParentTreeKeys.entries(tree.root().getCOSDictionary(COSName.PARENT_TREE));
        if (entries.isEmpty()) {
            return 0;
        }
        List<PageLinks> pages = new ArrayList<>();
        Set<COSDictionary> listed = null;
        int number = 0;
        for (PDPage page : doc.getPages()) {
            number++;
            List<Keyed> keyed = new ArrayList<>();
            COSArray annots = page.getCOSObject().getCOSArray(COSName.ANNOTS);
            for (int i = 0; annots != null && i < annots.size(); i++) {
                if (!(annots.getObject(i) instanceof COSDictionary a) || !COSName.LINK.equals(a.getCOSName(COSName.SUBTYPE))) {
                    continue;
                }
                int key = ParentTreeKeys.keyOf(a, COSName.STRUCT_PARENT);
                COSBase entry = key < 0 ? null : entries.get(key);
                if (!(TreeEditor.resolve(entry) instanceof COSDictionary objr) || !isReferenceTo(objr, a)) {
                    continue;
                }
                if (listed == null) {
                    listed = Collections.newSetFromMap(new IdentityHashMap<>());
                    for (TreeEditor.ObjectRef r : tree.objectRefs(tree.root())) {
                        listed.add(r.object());
                    }
                }
                if (!listed.contains(a)) {
                    keyed.add(new Keyed(a, entry));
                }
            }
            if (!keyed.isEmpty()) {
                pages.add(new PageLinks(page, number, keyed));
            }
        }
        if (pages.isEmpty()) {
            return 0;
        }
        List<COSDictionary> links = new ArrayList<>();
        for (COSDictionary e : tree.elements()) {
            if (tree.mappedType(e).equals("Link")) {
                links.add(e);
            }
        }
        int count = 0;
        for (PageLinks p : pages) {
            COSDictionary pageDict = p.page().getCOSObject();
            Map<COSDictionary, List<Integer>> mcids = new IdentityHashMap<>();
            for (COSDictionary link : links) {
                for (TreeEditor.ContentRef ref : tree.content(link, false)) {
                    if (ref.stream() == null && ref.page() == pageDict) {
                        mcids.computeIfAbsent(link, l -> new ArrayList<>()).add(ref.mcid());
                    }
                }
            }
            if (mcids.isEmpty()) {
                continue;
            }
            PageScan scan = ContentPass.scan(p.page(), p.number());
            for (Keyed k : p.keyed()) {
                COSDictionary owner = under(k.annot(), links, mcids, scan);
                if (owner != null) {
                    List<COSBase> kids = TreeEditor.kids(owner);
                    kids.add(k.objr());
                    TreeEditor.setKids(owner, kids);
                    count++;
                }
            }
        }
        return count;
    }

    /** Whether {@code d} is an object reference to {@code annot}. */
    static boolean isReferenceTo(COSDictionary d, COSDictionary annot) {
        return COSName.OBJR.equals(d.getCOSName(COSName.TYPE)) && d.getDictionaryObject(COSName.OBJ) == annot;
    }

    /** The Link element (in tree order) whose marked content covers most of the annotation's rectangle, or null. */
    private static COSDictionary under(COSDictionary annot, List<COSDictionary> links, Map<COSDictionary, List<Integer>> mcids,
            PageScan scan) {
        if (!(annot.getDictionaryObject(COSName.RECT) instanceof COSArray r) || r.size() < 4) {
            return null;
        }
        PDRectangle rect = new PDRectangle(r);
        Box box = Box.of(rect.getLowerLeftX(), rect.getLowerLeftY(), rect.getUpperRightX(), rect.getUpperRightY());
        if (box == null) {
            return null;
        }
        COSDictionary best = null;
        double bestArea = 0;
        for (COSDictionary link : links) {
            double area = 0;
            for (int mcid : mcids.getOrDefault(link, List.of())) {
                McidContent c = scan.mcids().get(mcid);
                if (c != null && c.box() != null) {
                    area += c.box().overlapArea(box);
                }
            }
            if (area > bestArea) {
                best = link;
                bestArea = area;
            }
        }
        return best;
    }
}
