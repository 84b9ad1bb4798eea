package app.ovra.engine.edits;

import app.ovra.engine.base.EngineException;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Deque;
import java.util.HashMap;
import java.util.HashSet;
import java.util.IdentityHashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.apache.pdfbox.contentstream.operator.Operator;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdfwriter.ContentStreamWriter;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDResources;

/**
 * Turns tagged marked content into /Artifact: each "/Tag &lt;&lt;/MCID n …&gt;&gt; BDC" whose MCID is
 * given becomes "/Artifact BMC"; its EMC and everything between stay byte for byte.
 *
 * <p>Artifacts and tagged content must not nest in one another. When a converted sequence lies
 * inside the tagged sequence of another element (a page-wide wrapper, as some producers write),
 * that sequence is closed before the artifact and opened again after it under a new MCID, which
 * its element then also owns; likewise a converted sequence is split around tagged content of
 * other elements nested in it. Only marked-content operators are added, so the page renders as
 * before. A sequence that cannot be split faithfully (unbalanced operators, replacement text
 * that would be repeated) makes the conversion refuse with a message naming the element.
 */
public final class ArtifactConverter {
    private ArtifactConverter() {}

    /**
     * What a refusal names, by the container and MCID of the converted content it is about: the
     * element being marked ("Structure element \"n12-0\""), say.
     */
    interface Naming {
        String subject(COSDictionary container, int mcid);
    }

    /** Rewrites the content that holds the given MCIDs; returns how many sequences were converted. */
    static int convert(PDDocument doc, TreeEditor tree, List<TreeEditor.ContentRef> refs, Naming naming)
            throws IOException, EngineException {
        Map<COSDictionary, Set<Integer>> byContainer = new LinkedHashMap<>();
        Map<COSDictionary, COSDictionary> pageOfStream = new IdentityHashMap<>();
        for (TreeEditor.ContentRef r : refs) {
            COSDictionary c = r.stream() != null ? r.stream() : r.page();
            if (c == null) {
                continue;
            }
            byContainer.computeIfAbsent(c, k -> new HashSet<>()).add(r.mcid());
            if (r.stream() != null && r.page() != null) {
                pageOfStream.put(r.stream(), r.page());
            }
        }
        int converted = 0;
        for (Map.Entry<COSDictionary, Set<Integer>> en : byContainer.entrySet()) {
            COSDictionary c = en.getKey();
            boolean form = c instanceof COSStream;
            PDResources res;
            byte[] content;
            if (form) {
                COSDictionary r = c.getCOSDictionary(COSName.RESOURCES);
                res = r == null ? null : new PDResources(r);
                content = PageContent.read((COSStream) c);
            } else {
                PDPage page = new PDPage(c);
                res = page.getResources();
                content = PageContent.read(page);
            }
            COSDictionary page = form ? pageOfStream.get(c) : c;
            int pageNumber = page == null ? 0 : doc.getPages().indexOf(new PDPage(page)) + 1;
            String where = (form ? "in a form XObject on page " : "on page ") + pageNumber;
            Plan plan = new Plan(new ContentRewriter(content), res, en.getValue(), tree.maxMcid(c, form) + 1,
                    mcid -> naming.subject(c, mcid), where);
            int n = plan.convert();
            if (n == 0) {
                continue;
            }
            Map<Integer, List<Integer>> added = plan.split();
            if (form) {
                PageContent.write((COSStream) c, plan.rw.apply());
            } else {
                PageContent.write(doc, new PDPage(c), plan.rw.apply());
            }
            for (Map.Entry<Integer, List<Integer>> a : added.entrySet()) {
                tree.addContentAfter(c, form, a.getKey(), a.getValue());
            }
            converted += n;
        }
        return converted;
    }

    /** Operators that put something on the page; a piece of marked content without any is empty. */
    private static final Set<String> MARKING = Set.of("Tj", "TJ", "'", "\"", "Do", "sh", "BI", "S", "s", "f", "F",
            "f*", "B", "B*", "b", "b*");

    private enum Kind { TAGGED, CONVERTED, OTHER }

    /** One marked-content sequence: its BMC/BDC and EMC instruction indices (close -1 when never closed). */
    private static final class Seq {
        final int open;
        int close = -1;
        /** The enclosing sequence, once earlier splits are taken into account. */
        Seq outer;
        final Kind kind;
        final int mcid;

        Seq(int open, Seq outer, Kind kind, int mcid) {
            this.open = open;
            this.outer = outer;
            this.kind = kind;
            this.mcid = mcid;
        }
    }

    /** An operator line added between two instructions: a sequence opened again, or closed early. */
    private static final class Event {
        final boolean open;
        final Seq seq;
        boolean dropped;
        int newMcid = -1;

        Event(boolean open, Seq seq) {
            this.open = open;
            this.seq = seq;
        }
    }

    private interface Owner {
        String subject(int mcid);
    }

    /** The conversion of one content stream. */
    private static final class Plan {
        final ContentRewriter rw;
        final PDResources res;
        final Set<Integer> mcids;
        final Owner owner;
        final String where;
        final List<ContentRewriter.Instruction> ins;
        final List<Seq> seqs = new ArrayList<>();
        final Map<Integer, Seq> byOpen = new HashMap<>();
        boolean balanced = true;
        int nextMcid;

        Plan(ContentRewriter rw, PDResources res, Set<Integer> mcids, int nextMcid, Owner owner, String where)
                throws IOException {
            this.rw = rw;
            this.res = res;
            this.mcids = mcids;
            this.nextMcid = nextMcid;
            this.owner = owner;
            this.where = where;
            this.ins = rw.instructions();
            Deque<Seq> stack = new ArrayDeque<>();
            for (int i = 0; i < ins.size(); i++) {
                String op = ins.get(i).operator();
                if (op.equals("BMC") || op.equals("BDC")) {
                    int mcid = op.equals("BDC") ? mcidOf(rw, res, ins.get(i)) : -1;
                    Kind kind = mcid < 0 ? Kind.OTHER : mcids.contains(mcid) ? Kind.CONVERTED
                            : isArtifactTag(i) ? Kind.OTHER : Kind.TAGGED;
                    Seq s = new Seq(i, stack.peek(), kind, mcid);
                    seqs.add(s);
                    byOpen.put(i, s);
                    stack.push(s);
                } else if (op.equals("EMC")) {
                    if (stack.isEmpty()) {
                        balanced = false;
                    } else {
                        stack.pop().close = i;
                    }
                }
            }
            if (!stack.isEmpty()) {
                balanced = false;
            }
            // Keep enough room above every MCID the stream already uses.
            for (Seq s : seqs) {
                this.nextMcid = Math.max(this.nextMcid, s.mcid + 1);
            }
        }

        private boolean isArtifactTag(int i) {
            return ArtifactConverter.isArtifactTag(rw, ins.get(i));
        }

        /** Replaces the BDC of every converted sequence; returns how many. */
        int convert() {
            int n = 0;
            for (Seq s : seqs) {
                if (s.kind == Kind.CONVERTED) {
                    ContentRewriter.Instruction in = ins.get(s.open);
                    rw.replaceTokens(in.firstToken(), in.operatorToken(), "/Artifact BMC");
                    n++;
                }
            }
            return n;
        }

        private static boolean conflict(Seq inner, Seq outer) {
            return inner.kind == Kind.CONVERTED && outer.kind == Kind.TAGGED
                    || inner.kind == Kind.TAGGED && outer.kind == Kind.CONVERTED;
        }

        /**
         * Splits every sequence that would hold an artifact inside tagged content (or tagged
         * content inside an artifact) around the nested sequence. Returns, for each tagged MCID
         * that was split, the MCIDs of its later pieces in content order.
         */
        Map<Integer, List<Integer>> split() throws IOException, EngineException {
            Map<Integer, List<Event>> slots = new HashMap<>();
            boolean any = false;
            for (Seq s : seqs) {
                if (s.kind == Kind.OTHER) {
                    continue;
                }
                Seq around = null;
                for (Seq c = s.outer; c != null; c = c.outer) {
                    if (conflict(s, c)) {
                        around = c;
                    }
                }
                if (around == null) {
                    continue;
                }
                String subject = owner.subject(s.kind == Kind.CONVERTED ? s.mcid : around.mcid);
                if (!balanced || s.close < 0) {
                    throw new EngineException(subject + " cannot be marked as /Artifact: its content "
                            + where + " lies inside marked content that is not properly closed, so it cannot be separated "
                            + "from it. Nothing was changed.");
                }
                List<Seq> chain = new ArrayList<>();
                for (Seq c = s.outer; ; c = c.outer) {
                    chain.add(c);
                    if (c == around) {
                        break;
                    }
                }
                for (Seq c : chain) {
                    if (c.kind == Kind.TAGGED && hasReplacementText(c)) {
                        throw new EngineException(subject + " cannot be marked as /Artifact: its "
                                + "content " + where + " lies inside marked content of another element that carries "
                                + "replacement text (/ActualText, /Alt or /E), which splitting it would repeat. "
                                + "Nothing was changed.");
                    }
                }
                List<Event> before = slots.computeIfAbsent(s.open, k -> new ArrayList<>());
                chain.forEach(c -> before.add(new Event(false, c)));
                List<Event> after = slots.computeIfAbsent(s.close + 1, k -> new ArrayList<>());
                for (int i = chain.size() - 1; i >= 0; i--) {
                    after.add(new Event(true, chain.get(i)));
                }
                s.outer = around.outer;
                any = true;
            }
            Map<Integer, List<Integer>> added = new LinkedHashMap<>();
            if (!any) {
                return added;
            }
            Set<Integer> droppedEmc = dropEmptyPieces(slots);
            for (int i = 0; i <= ins.size(); i++) {
                int offset = i < ins.size() ? ins.get(i).start() : ins.get(ins.size() - 1).end();
                for (Event e : slots.getOrDefault(i, List.of())) {
                    if (e.dropped) {
                        continue;
                    }
                    if (!e.open) {
                        rw.insertAt(offset, "EMC");
                    } else if (e.seq.kind == Kind.TAGGED) {
                        e.newMcid = nextMcid++;
                        added.computeIfAbsent(e.seq.mcid, k -> new ArrayList<>()).add(e.newMcid);
                        rw.insertAt(offset, reopenTagged(e.seq, e.newMcid));
                    } else if (e.seq.kind == Kind.CONVERTED) {
                        rw.insertAt(offset, "/Artifact BMC");
                    } else {
                        rw.insertAt(offset, original(ins.get(e.seq.open)));
                    }
                }
            }
            for (int i : droppedEmc) {
                ContentRewriter.Instruction in = ins.get(i);
                rw.replaceTokens(in.firstToken(), in.operatorToken(), "");
            }
            return added;
        }

        /**
         * Marks the pieces opened again that would hold nothing that marks the page (the rest of a
         * wrapper after its last nested artifact, say): their opening and their closing are left
         * out. Returns the original EMCs that close such a piece.
         */
        private Set<Integer> dropEmptyPieces(Map<Integer, List<Event>> slots) {
            final class Piece {
                final Event reopened;
                boolean marks;

                Piece(Event reopened) {
                    this.reopened = reopened;
                }
            }
            Set<Integer> droppedEmc = new HashSet<>();
            Deque<Piece> stack = new ArrayDeque<>();
            java.util.function.BiConsumer<Event, Integer> close = (ev, emc) -> {
                Piece p = stack.pop();
                if (p.reopened != null && !p.marks) {
                    p.reopened.dropped = true;
                    if (ev != null) {
                        ev.dropped = true;
                    } else {
                        droppedEmc.add(emc);
                    }
                } else if (!stack.isEmpty()) {
                    stack.peek().marks = true;
                }
            };
            for (int i = 0; i <= ins.size(); i++) {
                for (Event e : slots.getOrDefault(i, List.of())) {
                    if (e.open) {
                        stack.push(new Piece(e));
                    } else {
                        close.accept(e, -1);
                    }
                }
                if (i == ins.size()) {
                    break;
                }
                String op = ins.get(i).operator();
                if (byOpen.containsKey(i)) {
                    stack.push(new Piece(null));
                } else if (op.equals("EMC")) {
                    close.accept(null, i);
                } else if (MARKING.contains(op) && !stack.isEmpty()) {
                    stack.peek().marks = true;
                }
            }
            return droppedEmc;
        }

        /** The original bytes of an instruction, operands included. */
        private String original(ContentRewriter.Instruction in) {
            return new String(rw.bytes(new ContentRewriter.Token(false, in.start(), in.end(), null)),
                    StandardCharsets.ISO_8859_1);
        }

        private COSDictionary properties(Seq s) throws IOException {
            ContentRewriter.Instruction in = ins.get(s.open);
            COSBase props = rw.operand(rw.tokens().get(in.operatorToken() - 1));
            if (props instanceof COSName name && res != null) {
                COSDictionary all = res.getCOSObject().getCOSDictionary(COSName.PROPERTIES);
                return all == null ? null : all.getCOSDictionary(name);
            }
            return props instanceof COSDictionary d ? d : null;
        }

        private boolean hasReplacementText(Seq s) throws IOException {
            COSDictionary d = properties(s);
            return d != null && (d.containsKey(COSName.ACTUAL_TEXT) || d.containsKey(COSName.ALT) || d.containsKey(COSName.E));
        }

        /** The BDC of a tagged sequence opened again: its tag and properties, with the new MCID. */
        private String reopenTagged(Seq s, int mcid) throws IOException {
            ContentRewriter.Instruction in = ins.get(s.open);
            COSDictionary props = new COSDictionary();
            props.addAll(properties(s));
            props.setInt(COSName.MCID, mcid);
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            new ContentStreamWriter(out).writeTokens(rw.operand(rw.tokens().get(in.operatorToken() - 2)), props,
                    Operator.getOperator("BDC"));
            return out.toString(StandardCharsets.ISO_8859_1).strip();
        }
    }

    /** Whether a BMC or BDC instruction opens /Artifact marked content. */
    private static boolean isArtifactTag(ContentRewriter rw, ContentRewriter.Instruction in) {
        int tag = in.operatorToken() - (in.operator().equals("BDC") ? 2 : 1);
        return tag >= in.firstToken()
                && new String(rw.bytes(rw.tokens().get(tag)), StandardCharsets.ISO_8859_1).equals("/Artifact");
    }

    /**
     * The MCIDs of marked content that a validator counts as neither tagged nor an artifact:
     * sequences whose MCID is not in {@code tagged} (no ParentTree entry maps it) and that no
     * tagged or /Artifact sequence encloses.
     */
    static Set<Integer> untaggedMcids(byte[] content, PDResources res, Set<Integer> tagged) throws IOException {
        ContentRewriter rw = new ContentRewriter(content);
        Set<Integer> out = new java.util.LinkedHashSet<>();
        Deque<Boolean> covered = new ArrayDeque<>();
        for (ContentRewriter.Instruction in : rw.instructions()) {
            String op = in.operator();
            if (op.equals("BMC") || op.equals("BDC")) {
                int mcid = op.equals("BDC") ? mcidOf(rw, res, in) : -1;
                boolean outer = !covered.isEmpty() && covered.peek();
                boolean artifact = isArtifactTag(rw, in);
                if (mcid >= 0 && !tagged.contains(mcid) && !outer && !artifact) {
                    out.add(mcid);
                }
                covered.push(outer || artifact || mcid >= 0 && tagged.contains(mcid));
            } else if (op.equals("EMC") && !covered.isEmpty()) {
                covered.pop();
            }
        }
        return out;
    }

    /**
     * The highest MCID in use on a page: in its content (inline or named property lists), owned by
     * an element of the structure tree, or mapped by the ParentTree; -1 when none. New marked
     * content on the page takes numbers above it, so it can never be confused with old content.
     */
    public static int highestMcid(PDDocument doc, PDPage page) throws IOException {
        int max = -1;
        ContentRewriter rw = new ContentRewriter(PageContent.read(page));
        for (ContentRewriter.Instruction in : rw.instructions()) {
            if (in.operator().equals("BDC")) {
                max = Math.max(max, mcidOf(rw, page.getResources(), in));
            }
        }
        if (doc.getDocumentCatalog().getStructureTreeRoot() != null) {
            TreeEditor tree = new TreeEditor(doc);
            max = Math.max(max, tree.maxMcid(page.getCOSObject(), false));
            for (int m : ParentTreeKeys.mcidsWithEntry(tree.root(), page.getCOSObject())) {
                max = Math.max(max, m);
            }
        }
        return max;
    }

    /** The MCID of a BDC instruction (inline dictionary or named property list), or -1. */
    private static int mcidOf(ContentRewriter rw, PDResources res, ContentRewriter.Instruction ins) throws IOException {
        if (ins.operatorToken() - ins.firstToken() < 1) {
            return -1;
        }
        COSBase props = rw.operand(rw.tokens().get(ins.operatorToken() - 1));
        COSDictionary dict = null;
        if (props instanceof COSDictionary d) {
            dict = d;
        } else if (props instanceof COSName name && res != null) {
            COSDictionary all = res.getCOSObject().getCOSDictionary(COSName.PROPERTIES);
            dict = all == null ? null : all.getCOSDictionary(name);
        }
        return dict == null ? -1 : dict.getInt(COSName.MCID, -1);
    }
}
