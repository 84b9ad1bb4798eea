package app.ovra.engine.autotag;

import app.ovra.engine.autotag.Layout.AnnotUnit;
import app.ovra.engine.autotag.Layout.Unit;
import app.ovra.engine.content.Box;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.interactive.annotation.PDAnnotation;

/**
 * The annotations of one page: links, which tag the text they cover or else stand on their own; form fields, each
 * with a description when it has no tooltip; and the other visible annotations.
 */
final class PageAnnotations {
    /**
     * Text operators that lie in a link's rectangle, to the link annotations whose Link element holds them; null when
     * the annotations could not be read.
     */
    Map<Integer, List<COSDictionary>> linkOps;
    int links;
    int formFields;
    int annotations;

    private PageAnnotations() {}

    /**
     * Collects the annotations of a page that readers reach: links over text are kept by the text operators they
     * cover, the other links, form fields and annotations become units added to {@code extra}.
     */
    static PageAnnotations collect(PageModel p, List<Unit> extra, List<PageModel.Paint> text) {
        PageAnnotations found = new PageAnnotations();
        found.add(p, extra, text);
        return found;
    }

    private void add(PageModel p, List<Unit> extra, List<PageModel.Paint> text) {
        List<PDAnnotation> annots;
        try {
            annots = p.page.getAnnotations();
        } catch (java.io.IOException | RuntimeException e) {
            return;
        }
        Map<Integer, List<COSDictionary>> ops = new HashMap<>();
        for (PDAnnotation a : annots) {
            COSDictionary d = a.getCOSObject();
            String sub = d.getNameAsString(COSName.SUBTYPE);
            if (sub == null || sub.equals("Popup") || sub.equals("PrinterMark") || a.isHidden()
                    || a.getRectangle() == null) {
                continue;
            }
            var r = a.getRectangle();
            Box box = Box.of(r.getLowerLeftX(), r.getLowerLeftY(), r.getUpperRightX(), r.getUpperRightY());
            if (box == null) {
                continue;
            }
            box = p.toDisplay(box);
            if (sub.equals("Link")) {
                boolean any = false;
                List<COSDictionary> mine = new ArrayList<>(List.of(d));
                List<COSDictionary> shared = null;
                for (PageModel.Paint t : text) {
                    if (PageContents.contains(box, PageContents.cx(t.box()), PageContents.cy(t.box()))) {
                        List<COSDictionary> before = ops.putIfAbsent(t.op(), mine);
                        any |= before == null;
                        shared = shared == null ? before : shared;
                    }
                }
                if (!any && shared != null) {
                    // Only over text an earlier link already has (Chromium writes a link around an image once per
                    // box): its Link element holds this annotation too.
                    shared.add(d);
                } else if (!any) {
                    extra.add(new AnnotUnit(box, d, "Link", null));
                }
                links++;
            } else if (sub.equals("Widget")) {
                extra.add(new AnnotUnit(box, d, "Form", fieldDescription(d, box, text)));
                formFields++;
            } else {
                extra.add(new AnnotUnit(box, d, "Annot", null));
                annotations++;
            }
        }
        linkOps = ops;
    }

    /**
     * What a form field without a tooltip (/TU) is described by: a short text just left of its widget on the same
     * row, else one right above it, else the field's name. Null when the field has a tooltip.
     */
    private static String fieldDescription(COSDictionary widget, Box box, List<PageModel.Paint> text) {
        COSDictionary field = widget;
        for (int depth = 0; field != null && depth < 16; depth++) {
            if (field.getString(COSName.TU) != null && !field.getString(COSName.TU).isBlank()) {
                return null;
            }
            field = field.getCOSDictionary(COSName.PARENT);
        }
        PageModel.Paint left = null;
        PageModel.Paint above = null;
        for (PageModel.Paint t : text) {
            Box b = t.box();
            String tt = t.text().strip();
            if (tt.length() > 60 || tt.endsWith(".")) {
                continue; // running text, not a label
            }
            double overlap = Math.min(b.y1(), box.y1()) - Math.max(b.y0(), box.y0());
            if (overlap > 0.4 * Math.min(b.height(), box.height()) && b.x1() <= box.x0() + 2
                    && box.x0() - b.x1() < 60 && (left == null || b.x1() > left.box().x1())) {
                left = t;
            }
            if (b.y0() >= box.y1() - 2 && b.y0() - box.y1() < 2 * Math.max(b.height(), 8)
                    && b.x0() < box.x1() && b.x1() > box.x0() && (above == null || b.y0() < above.box().y0())) {
                above = t;
            }
        }
        PageModel.Paint label = left != null ? left : above;
        if (label != null) {
            return label.text().strip();
        }
        String name = widget.getString(COSName.T);
        if (name == null && widget.getCOSDictionary(COSName.PARENT) != null) {
            name = widget.getCOSDictionary(COSName.PARENT).getString(COSName.T);
        }
        return name == null || name.isBlank() ? "Form field" : name.strip();
    }
}
