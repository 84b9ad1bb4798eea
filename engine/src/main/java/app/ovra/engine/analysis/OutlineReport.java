package app.ovra.engine.analysis;

import java.io.IOException;
import java.util.ArrayList;
import java.util.Collections;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Set;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDDocumentCatalog;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.interactive.action.PDAction;
import org.apache.pdfbox.pdmodel.interactive.action.PDActionGoTo;
import org.apache.pdfbox.pdmodel.interactive.documentnavigation.destination.PDDestination;
import org.apache.pdfbox.pdmodel.interactive.documentnavigation.destination.PDNamedDestination;
import org.apache.pdfbox.pdmodel.interactive.documentnavigation.destination.PDPageDestination;
import org.apache.pdfbox.pdmodel.interactive.documentnavigation.outline.PDDocumentOutline;
import org.apache.pdfbox.pdmodel.interactive.documentnavigation.outline.PDOutlineItem;

/** The bookmarks, depth first, each with the page it opens (0 when unknown). */
final class OutlineReport {
    static final int MAX_OUTLINE_ENTRIES = 10_000;
    static final int MAX_OUTLINE_DEPTH = 64;

    record Entry(String title, int page, int depth) {}

    private final PDDocumentCatalog catalog;
    private final PagesReport pages;

    private OutlineReport(PDDocumentCatalog catalog, PagesReport pages) {
        this.catalog = catalog;
        this.pages = pages;
    }

    static List<Entry> read(PDDocumentCatalog catalog, PagesReport pages) {
        List<Entry> out = new ArrayList<>();
        PDDocumentOutline root;
        try {
            root = catalog.getDocumentOutline();
        } catch (RuntimeException e) {
            return out;
        }
        if (root == null) {
            return out;
        }
        Set<COSDictionary> seen = Collections.newSetFromMap(new IdentityHashMap<>());
        seen.add(root.getCOSObject());
        new OutlineReport(catalog, pages).walk(root.getCOSObject().getCOSDictionary(COSName.FIRST), 0, seen, out);
        return out;
    }

    private void walk(COSDictionary first, int depth, Set<COSDictionary> seen, List<Entry> out) {
        // Iterative over siblings, recursive over depth (bounded by MAX_OUTLINE_DEPTH).
        COSDictionary cur = first;
        while (cur != null && out.size() < MAX_OUTLINE_ENTRIES && seen.add(cur)) {
            PDOutlineItem item = new PDOutlineItem(cur);
            String title = item.getTitle();
            out.add(new Entry(title == null ? "" : title, page(item), depth));
            if (depth + 1 < MAX_OUTLINE_DEPTH) {
                walk(cur.getCOSDictionary(COSName.FIRST), depth + 1, seen, out);
            }
            cur = cur.getCOSDictionary(COSName.NEXT);
        }
    }

    private int page(PDOutlineItem item) {
        try {
            PDDestination dest = item.getDestination();
            if (dest == null) {
                PDAction action = item.getAction();
                if (action instanceof PDActionGoTo goTo) {
                    dest = goTo.getDestination();
                }
            }
            if (dest instanceof PDNamedDestination named) {
                dest = catalog.findNamedDestinationPage(named);
            }
            if (dest instanceof PDPageDestination pd) {
                PDPage p = pd.getPage();
                if (p != null) {
                    return pages.pageOf(p.getCOSObject());
                }
                int idx = pd.getPageNumber();
                return idx >= 0 && idx < pages.count() ? idx + 1 : 0;
            }
        } catch (IOException | RuntimeException e) {
            return 0;
        }
        return 0;
    }
}
