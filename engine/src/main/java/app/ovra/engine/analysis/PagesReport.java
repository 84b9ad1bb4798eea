package app.ovra.engine.analysis;

import app.ovra.engine.content.Box;
import app.ovra.engine.content.ContentPass;
import app.ovra.engine.content.McidContent;
import app.ovra.engine.content.PageScan;
import app.ovra.engine.content.PaintKind;
import app.ovra.engine.content.UntaggedRun;
import app.ovra.engine.structure.NodeIds;
import java.util.ArrayList;
import java.util.IdentityHashMap;
import java.util.Iterator;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;

/**
 * One content pass per page: page sizes, scanned pages, untagged content and fonts without Unicode mapping.
 * What later reports need from the pages (page numbers, geometry, what each MCID painted) stays here while the
 * document is inspected; per-page content is reduced to these summaries as soon as the page is done.
 */
final class PagesReport {
    /** Most untagged items listed; the total stays exact beyond it. */
    static final int MAX_UNTAGGED_ITEMS = 2000;
    static final int MAX_FONT_NAMES = 500;

    /**
     * A page's displayed size and the damage its content pass recovered from.
     *
     * @param recoveries per {@link ContentPass.Problem}, how often the pass recovered from it
     */
    record Page(int page, double widthPt, double heightPt, Map<ContentPass.Problem, Integer> recoveries) {}

    /** An untagged run as the audit lists it; {@code normBox} is null when its place is unknown. */
    record UntaggedItem(String untaggedId, int page, double[] normBox, String kind, String preview) {}

    /**
     * What the pages hold.
     *
     * @param untaggedTotal every untagged run, also beyond the {@link #MAX_UNTAGGED_ITEMS} listed
     */
    record Result(List<Page> pages, List<Integer> scannedPages, List<UntaggedItem> untagged, long untaggedTotal,
            Set<String> fontsWithoutToUnicode) {}

    private final Map<COSDictionary, Integer> pageNumbers = new IdentityHashMap<>();
    private final List<PageGeometry> geometry = new ArrayList<>();
    private final List<Map<Integer, McidContent>> mcids = new ArrayList<>();
    private final Result result;

    /** Reads up to {@code pageCount} pages, handing each to {@code widgets} as well. */
    PagesReport(PDDocument doc, int pageCount, FormFieldsReport widgets) {
        List<Page> pages = new ArrayList<>();
        List<UntaggedItem> untagged = new ArrayList<>();
        long untaggedTotal = 0;
        List<Integer> scanned = new ArrayList<>();
        Set<String> fonts = new LinkedHashSet<>();
        int n = 0;
        Iterator<PDPage> it = doc.getPages().iterator();
        while (n < pageCount) {
            PDPage page;
            try {
                if (!it.hasNext()) {
                    break;
                }
                page = it.next();
            } catch (RuntimeException e) {
                // A page tree that ends early or is damaged: report the pages that could be read.
                break;
            }
            n++;
            pageNumbers.putIfAbsent(page.getCOSObject(), n);
            PageGeometry g = PageGeometry.of(page);
            geometry.add(g);
            PageScan scan = ContentPass.scan(page, n);
            pages.add(new Page(n, round2(g.widthPt()), round2(g.heightPt()), scan.recoveries()));
            if (scan.isScanned()) {
                scanned.add(n);
            }
            for (String f : scan.fontsWithoutToUnicode()) {
                if (fonts.size() < MAX_FONT_NAMES) {
                    fonts.add(f);
                }
            }
            for (UntaggedRun r : scan.untaggedRuns()) {
                untaggedTotal++;
                if (untagged.size() < MAX_UNTAGGED_ITEMS) {
                    untagged.add(untaggedItem(n, g, r));
                }
            }
            mcids.add(scan.mcids().isEmpty() ? Map.of() : scan.mcids());
            try {
                widgets.collect(page, n);
            } catch (RuntimeException e) {
                // A damaged /Annots array hides that page's widgets, nothing else.
            }
        }
        result = new Result(pages, scanned, untagged, untaggedTotal, fonts);
    }

    Result result() {
        return result;
    }

    /** Number of pages read. */
    int count() {
        return geometry.size();
    }

    /** The 1-based number of a page dictionary, 0 when it is not one of the pages read. */
    int pageOf(COSDictionary pageDict) {
        if (pageDict == null) {
            return 0;
        }
        Integer n = pageNumbers.get(pageDict);
        return n == null ? 0 : n;
    }

    /** What an MCID painted on a page read, or null. */
    McidContent mcid(int page, int mcid) {
        return page < 1 || page > mcids.size() ? null : mcids.get(page - 1).get(mcid);
    }

    /** The normBox of a region of a page read, or null. */
    double[] normBox(int page, Box box) {
        return page < 1 || page > geometry.size() ? null : geometry.get(page - 1).normBox(box);
    }

    private static UntaggedItem untaggedItem(int page, PageGeometry g, UntaggedRun r) {
        String kind = r.kind() == PaintKind.TEXT ? "text" : r.kind() == PaintKind.IMAGE ? "image" : "path";
        String preview = switch (kind) {
            case "text" -> ReportValues.cap(r.text(), ReportValues.PREVIEW_CHARS);
            case "image" -> r.imageWidth() > 0 ? "Image " + r.imageWidth() + "×" + r.imageHeight() + " px" : "Image";
            default -> "Vector path";
        };
        return new UntaggedItem(NodeIds.untaggedId(page, r.run()), page, g.normBox(r.box()), kind, preview);
    }

    private static double round2(double v) {
        return Double.isFinite(v) ? Math.round(v * 100) / 100.0 : 0;
    }
}
