package app.ovra.engine.autotag;

import app.ovra.engine.autotag.Layout.Entry;
import app.ovra.engine.autotag.Layout.LineUnit;
import app.ovra.engine.autotag.Layout.Unit;
import app.ovra.engine.content.Box;
import java.util.ArrayList;
import java.util.Collections;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.apache.pdfbox.cos.COSDictionary;

/**
 * Finds what is on the pages of an untagged document: what each page holds ({@link PageContents}: tables, figures,
 * annotations and form fields, and lines of text); the running headers, footers and page numbers, left as
 * artifacts ({@link RunningArtifacts}); the body text's style ({@link BodyStyle}); and the rest read in column
 * order, grouped into paragraphs, list items, table-of-contents entries and captions ({@link Blocks},
 * {@link Captions}), with headings and their levels told apart ({@link Headings}). Reads the {@link PageModel}s
 * only; what it finds is a {@link Layout}.
 */
final class LayoutAnalysis {
    private final List<PageModel> pages;
    private final boolean columns;
    private final Map<PageModel, PageContents> contents = new IdentityHashMap<>();
    private Set<Line> artifacts;
    private BodyStyle body;
    private boolean multiColumn;

    private LayoutAnalysis(List<PageModel> pages, boolean columns) {
        this.pages = pages;
        this.columns = columns;
    }

    /**
     * The layout of a document's pages.
     *
     * @param columns whether a page may be read in columns (else in rows across the page)
     * @param ocr recognised lines per page number, handed on with their pages
     */
    static Layout analyse(List<PageModel> pages, boolean columns, Map<Integer, List<RecognisedTextLayer.Line>> ocr) {
        return new LayoutAnalysis(pages, columns).run(ocr);
    }

    private Layout run(Map<Integer, List<RecognisedTextLayer.Line>> ocr) {
        Map<PageModel, List<Line>> lines = new IdentityHashMap<>();
        int links = 0;
        int formFields = 0;
        int annotations = 0;
        for (PageModel p : pages) {
            PageContents c = PageContents.collect(p);
            contents.put(p, c);
            lines.put(p, c.lines());
            links += c.annotations().links;
            formFields += c.annotations().formFields;
            annotations += c.annotations().annotations;
        }
        artifacts = RunningArtifacts.find(pages, lines);
        body = BodyStyle.measure(pages, lines, artifacts);
        List<List<Entry>> pageOrder = new ArrayList<>();
        for (PageModel p : pages) {
            pageOrder.add(readingOrder(p));
        }
        Headings.classify(pageOrder, body);
        List<Layout.Page> out = new ArrayList<>();
        for (int i = 0; i < pages.size(); i++) {
            PageModel p = pages.get(i);
            List<Entry> order = pageOrder.get(i);
            Map<Unit, Blocks.Block> captions = Captions.find(order, body.size());
            Map<Integer, List<COSDictionary>> linkOps = contents.get(p).annotations().linkOps;
            out.add(new Layout.Page(p, Collections.unmodifiableList(order), Collections.unmodifiableMap(captions),
                    linkOps == null ? Map.of() : linkOps, ocr.get(p.pageNumber)));
        }
        return new Layout(Collections.unmodifiableList(out), body.size(), body.bold(),
                Collections.unmodifiableSet(artifacts), multiColumn, links, formFields, annotations);
    }

    /** A page's lines (artifacts aside) and other units in reading order, the lines grouped into blocks. */
    private List<Entry> readingOrder(PageModel p) {
        List<Unit> units = new ArrayList<>(contents.get(p).units());
        for (Line l : contents.get(p).lines()) {
            if (!artifacts.contains(l)) {
                units.add(new LineUnit(l));
            }
        }
        double gutter = Math.max(6, 0.9 * body.size());
        List<Unit> ordered = ReadingOrder.order(units, Unit::box, columns, gutter);
        multiColumn |= hasColumns(ordered);
        // Lines of one stretch (between other units) form blocks.
        List<Entry> seq = new ArrayList<>();
        List<Line> stretch = new ArrayList<>();
        for (Unit u : ordered) {
            if (u instanceof LineUnit lu) {
                stretch.add(lu.line());
            } else {
                if (!stretch.isEmpty()) {
                    seq.addAll(Blocks.group(stretch));
                    stretch = new ArrayList<>();
                }
                seq.add(u);
            }
        }
        if (!stretch.isEmpty()) {
            seq.addAll(Blocks.group(stretch));
        }
        return seq;
    }

    private boolean hasColumns(List<Unit> ordered) {
        // Two consecutive lines where the second starts higher and to the right: a column change.
        for (int i = 1; i < ordered.size(); i++) {
            Box a = ordered.get(i - 1).box();
            Box b = ordered.get(i).box();
            if (ordered.get(i) instanceof LineUnit && ordered.get(i - 1) instanceof LineUnit
                    && b.y1() > a.y1() + 2 * body.size() && b.x0() > a.x1()) {
                return true;
            }
        }
        return false;
    }
}
