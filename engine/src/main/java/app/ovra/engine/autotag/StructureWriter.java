package app.ovra.engine.autotag;

import app.ovra.engine.content.OperatorTrace;
import app.ovra.engine.edits.ContentRewriter;
import app.ovra.engine.edits.PageContent;
import app.ovra.engine.structure.Pdf2Namespace;
import app.ovra.engine.structure.StructElements;
import java.io.IOException;
import java.util.ArrayList;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSFloat;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSString;
import org.apache.pdfbox.pdmodel.PDDocument;

/**
 * Writes a {@link Node} tree into a document: structure elements under a new structure tree root, and on each
 * page the owned operators wrapped in marked content with MCIDs. Only marked-content operators are inserted
 * (at token boundaries, never splitting a text object), so every page paints exactly as before.
 *
 * <p>Consecutive operators of one element inside one text object (or outside any) share one marked-content
 * sequence; a sequence ends at existing marked content, at untagged painting that belongs to no element, and at
 * the end of a text object. White-space-only text between two operators of the same element joins them.
 */
final class StructureWriter {
    private final PDDocument doc;
    private final Map<Node, COSDictionary> elements = new IdentityHashMap<>();
    private final Map<Node, Boolean> attached = new IdentityHashMap<>();
    /**
     * Per element, what each of its kids is in the order they were added: the reading-order rank of a
     * marked-content kid, the dictionary of a child element attached with its first content, or null for a kid
     * placed in reading order when created (the element's kids are then already in order).
     */
    private final Map<COSDictionary, List<Object>> kidKeys = new IdentityHashMap<>();
    private int created;
    /** Whether every element is placed in the PDF 2.0 namespace (as PDF/UA-2 requires). */
    private final boolean pdf2;
    /** That namespace's dictionary, once the root is known; null for PDF 1.7 structure types. */
    private COSDictionary namespace;

    /** @param pdf2 whether the elements are placed in the PDF 2.0 namespace (as PDF/UA-2 requires) */
    StructureWriter(PDDocument doc, boolean pdf2) {
        this.doc = doc;
        this.pdf2 = pdf2;
    }

    /** Number of structure elements written. */
    int created() {
        return created;
    }

    /** Creates the elements below {@code root} (a structure tree root's dictionary). */
    void createElements(COSDictionary root, Node document) {
        if (pdf2) {
            namespace = Pdf2Namespace.of(root);
        }
        create(root, document);
    }

    private void create(COSDictionary parentDict, Node n) {
        if (n.sameAs != null) {
            COSDictionary same = elements.get(n.sameAs);
            elements.put(n, same);
            attached.put(n, true);
            for (Node k : n.kids) {
                create(same, k);
            }
            return;
        }
        COSDictionary e = new COSDictionary();
        e.setItem(COSName.TYPE, COSName.getPDFName("StructElem"));
        e.setItem(COSName.S, COSName.getPDFName(n.type));
        e.setItem(COSName.P, parentDict);
        if (n.page != null) {
            e.setItem(COSName.PG, n.page.page.getCOSObject());
        }
        e.setItem(COSName.K, new COSArray());
        if (namespace != null) {
            e.setItem(Pdf2Namespace.NS, namespace);
        }
        if (n.alt != null) {
            e.setItem(COSName.ALT, new COSString(n.alt));
        }
        if (n.actualText != null) {
            e.setItem(COSName.getPDFName("ActualText"), new COSString(n.actualText));
        }
        COSArray attrs = new COSArray();
        if (n.scope != null) {
            COSDictionary a = new COSDictionary();
            a.setItem(COSName.O, COSName.getPDFName("Table"));
            a.setItem(COSName.getPDFName("Scope"), COSName.getPDFName(n.scope));
            attrs.add(a);
        }
        if (n.listNumbering != null) {
            COSDictionary a = new COSDictionary();
            a.setItem(COSName.O, COSName.getPDFName("List"));
            a.setItem(COSName.getPDFName("ListNumbering"), COSName.getPDFName(n.listNumbering));
            attrs.add(a);
        }
        if (n.bbox != null) {
            COSDictionary a = new COSDictionary();
            a.setItem(COSName.O, COSName.getPDFName("Layout"));
            COSArray bb = new COSArray();
            for (double v : new double[] {n.bbox.x0(), n.bbox.y0(), n.bbox.x1(), n.bbox.y1()}) {
                bb.add(new COSFloat((float) (Math.round(v * 100) / 100.0)));
            }
            a.setItem(COSName.BBOX, bb);
            attrs.add(a);
        }
        if (attrs.size() == 1) {
            e.setItem(COSName.A, attrs.getObject(0));
        } else if (attrs.size() > 1) {
            e.setItem(COSName.A, attrs);
        }
        elements.put(n, e);
        created++;
        if (!n.lazy) {
            StructElements.kids(parentDict).add(e);
            keys(parentDict).add(null);
            attached.put(n, true);
        }
        for (Node k : n.kids) {
            create(e, k);
        }
    }

    /**
     * What marking a page added: marked-content sequences with an MCID, and runs of untagged content wrapped as
     * artifacts (with the marked content left open at the end closed); -1 when the untagged content was not
     * wrapped.
     */
    record Marked(int sequences, int artifacts) {}

    /**
     * Marks the owned content of one page, from the content the page model was read from. With
     * {@code artifacts}, the untagged content left over is also wrapped in /Artifact marked content, exactly as
     * {@link app.ovra.engine.edits.UntaggedContent#wrapPage} would wrap it once the page is marked, and marked
     * content left open at the end is closed; the page's content is written once. Where the runs cannot be told
     * from the page model, only the owned content is marked and the artifacts are left to the caller.
     */
    Marked markPage(PageModel p, List<Node> owners, boolean artifacts) throws IOException {
        int n = p.instructionCount;
        ContentRewriter rw = ContentRewriter.forInserts(p.content);
        Node[] owner = new Node[n];
        // -1 for an operator that takes no place in reading order (white space glued to its neighbours).
        int[] rank = new int[n];
        java.util.Arrays.fill(rank, -1);
        for (Node node : owners) {
            for (int k = 0; k < node.ops.size(); k++) {
                int op = node.ops.get(k);
                if (op >= 0 && op < n) {
                    owner[op] = node;
                    rank[op] = node.ranks.get(k);
                }
            }
        }
        glueBlankText(p, owner);
        int mcid = 0;
        int start = -1;
        int end = -1;
        Node cur = null;
        int curRank = Integer.MAX_VALUE;
        int lastRank = -1;
        int sequences = 0;
        boolean[] marked = new boolean[n];
        int[] opens = new int[n];
        int[] closes = new int[n];
        for (int i = 0; i <= n; i++) {
            boolean close;
            Node o = i < n ? owner[i] : null;
            if (i == n || p.markedContent[i]) {
                close = true;
            } else if (o != null) {
                // A sequence holds content read in one stretch: the element's content read between (drawn
                // elsewhere in the stream, as a producer may draw a monospaced run after the text around it) must
                // go between its sequences when they are put in reading order.
                close = cur != null && (cur != o || p.textObject[i] != p.textObject[start]
                        || (rank[i] >= 0 && lastRank >= 0 && rank[i] != lastRank + 1));
            } else {
                close = p.paintsUntagged[i];
            }
            if (close && cur != null) {
                rw.insertAt(p.start[start], "/" + cur.type + " <</MCID " + mcid + ">> BDC");
                rw.insertAt(p.end[end], "EMC");
                opens[start]++;
                closes[end]++;
                java.util.Arrays.fill(marked, start, end + 1, true);
                addMcid(cur, p, mcid, curRank);
                mcid++;
                sequences++;
                cur = null;
                curRank = Integer.MAX_VALUE;
                lastRank = -1;
            }
            if (i < n && o != null) {
                if (cur == null) {
                    cur = o;
                    start = i;
                }
                end = i;
                if (rank[i] >= 0) {
                    curRank = Math.min(curRank, rank[i]);
                    lastRank = rank[i];
                }
            }
        }
        int runs = -1;
        List<OperatorTrace.Span> left = artifacts ? p.trace.runsAfterMarking(marked, opens, closes) : null;
        if (left != null) {
            // Each run's BMC goes after, its EMC ahead of, the marking at the same place: the order a second
            // pass over the marked content would put them in.
            for (OperatorTrace.Span s : left) {
                rw.insertAt(p.start[s.firstOperator()], "/Artifact BMC");
                rw.insertAheadAt(p.end[s.lastOperator()], "EMC");
            }
            runs = left.size();
            for (int i = 0; i < p.openAtEnd; i++) {
                rw.insertAt(p.content.length, "EMC");
            }
        }
        if (rw.changed()) {
            PageContent.write(doc, p.page, rw.apply());
        }
        return new Marked(sequences, runs);
    }

    /** White-space-only text between two operators of one element (in one text object) belongs to it. */
    private static void glueBlankText(PageModel p, Node[] owner) {
        java.util.Set<Integer> blank = new java.util.HashSet<>();
        for (PageModel.Paint paint : p.paints) {
            if (paint.kind() == app.ovra.engine.content.PaintKind.TEXT && paint.blank()) {
                blank.add(paint.op());
            }
        }
        Node prev = null;
        int prevObj = Integer.MIN_VALUE;
        List<Integer> pending = new ArrayList<>();
        for (int i = 0; i < owner.length; i++) {
            if (p.markedContent[i]) {
                prev = null;
                pending.clear();
            } else if (owner[i] != null) {
                if (owner[i] == prev && p.textObject[i] == prevObj) {
                    for (int k : pending) {
                        owner[k] = prev;
                    }
                }
                pending.clear();
                prev = owner[i];
                prevObj = p.textObject[i];
            } else if (p.paintsUntagged[i]) {
                if (blank.contains(i) && p.textObject[i] == prevObj) {
                    pending.add(i);
                } else {
                    prev = null;
                    pending.clear();
                }
            }
        }
    }

    /** Records content marked on page {@code p} with {@code mcid}, read at position {@code rank}, as owned by {@code n}. */
    void addMcid(Node n, PageModel p, int mcid, int rank) {
        COSDictionary e = elements.get(n);
        attach(n);
        COSArray k = StructElements.kids(e);
        keys(e).add((double) rank);
        if ((n.sameAs != null ? n.sameAs.page : n.page) == p) {
            k.add(COSInteger.get(mcid));
        } else {
            COSDictionary mcr = new COSDictionary();
            mcr.setItem(COSName.TYPE, COSName.MCR);
            mcr.setItem(COSName.PG, p.page.getCOSObject());
            mcr.setInt(COSName.MCID, mcid);
            k.add(mcr);
        }
    }

    /** Records content that something else marked on the page with {@code mcid} as owned by {@code n}. */
    void addExternal(Node n, PageModel p, int mcid) {
        addMcid(n, p, mcid, Integer.MAX_VALUE);
    }

    /** The element written for a node (for one that carries another on, that one's), or null. */
    COSDictionary element(Node n) {
        return elements.get(n);
    }

    /** Takes an element that ended up with no content out of the tree. */
    void dropIfEmpty(Node n) {
        COSDictionary e = elements.get(n);
        if (e == null || StructElements.kids(e).size() > 0 || !attached.containsKey(n) || n.parent == null) {
            return;
        }
        StructElements.kids(elements.get(n.parent)).removeObject(e);
        attached.remove(n);
        created--;
    }

    /** Appends a lazy node to its parent's kids, once, after making sure its ancestors are in the tree. */
    private void attach(Node n) {
        if (n.parent == null) {
            return;
        }
        attach(n.parent);
        if (attached.containsKey(n)) {
            return;
        }
        StructElements.kids(elements.get(n.parent)).add(elements.get(n));
        keys(elements.get(n.parent)).add(elements.get(n));
        attached.put(n, true);
    }

    private List<Object> keys(COSDictionary e) {
        return kidKeys.computeIfAbsent(e, k -> new ArrayList<>());
    }

    /**
     * Puts the kids of every element that got its content in content order into reading order (content order
     * differs where a producer drew a later column first and a paragraph runs from one column into the next).
     */
    private void sortByReadingOrder() {
        Map<COSDictionary, Double> memo = new IdentityHashMap<>();
        for (Map.Entry<COSDictionary, List<Object>> en : kidKeys.entrySet()) {
            List<Object> keys = en.getValue();
            COSArray k = StructElements.kids(en.getKey());
            if (keys.contains(null) || keys.size() != k.size() || keys.size() < 2) {
                continue;
            }
            List<Integer> idx = new ArrayList<>();
            for (int i = 0; i < keys.size(); i++) {
                idx.add(i);
            }
            idx.sort(java.util.Comparator.comparingDouble(i -> rankOf(keys.get(i), memo)));
            List<org.apache.pdfbox.cos.COSBase> items = new ArrayList<>();
            List<Object> sortedKeys = new ArrayList<>();
            for (int i : idx) {
                items.add(k.get(i));
                sortedKeys.add(keys.get(i));
            }
            k.clear();
            items.forEach(k::add);
            keys.clear();
            keys.addAll(sortedKeys);
        }
    }

    private double rankOf(Object key, Map<COSDictionary, Double> memo) {
        if (key instanceof Double d) {
            return d;
        }
        if (!(key instanceof COSDictionary child)) {
            return Double.MAX_VALUE;
        }
        Double known = memo.get(child);
        if (known != null) {
            return known;
        }
        memo.put(child, Double.MAX_VALUE);
        double min = Double.MAX_VALUE;
        for (Object k : kidKeys.getOrDefault(child, List.of())) {
            min = Math.min(min, rankOf(k, memo));
        }
        memo.put(child, min);
        return min;
    }

    /** After all pages: object references, and lazy nodes that got no content but carry annotations. */
    void finish(Node document) {
        sortByReadingOrder();
        // An annotation belongs to one element only (a link whose text runs on into the next column has two).
        java.util.Set<COSDictionary> referenced = java.util.Collections.newSetFromMap(new IdentityHashMap<>());
        document.walk(n -> {
            if (!n.annotations.isEmpty()) {
                attach(n);
                COSDictionary e = elements.get(n);
                for (COSDictionary annot : n.annotations) {
                    if (!referenced.add(annot)) {
                        continue;
                    }
                    COSDictionary objr = new COSDictionary();
                    objr.setItem(COSName.TYPE, COSName.OBJR);
                    objr.setItem(COSName.OBJ, annot);
                    if (n.page != null) {
                        objr.setItem(COSName.PG, n.page.page.getCOSObject());
                    }
                    StructElements.kids(e).add(objr);
                }
            }
        });
        // Lazy nodes that never got content are left out of the tree.
        document.walk(n -> {
            if (!attached.containsKey(n) && n.parent != null) {
                created--;
            }
        });
    }
}
