package app.ovra.engine.analysis;

import app.ovra.engine.content.Bounds;
import app.ovra.engine.content.Box;
import app.ovra.engine.content.McidContent;
import app.ovra.engine.structure.StructAttributes;
import app.ovra.engine.structure.StructNode;
import app.ovra.engine.structure.StructTree;
import app.ovra.engine.structure.TableGrid;
import java.util.ArrayList;
import java.util.Collections;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSString;

/**
 * Everything derived from the structure tree: the reading order, what a screen reader announces, the tables and
 * the figures. Each element's page, box and text are summarised bottom up first, from what its marked content
 * painted.
 */
final class StructureReport {
    private static final COSName LAYOUT = COSName.getPDFName("Layout");
    private static final COSName TABLE = COSName.getPDFName("Table");
    private static final COSName SCOPE = COSName.getPDFName("Scope");

    /** A block of the reading order; {@code parentTag} and {@code normBox} may be null. */
    record Block(String nodeId, String parentId, String parentTag, String tag, String mappedTag, int page,
            String textPreview, List<String> warnings, double[] normBox, boolean isHeading, int headingLevel) {}

    /** One announcement; {@code meta}, {@code altText}, {@code warning} and {@code normBox} may be null. */
    record ScreenReaderItem(String nodeId, String tag, String mappedTag, String roleLabel, String meta, int depth,
            int page, String text, String altText, String warning, double[] normBox) {}

    record Cell(String cellId, String tag, String scope, int rowSpan, int colSpan, int rowIndex, int colIndex,
            String text) {}

    record Table(String tableId, int page, double[] normBox, int rowCount, int colCount, boolean isRegular,
            int missingHeaderScopeCount, List<List<Cell>> rows) {}

    record Figure(String figureId, int page, double[] normBox, String altText, boolean hasAlt, boolean hasBBox) {}

    /**
     * Receives the report's entries as the walk produces them, each list in document order, so that nothing needs
     * to hold all of them at once.
     */
    interface Sink {
        void block(Block b);

        void screenReaderItem(ScreenReaderItem i);

        void table(Table t);

        void figure(Figure f);
    }

    private final PagesReport pages;
    private final List<StructNode> nodes;
    private final Map<StructNode, Integer> index = new IdentityHashMap<>();
    private final int[] page;
    private final Box[] box;
    private final String[] text;
    private final String[] readText;
    // scratch of summarise, one element at a time
    private final Bounds bounds = new Bounds();
    private final StringBuilder allText = new StringBuilder();
    private final StringBuilder readWithParentText = new StringBuilder();

    private StructureReport(StructTree tree, PagesReport pages) {
        this.pages = pages;
        this.nodes = tree.nodes();
        int n = nodes.size();
        page = new int[n];
        box = new Box[n];
        text = new String[n];
        readText = new String[n];
        for (int i = 0; i < n; i++) {
            index.put(nodes.get(i), i);
        }
        // Children come after their parents in the pre-order list, so a reverse sweep sees
        // every child before its parent.
        for (int i = n - 1; i >= 0; i--) {
            summarise(i);
        }
    }

    /**
     * Walks the tree once, handing every entry to {@code sink}. Returns the annotations a Form element references
     * (for the form fields).
     */
    static Set<COSBase> read(StructTree tree, PagesReport pages, Sink sink) {
        return new StructureReport(tree, pages).report(sink);
    }

    private void summarise(int i) {
        StructNode node = nodes.get(i);
        int pg = 0;
        Bounds b = bounds;
        b.clear();
        StringBuilder all = allText;
        all.setLength(0);
        StringBuilder read = readWithParentText;
        read.setLength(0);
        for (Object kid : node.kids()) {
            int kp = 0;
            Box kb = null;
            String kt = "";
            String kr = "";
            if (kid instanceof StructNode.McRef mc) {
                kp = pages.pageOf(mc.page());
                if (kp > 0 && !mc.inStream()) {
                    McidContent c = pages.mcid(kp, mc.mcid());
                    if (c != null) {
                        kb = c.box();
                        kt = c.text();
                    }
                }
                kr = kt;
            } else if (kid instanceof StructNode.ObjRef ref) {
                if (ref.object() instanceof COSDictionary annot) {
                    kp = pages.pageOf(ref.page());
                    if (kp == 0) {
                        kp = pages.pageOf(annot.getCOSDictionary(COSName.P));
                    }
                    kb = ReportValues.box(annot.getDictionaryObject(COSName.RECT));
                }
            } else if (kid instanceof StructNode child) {
                int ci = index.get(child);
                kp = page[ci];
                kb = box[ci];
                kt = text[ci];
                kr = Roles.readWithParent(child) ? text[ci] : "";
            }
            if (pg == 0 && kp > 0) {
                pg = kp;
            }
            if (kp == pg && pg > 0) {
                b.include(kb);
            }
            appendText(all, kt);
            appendText(read, kr);
        }
        String actual = node.dictionary().getDictionaryObject(COSName.ACTUAL_TEXT) instanceof COSString s
                ? s.getString() : null;
        if (actual != null) {
            all.setLength(0);
            appendText(all, actual);
            read.setLength(0);
            appendText(read, actual);
        }
        if (pg == 0) {
            pg = pages.pageOf(node.page());
        }
        Box union = b.box();
        if (union == null && pg > 0) {
            union = layoutBBox(node.dictionary());
        }
        page[i] = pg;
        box[i] = union;
        text[i] = all.toString();
        // Mostly the same text: keep one string, not two.
        readText[i] = read.compareTo(all) == 0 ? text[i] : read.toString();
    }

    private static void appendText(StringBuilder to, String s) {
        if (s == null || s.isEmpty() || to.length() >= ReportValues.TEXT_CHARS) {
            return;
        }
        if (to.length() > 0 && !Character.isWhitespace(to.charAt(to.length() - 1)) && !Character.isWhitespace(s.charAt(0))) {
            to.append(' ');
        }
        to.append(s, 0, Math.min(s.length(), ReportValues.TEXT_CHARS - to.length()));
    }

    private static Box layoutBBox(COSDictionary elem) {
        return ReportValues.box(StructAttributes.get(elem, LAYOUT, COSName.BBOX));
    }

    private double[] normBox(int i) {
        return pages.normBox(page[i], box[i]);
    }

    private static String alt(StructNode node) {
        return node.dictionary().getDictionaryObject(COSName.ALT) instanceof COSString s ? s.getString() : null;
    }

    private Set<COSBase> report(Sink sink) {
        Set<COSBase> formTagged = Collections.newSetFromMap(new IdentityHashMap<>());
        int lastHeading = 0;
        boolean anyHeading = false;
        Map<StructNode, Integer> readDepth = new IdentityHashMap<>();
        Set<StructNode> silenced = Collections.newSetFromMap(new IdentityHashMap<>());
        for (int i = 0; i < nodes.size(); i++) {
            StructNode node = nodes.get(i);
            String mapped = node.mappedTag();
            StructNode parent = node.parent();
            if ("Form".equals(mapped)) {
                for (Object k : node.kids()) {
                    if (k instanceof StructNode.ObjRef ref) {
                        formTagged.add(ref.object());
                    }
                }
            }

            List<String> warnings = new ArrayList<>();
            int level = Roles.headingLevel(mapped);
            if (level > 0) {
                if (!anyHeading && level > 1 && !"H".equals(mapped)) {
                    warnings.add("First heading is H" + level + ", not H1");
                } else if (anyHeading && level > lastHeading + 1 && !"H".equals(mapped)) {
                    warnings.add("Heading level skipped: H" + lastHeading + " → H" + level);
                }
                anyHeading = true;
                lastHeading = level;
            }
            String alt = alt(node);
            boolean hasAlt = alt != null && !alt.isBlank();
            if (!StructTree.STANDARD_TYPES.contains(mapped)) {
                warnings.add("Non-standard structure type <" + node.tag() + "> is not role-mapped");
            }
            if (node.kids().isEmpty()) {
                warnings.add("Empty element (no content)");
            }

            boolean block = !Roles.CONTAINERS.contains(mapped) && !Roles.TABLE_AND_LIST_PARTS.contains(mapped)
                    && !Roles.readWithParent(node) && !"Artifact".equals(mapped);
            // One normBox for all the entries of this element.
            double[] nb = null;
            if (block) {
                nb = normBox(i);
                sink.block(new Block(node.id(), node.parentId(), parent == null ? null : parent.tag(), node.tag(),
                        mapped, page[i], ReportValues.cap(hasAlt && text[i].isBlank() ? alt : text[i],
                                ReportValues.PREVIEW_CHARS),
                        List.copyOf(warnings), nb, level > 0, level));
            }

            // Screen reader: artifacts are silent, inline elements inside a block are read with it.
            boolean silent = "Artifact".equals(mapped) || parent != null && silenced.contains(parent);
            if (silent) {
                silenced.add(node);
            } else if (!Roles.readWithParent(node)) {
                int depth = 0;
                for (StructNode p = parent; p != null; p = p.parent()) {
                    Integer d = readDepth.get(p);
                    if (d != null) {
                        depth = d + 1;
                        break;
                    }
                }
                readDepth.put(node, depth);
                // The figure list reports missing alternative text for the page issue map; the
                // preview names it too, without it being counted twice as a block warning.
                String warning = "Figure".equals(mapped) && !hasAlt ? "Figure has no alternative text"
                        : warnings.isEmpty() ? null : warnings.get(0);
                if (nb == null) {
                    nb = normBox(i);
                }
                sink.screenReaderItem(new ScreenReaderItem(node.id(), node.tag(), mapped, Roles.label(mapped), meta(node), depth,
                        page[i], ReportValues.cap(readText[i], ReportValues.TEXT_CHARS), alt, warning, nb));
            }

            if (nb == null && ("Table".equals(mapped) || "Figure".equals(mapped))) {
                nb = normBox(i);
            }
            if ("Table".equals(mapped)) {
                sink.table(table(node, i, nb));
            }
            if ("Figure".equals(mapped)) {
                sink.figure(new Figure(node.id(), page[i], nb, alt, hasAlt,
                        layoutBBox(node.dictionary()) != null));
            }
        }
        return formTagged;
    }

    private static String meta(StructNode node) {
        String mapped = node.mappedTag();
        switch (mapped) {
            case "Table" -> {
                // The same grid size the tables list reports: spans widen the grid.
                return TableGrid.rows(node).size() + "×" + TableGrid.place(node).colCount();
            }
            case "L" -> {
                int items = 0;
                for (StructNode c : node.children()) {
                    if ("LI".equals(c.mappedTag())) {
                        items++;
                    }
                }
                return items == 1 ? "1 item" : items + " items";
            }
            case "TH" -> {
                String scope = StructAttributes.name(node.dictionary(), TABLE, SCOPE);
                return scope.isEmpty() ? "no scope" : "scope " + scope;
            }
            default -> {
                return null;
            }
        }
    }

    private Table table(StructNode node, int i, double[] normBox) {
        List<List<StructNode>> rows = TableGrid.rows(node);
        List<int[][]> spans = new ArrayList<>();
        for (List<StructNode> r : rows) {
            spans.add(TableGrid.spans(r));
        }
        TableGrid.Placement placement = TableGrid.place(spans);
        int missingScope = 0;
        List<List<Cell>> rowsOut = new ArrayList<>();
        for (int r = 0; r < rows.size(); r++) {
            List<Cell> rowOut = new ArrayList<>();
            List<StructNode> cells = rows.get(r);
            for (int c = 0; c < cells.size(); c++) {
                StructNode cell = cells.get(c);
                COSDictionary d = cell.dictionary();
                String tag = cell.mappedTag();
                String scope = StructAttributes.name(d, TABLE, SCOPE);
                if (!scope.equals("Row") && !scope.equals("Column") && !scope.equals("Both")) {
                    scope = "";
                }
                if ("TH".equals(tag) && scope.isEmpty()) {
                    missingScope++;
                }
                rowOut.add(new Cell(cell.id(), tag, scope, Math.max(1, spans.get(r)[c][0]),
                        Math.max(1, spans.get(r)[c][1]), r, placement.columns()[r][c],
                        ReportValues.cap(text[index.get(cell)], ReportValues.PREVIEW_CHARS)));
            }
            rowsOut.add(rowOut);
        }
        return new Table(node.id(), page[i], normBox, rows.size(), placement.colCount(), placement.regular(),
                missingScope, rowsOut);
    }
}
