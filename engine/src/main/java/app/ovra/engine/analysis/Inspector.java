package app.ovra.engine.analysis;

import app.ovra.engine.content.Box;
import app.ovra.engine.content.ContentPass;
import app.ovra.engine.content.McidContent;
import app.ovra.engine.content.PageScan;
import app.ovra.engine.content.PaintKind;
import app.ovra.engine.content.UntaggedRun;
import app.ovra.engine.base.Json;
import app.ovra.engine.structure.NodeIds;
import app.ovra.engine.structure.StructNode;
import app.ovra.engine.structure.StructAttributes;
import app.ovra.engine.structure.StructTree;
import app.ovra.engine.structure.TableGrid;
import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.HashMap;
import java.util.HashSet;
import java.util.IdentityHashMap;
import java.util.Iterator;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSBoolean;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNumber;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.cos.COSObjectKey;
import org.apache.pdfbox.cos.COSString;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDDocumentCatalog;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.common.PDMetadata;
import org.apache.pdfbox.pdmodel.interactive.action.PDAction;
import org.apache.pdfbox.pdmodel.interactive.action.PDActionGoTo;
import org.apache.pdfbox.pdmodel.interactive.documentnavigation.destination.PDDestination;
import org.apache.pdfbox.pdmodel.interactive.documentnavigation.destination.PDNamedDestination;
import org.apache.pdfbox.pdmodel.interactive.documentnavigation.destination.PDPageDestination;
import org.apache.pdfbox.pdmodel.interactive.documentnavigation.outline.PDDocumentOutline;
import org.apache.pdfbox.pdmodel.interactive.documentnavigation.outline.PDOutlineItem;

/**
 * Computes the {@code inspection} record of a document: one content pass per page and one walk
 * of the structure tree. Per-page content is reduced to small summaries as soon as the page has
 * been processed, so memory stays bounded on long documents.
 */
public final class Inspector {
    /** Most untagged items listed; {@code untaggedTotalCount} stays exact beyond it. */
    public static final int MAX_UNTAGGED_ITEMS = 2000;
    static final int MAX_OUTLINE_ENTRIES = 10_000;
    static final int MAX_OUTLINE_DEPTH = 64;
    static final int MAX_FONT_NAMES = 500;
    static final int PREVIEW_CHARS = 160;
    static final int TEXT_CHARS = 300;

    private final PDDocument doc;
    private final Path path;
    private final Map<COSDictionary, Integer> pageNumbers = new IdentityHashMap<>();
    private final List<PageGeometry> geometry = new ArrayList<>();
    private final List<Map<Integer, McidContent>> mcids = new ArrayList<>();
    private final List<Widget> widgets = new ArrayList<>();
    private final Set<String> widgetIds = new HashSet<>();

    private record Widget(int page, int annotIndex, String fieldId, COSDictionary dict, COSObjectKey key, Box rect) {}

    private Inspector(PDDocument doc, Path path) {
        this.doc = doc;
        this.path = path;
    }

    /** The inspection record of an opened document read from {@code path}. */
    public static ObjectNode inspect(PDDocument doc, Path path) {
        return new Inspector(doc, path).run();
    }

    /** The document's scanned pages (1-based), by the one scanned-page test of {@link PageScan#isScanned}. */
    public static List<Integer> scannedPages(PDDocument doc) {
        List<Integer> out = new ArrayList<>();
        int n = 0;
        for (PDPage page : doc.getPages()) {
            n++;
            if (ContentPass.scan(page, n).isScanned()) {
                out.add(n);
            }
        }
        return out;
    }

    /** Whether a document with these scanned pages looks like a scan as a whole. */
    public static boolean isLikelyScanned(int pageCount, int scannedPageCount) {
        return pageCount > 0 && scannedPageCount > 0 && scannedPageCount * 2 >= pageCount;
    }

    private ObjectNode run() {
        ObjectNode out = Json.object();
        PDDocumentCatalog catalog = doc.getDocumentCatalog();
        int pageCount = doc.getNumberOfPages();
        out.put("pageCount", pageCount);
        out.put("pdfVersion", String.format(Locale.ROOT, "%.1f", doc.getVersion()));
        long size = 0;
        try {
            size = Files.size(path);
        } catch (IOException e) {
            size = 0;
        }
        out.put("fileSizeBytes", size);
        String xmp = readXmp(catalog);
        String title = doc.getDocumentInformation().getTitle();
        if (title == null || title.isBlank()) {
            title = xmpTitle(xmp);
        }
        if (title != null) {
            out.put("title", title);
        }
        String lang = catalog.getCOSObject().getDictionaryObject(COSName.LANG) instanceof COSString s ? s.getString() : null;
        if (lang != null) {
            out.put("language", lang);
        }
        COSDictionary viewerPrefs = catalog.getCOSObject().getCOSDictionary(COSName.VIEWER_PREFERENCES);
        out.put("displayDocTitle", viewerPrefs != null
                && viewerPrefs.getDictionaryObject(COSName.getPDFName("DisplayDocTitle")) instanceof COSBoolean b
                && b.getValue());
        COSDictionary markInfo = catalog.getCOSObject().getCOSDictionary(COSName.MARK_INFO);
        out.put("marked", markInfo != null && markInfo.getDictionaryObject(COSName.getPDFName("Marked")) instanceof COSBoolean m
                && m.getValue());
        String part = xmpPdfUaPart(xmp);
        if (part != null) {
            out.put("pdfUaPart", part);
        }

        // Pages: one content pass each.
        ArrayNode pageSizes = Json.array();
        ArrayNode untagged = Json.array();
        long untaggedTotal = 0;
        List<Integer> scanned = new ArrayList<>();
        Set<String> fonts = new LinkedHashSet<>();
        int n = 0;
        Iterator<PDPage> pages = doc.getPages().iterator();
        while (n < pageCount) {
            PDPage page;
            try {
                if (!pages.hasNext()) {
                    break;
                }
                page = pages.next();
            } catch (RuntimeException e) {
                // A page tree that ends early or is damaged: report the pages that could be read.
                break;
            }
            n++;
            pageNumbers.putIfAbsent(page.getCOSObject(), n);
            PageGeometry g = PageGeometry.of(page);
            geometry.add(g);
            ObjectNode ps = pageSizes.addObject();
            ps.put("page", n);
            ps.put("widthPt", round2(g.widthPt()));
            ps.put("heightPt", round2(g.heightPt()));
            PageScan scan = ContentPass.scan(page, n);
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
                collectWidgets(page, n);
            } catch (RuntimeException e) {
                // A damaged /Annots array hides that page's widgets, nothing else.
            }
        }
        if (n < pageCount) {
            pageCount = n;
            out.put("pageCount", pageCount);
        }
        out.set("pageSizes", pageSizes);
        ArrayNode sp = out.putArray("scannedPages");
        scanned.forEach(sp::add);
        out.put("isLikelyScanned", isLikelyScanned(pageCount, scanned.size()));
        out.set("untaggedItems", untagged);
        out.put("untaggedTotalCount", untaggedTotal);
        ArrayNode fontArr = out.putArray("missingToUnicodeFonts");
        fonts.forEach(fontArr::add);

        // Structure.
        StructTree tree = StructTree.read(doc);
        out.put("hasStructTree", tree.hasRoot());
        Set<COSBase> formTagged = Collections.newSetFromMap(new IdentityHashMap<>());
        new StructureReport(tree).write(out, formTagged);

        out.set("formFields", formFields(formTagged));
        out.set("outline", outline(catalog));
        return out;
    }

    // ---- document facts --------------------------------------------------------------------

    private static String readXmp(PDDocumentCatalog catalog) {
        try {
            PDMetadata md = catalog.getMetadata();
            if (md == null) {
                return null;
            }
            try (InputStream in = md.exportXMPMetadata()) {
                byte[] b = in.readNBytes(4 * 1024 * 1024);
                return new String(b, StandardCharsets.UTF_8);
            }
        } catch (IOException | RuntimeException e) {
            return null;
        }
    }

    private static final Pattern UA_PART_ATTR = Pattern.compile("pdfuaid:part\\s*=\\s*[\"']\\s*([^\"'<]*?)\\s*[\"']");
    private static final Pattern UA_PART_ELEM = Pattern.compile("<pdfuaid:part>\\s*([^<]*?)\\s*</pdfuaid:part>");
    private static final Pattern DC_TITLE = Pattern.compile("<dc:title[^>]*>.*?<rdf:li[^>]*>(.*?)</rdf:li>", Pattern.DOTALL);

    static String xmpPdfUaPart(String xmp) {
        if (xmp == null) {
            return null;
        }
        Matcher m = UA_PART_ATTR.matcher(xmp);
        if (m.find()) {
            return m.group(1);
        }
        m = UA_PART_ELEM.matcher(xmp);
        return m.find() ? m.group(1) : null;
    }

    static String xmpTitle(String xmp) {
        if (xmp == null) {
            return null;
        }
        Matcher m = DC_TITLE.matcher(xmp);
        if (!m.find()) {
            return null;
        }
        String t = m.group(1).replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"")
                .replace("&apos;", "'").replace("&amp;", "&").strip();
        return t.isEmpty() ? null : t;
    }

    private static double round2(double v) {
        return Double.isFinite(v) ? Math.round(v * 100) / 100.0 : 0;
    }

    // ---- untagged content ------------------------------------------------------------------

    private static ObjectNode untaggedItem(int page, PageGeometry g, UntaggedRun r) {
        ObjectNode o = Json.object();
        o.put("untaggedId", NodeIds.untaggedId(page, r.run()));
        o.put("page", page);
        ArrayNode box = g.normBoxJson(r.box());
        if (box != null) {
            o.set("normBox", box);
        }
        String kind = r.kind() == PaintKind.TEXT ? "text" : r.kind() == PaintKind.IMAGE ? "image" : "path";
        o.put("kind", kind);
        String preview = switch (kind) {
            case "text" -> cap(r.text(), PREVIEW_CHARS);
            case "image" -> r.imageWidth() > 0 ? "Image " + r.imageWidth() + "×" + r.imageHeight() + " px" : "Image";
            default -> "Vector path";
        };
        o.put("preview", preview);
        return o;
    }

    static String cap(String s, int n) {
        if (s == null) {
            return "";
        }
        s = s.replaceAll("\\s+", " ").strip();
        if (s.length() <= n) {
            return s;
        }
        int end = n;
        if (Character.isHighSurrogate(s.charAt(end - 1))) {
            end--;
        }
        return s.substring(0, end) + "…";
    }

    // ---- form widgets ----------------------------------------------------------------------

    private void collectWidgets(PDPage page, int n) {
        COSArray annots = page.getCOSObject().getCOSArray(COSName.ANNOTS);
        if (annots == null) {
            return;
        }
        for (int i = 0; i < annots.size(); i++) {
            if (!(annots.getObject(i) instanceof COSDictionary d) || !NodeIds.isWidget(d)) {
                continue;
            }
            COSBase raw = annots.get(i);
            COSObjectKey key = raw instanceof COSObject o ? o.getKey() : d.getKey();
            String id = NodeIds.widgetId(annots, i, n);
            // A widget listed twice (in one /Annots or on two pages) is one widget; ids resolve
            // to its first listing.
            if (widgetIds.add(id)) {
                widgets.add(new Widget(n, i, id, d, key, rect(d)));
            }
        }
    }

    private static Box rect(COSDictionary annot) {
        return box(annot.getDictionaryObject(COSName.RECT));
    }

    /** A rectangle array [x0 y0 x1 y1] as a box; null unless it holds four numbers. */
    static Box box(COSBase value) {
        if (!(value instanceof COSArray a) || a.size() < 4) {
            return null;
        }
        double[] v = new double[4];
        for (int i = 0; i < 4; i++) {
            if (!(a.getObject(i) instanceof COSNumber num)) {
                return null;
            }
            v[i] = num.floatValue();
        }
        return Box.of(v[0], v[1], v[2], v[3]);
    }

    private ArrayNode formFields(Set<COSBase> formTagged) {
        ArrayNode out = Json.array();
        Map<String, Integer> groupSizes = new HashMap<>();
        List<String> groups = new ArrayList<>();
        for (Widget w : widgets) {
            COSDictionary field = terminalField(w.dict);
            String group = null;
            if (field == w.dict) {
                group = NodeIds.fieldGroupKey(w.key);
            } else {
                COSBase rawParent = w.dict.getItem(COSName.PARENT);
                COSObjectKey pk = rawParent instanceof COSObject o ? o.getKey() : field.getKey();
                group = NodeIds.fieldGroupKey(pk);
            }
            if (group == null) {
                group = w.fieldId;
            }
            groups.add(group);
            groupSizes.merge(group, 1, Integer::sum);
        }
        for (int i = 0; i < widgets.size(); i++) {
            Widget w = widgets.get(i);
            COSDictionary field = terminalField(w.dict);
            ObjectNode o = out.addObject();
            o.put("fieldId", w.fieldId);
            o.put("fieldGroupKey", groups.get(i));
            String name = fullName(field);
            if (name != null) {
                o.put("fieldName", name);
            }
            o.put("fieldType", fieldType(field));
            o.put("page", w.page);
            o.put("annotIndex", w.annotIndex);
            String tu = field.getDictionaryObject(COSName.TU) instanceof COSString s ? s.getString() : null;
            if (tu != null) {
                o.put("tooltip", tu);
            }
            o.put("hasTooltip", tu != null && !tu.isBlank());
            o.put("isTaggedInForm", formTagged.contains(w.dict));
            o.put("sharedWidgetCount", groupSizes.get(groups.get(i)));
            ArrayNode box = geometry.get(w.page - 1).normBoxJson(w.rect);
            if (box != null) {
                o.set("normBox", box);
            }
        }
        return out;
    }

    /** The field a widget belongs to: the widget itself when it carries /T, else its /Parent. */
    private static COSDictionary terminalField(COSDictionary widget) {
        if (widget.containsKey(COSName.T)) {
            return widget;
        }
        return widget.getDictionaryObject(COSName.PARENT) instanceof COSDictionary p ? p : widget;
    }

    private static String fullName(COSDictionary field) {
        List<String> parts = new ArrayList<>();
        Set<COSDictionary> seen = Collections.newSetFromMap(new IdentityHashMap<>());
        COSDictionary cur = field;
        while (cur != null && seen.add(cur) && parts.size() < 64) {
            if (cur.getDictionaryObject(COSName.T) instanceof COSString t) {
                parts.add(0, t.getString());
            }
            cur = cur.getDictionaryObject(COSName.PARENT) instanceof COSDictionary p ? p : null;
        }
        return parts.isEmpty() ? null : String.join(".", parts);
    }

    private static COSBase inherited(COSDictionary field, COSName key) {
        Set<COSDictionary> seen = Collections.newSetFromMap(new IdentityHashMap<>());
        COSDictionary cur = field;
        while (cur != null && seen.add(cur) && seen.size() < 64) {
            COSBase v = cur.getDictionaryObject(key);
            if (v != null) {
                return v;
            }
            cur = cur.getDictionaryObject(COSName.PARENT) instanceof COSDictionary p ? p : null;
        }
        return null;
    }

    private static String fieldType(COSDictionary field) {
        String ft = inherited(field, COSName.FT) instanceof COSName n ? n.getName() : "";
        int flags = inherited(field, COSName.FF) instanceof COSNumber num ? num.intValue() : 0;
        return switch (ft) {
            case "Tx" -> "Text";
            case "Btn" -> (flags & (1 << 16)) != 0 ? "PushButton" : (flags & (1 << 15)) != 0 ? "RadioButton" : "CheckBox";
            case "Ch" -> (flags & (1 << 17)) != 0 ? "ComboBox" : "ListBox";
            case "Sig" -> "Signature";
            default -> "Unknown";
        };
    }

    // ---- outline ---------------------------------------------------------------------------

    private ArrayNode outline(PDDocumentCatalog catalog) {
        ArrayNode out = Json.array();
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
        walkOutline(catalog, root.getCOSObject().getCOSDictionary(COSName.FIRST), 0, seen, out);
        return out;
    }

    private void walkOutline(PDDocumentCatalog catalog, COSDictionary first, int depth, Set<COSDictionary> seen, ArrayNode out) {
        // Iterative over siblings, recursive over depth (bounded by MAX_OUTLINE_DEPTH).
        COSDictionary cur = first;
        while (cur != null && out.size() < MAX_OUTLINE_ENTRIES && seen.add(cur)) {
            PDOutlineItem item = new PDOutlineItem(cur);
            ObjectNode o = out.addObject();
            String title = item.getTitle();
            o.put("title", title == null ? "" : title);
            o.put("page", outlinePage(catalog, item));
            o.put("depth", depth);
            if (depth + 1 < MAX_OUTLINE_DEPTH) {
                walkOutline(catalog, cur.getCOSDictionary(COSName.FIRST), depth + 1, seen, out);
            }
            cur = cur.getCOSDictionary(COSName.NEXT);
        }
    }

    private int outlinePage(PDDocumentCatalog catalog, PDOutlineItem item) {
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
                    Integer num = pageNumbers.get(p.getCOSObject());
                    return num == null ? 0 : num;
                }
                int idx = pd.getPageNumber();
                return idx >= 0 && idx < geometry.size() ? idx + 1 : 0;
            }
        } catch (IOException | RuntimeException e) {
            return 0;
        }
        return 0;
    }

    // ---- structure -------------------------------------------------------------------------

    /** Everything derived from the structure tree. */
    private final class StructureReport {
        private final StructTree tree;
        private final List<StructNode> nodes;
        private final Map<StructNode, Integer> index = new IdentityHashMap<>();
        private final int[] page;
        private final Box[] box;
        private final String[] text;
        private final String[] readText;

        StructureReport(StructTree tree) {
            this.tree = tree;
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

        private void summarise(int i) {
            StructNode node = nodes.get(i);
            int pg = 0;
            Box b = null;
            StringBuilder all = new StringBuilder();
            StringBuilder read = new StringBuilder();
            for (Object kid : node.kids()) {
                int kp = 0;
                Box kb = null;
                String kt = "";
                String kr = "";
                if (kid instanceof StructNode.McRef mc) {
                    kp = pageOf(mc.page());
                    if (kp > 0 && !mc.inStream()) {
                        McidContent c = mcids.get(kp - 1).get(mc.mcid());
                        if (c != null) {
                            kb = c.box();
                            kt = c.text();
                        }
                    }
                    kr = kt;
                } else if (kid instanceof StructNode.ObjRef ref) {
                    if (ref.object() instanceof COSDictionary annot) {
                        kp = pageOf(ref.page());
                        if (kp == 0) {
                            kp = pageOf(annot.getCOSDictionary(COSName.P));
                        }
                        kb = rect(annot);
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
                    b = Box.union(b, kb);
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
                pg = pageOf(node.page());
            }
            if (b == null && pg > 0) {
                b = layoutBBox(node.dictionary());
            }
            page[i] = pg;
            box[i] = b;
            text[i] = all.toString();
            readText[i] = read.toString();
        }

        private void appendText(StringBuilder to, String s) {
            if (s == null || s.isEmpty() || to.length() >= TEXT_CHARS) {
                return;
            }
            if (to.length() > 0 && !Character.isWhitespace(to.charAt(to.length() - 1)) && !Character.isWhitespace(s.charAt(0))) {
                to.append(' ');
            }
            to.append(s, 0, Math.min(s.length(), TEXT_CHARS - to.length()));
        }

        private int pageOf(COSDictionary pageDict) {
            if (pageDict == null) {
                return 0;
            }
            Integer n = pageNumbers.get(pageDict);
            return n == null ? 0 : n;
        }

        private Box layoutBBox(COSDictionary elem) {
            return box(StructAttributes.get(elem, "Layout", "BBox"));
        }

        private ArrayNode normBox(int i) {
            int pg = page[i];
            if (pg < 1 || pg > geometry.size()) {
                return null;
            }
            return geometry.get(pg - 1).normBoxJson(box[i]);
        }

        private String alt(StructNode node) {
            return node.dictionary().getDictionaryObject(COSName.ALT) instanceof COSString s ? s.getString() : null;
        }

        void write(ObjectNode out, Set<COSBase> formTagged) {
            ArrayNode readingOrder = out.putArray("readingOrder");
            ArrayNode screen = out.putArray("screenReaderItems");
            ArrayNode tables = out.putArray("tables");
            ArrayNode figures = out.putArray("figures");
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
                if (block) {
                    ObjectNode o = readingOrder.addObject();
                    o.put("nodeId", node.id());
                    o.put("parentId", node.parentId());
                    if (parent != null) {
                        o.put("parentTag", parent.tag());
                    }
                    o.put("tag", node.tag());
                    o.put("mappedTag", mapped);
                    o.put("page", page[i]);
                    o.put("textPreview", cap(hasAlt && text[i].isBlank() ? alt : text[i], PREVIEW_CHARS));
                    ArrayNode w = o.putArray("warnings");
                    warnings.forEach(w::add);
                    ArrayNode nb = normBox(i);
                    if (nb != null) {
                        o.set("normBox", nb);
                    }
                    o.put("isHeading", level > 0);
                    o.put("headingLevel", level);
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
                    ObjectNode s = screen.addObject();
                    s.put("nodeId", node.id());
                    s.put("tag", node.tag());
                    s.put("mappedTag", mapped);
                    s.put("roleLabel", Roles.label(mapped));
                    String meta = meta(node, i);
                    if (meta != null) {
                        s.put("meta", meta);
                    }
                    s.put("depth", depth);
                    s.put("page", page[i]);
                    s.put("text", cap(readText[i], TEXT_CHARS));
                    if (alt != null) {
                        s.put("altText", alt);
                    }
                    // The figure list reports missing alternative text for the page issue map; the
                    // preview names it too, without it being counted twice as a block warning.
                    if ("Figure".equals(mapped) && !hasAlt) {
                        s.put("warning", "Figure has no alternative text");
                    } else if (!warnings.isEmpty()) {
                        s.put("warning", warnings.get(0));
                    }
                    ArrayNode nb = normBox(i);
                    if (nb != null) {
                        s.set("normBox", nb);
                    }
                }

                if ("Table".equals(mapped)) {
                    tables.add(table(node, i));
                }
                if ("Figure".equals(mapped)) {
                    ObjectNode f = figures.addObject();
                    f.put("figureId", node.id());
                    f.put("page", page[i]);
                    ArrayNode nb = normBox(i);
                    if (nb != null) {
                        f.set("normBox", nb);
                    }
                    if (alt != null) {
                        f.put("altText", alt);
                    }
                    f.put("hasAlt", hasAlt);
                    f.put("hasBBox", layoutBBox(node.dictionary()) != null);
                }
            }
        }

        private String meta(StructNode node, int i) {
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
                    String scope = StructAttributes.name(node.dictionary(), "Table", "Scope");
                    return scope.isEmpty() ? "no scope" : "scope " + scope;
                }
                default -> {
                    return null;
                }
            }
        }

        private ObjectNode table(StructNode node, int i) {
            List<List<StructNode>> rows = TableGrid.rows(node);
            List<int[][]> spans = new ArrayList<>();
            for (List<StructNode> r : rows) {
                spans.add(TableGrid.spans(r));
            }
            TableGrid.Placement placement = TableGrid.place(spans);
            ObjectNode t = Json.object();
            t.put("tableId", node.id());
            t.put("page", page[i]);
            ArrayNode nb = normBox(i);
            if (nb != null) {
                t.set("normBox", nb);
            }
            t.put("rowCount", rows.size());
            t.put("colCount", placement.colCount());
            t.put("isRegular", placement.regular());
            int missingScope = 0;
            ArrayNode rowsOut = Json.array();
            for (int r = 0; r < rows.size(); r++) {
                ArrayNode rowOut = rowsOut.addArray();
                List<StructNode> cells = rows.get(r);
                for (int c = 0; c < cells.size(); c++) {
                    StructNode cell = cells.get(c);
                    COSDictionary d = cell.dictionary();
                    String tag = cell.mappedTag();
                    String scope = StructAttributes.name(d, "Table", "Scope");
                    if (!scope.equals("Row") && !scope.equals("Column") && !scope.equals("Both")) {
                        scope = "";
                    }
                    if ("TH".equals(tag) && scope.isEmpty()) {
                        missingScope++;
                    }
                    ObjectNode co = rowOut.addObject();
                    co.put("cellId", cell.id());
                    co.put("tag", tag);
                    co.put("scope", scope);
                    co.put("rowSpan", Math.max(1, spans.get(r)[c][0]));
                    co.put("colSpan", Math.max(1, spans.get(r)[c][1]));
                    co.put("rowIndex", r);
                    co.put("colIndex", placement.columns()[r][c]);
                    co.put("text", cap(text[index.get(cell)], PREVIEW_CHARS));
                }
            }
            t.put("missingHeaderScopeCount", missingScope);
            t.set("rows", rowsOut);
            return t;
        }
    }
}
