package app.ovra.engine.autofix;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.LanguageTag;
import app.ovra.engine.base.Profile;
import app.ovra.engine.content.ContentPass;
import app.ovra.engine.content.McidContent;
import app.ovra.engine.content.PageScan;
import app.ovra.engine.edits.DocumentMetadata;
import app.ovra.engine.edits.TreeEditor;
import app.ovra.engine.language.LanguageGuess;
import app.ovra.engine.pdf.XmpPacket;
import app.ovra.engine.rules.RuleTable;
import app.ovra.engine.structure.StructNode;
import app.ovra.engine.structure.StructTree;
import java.io.IOException;
import java.util.ArrayList;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDDocumentCatalog;
import org.apache.pdfbox.pdmodel.PDDocumentInformation;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.documentinterchange.logicalstructure.PDMarkInfo;
import org.apache.pdfbox.pdmodel.documentinterchange.logicalstructure.PDStructureTreeRoot;
import org.apache.pdfbox.pdmodel.interactive.viewerpreferences.PDViewerPreferences;

/**
 * The safe automatic repairs, keyed by the rules they repair. Every rule the rule table marks
 * "tier1_auto" has exactly one repair here and every repair is registered for tier-1 rules only.
 * Each repair changes document-level metadata or the structure tree, never page content, so the
 * pages render exactly as before; each checks its own precondition and reports whether it
 * changed anything.
 */
public final class Tier1Repairs {

    /** One repair: a code and title for "actionsApplied", and the change itself. */
    enum Repair {
        PDFUA_ID("Added PDF/UA identification (pdfuaid) to the XMP metadata") {
            @Override
            boolean apply(RepairContext c) {
                XmpPacket x = c.xmpForReading();
                String want = c.pdfUaPart;
                int declared = partNumber(x.pdfUaPart());
                // Lowering the claim would make a file that may well conform to the later part fail it;
                // PDF/UA-2 needs PDF 2.0, so on an older file such a claim cannot hold and is corrected. A part
                // that does not exist (pdfuaid:part 3) is no claim at all and is corrected like a missing one.
                if (declared > partNumber(want) && declared <= HIGHEST_PDFUA_PART
                        && Profile.UA2.admitsPdfVersion(c.doc.getVersion())) {
                    c.warnings.add("The file declares PDF/UA-" + declared + " (pdfuaid:part " + declared + "); Auto-Fix "
                            + "leaves that declaration as it is instead of lowering it to PDF/UA-" + want
                            + ". Check the file against the PDF/UA-" + declared + " profile.");
                    return false;
                }
                boolean prefixWrong = x.normalisePdfUaPrefix();
                if (!prefixWrong && want.equals(x.pdfUaPart()) && !x.isFresh() && ("1".equals(want) || "2024".equals(x.pdfUaRev()))) {
                    return false;
                }
                c.xmp().setPdfUaPart(want);
                return true;
            }
        },
        MARK_INFO("Declared the document as tagged (/MarkInfo /Marked true)") {
            @Override
            boolean apply(RepairContext c) {
                PDDocumentCatalog cat = c.doc.getDocumentCatalog();
                PDMarkInfo mi = cat.getMarkInfo();
                if (mi != null && mi.isMarked()) {
                    return false;
                }
                if (mi == null) {
                    mi = new PDMarkInfo();
                    cat.setMarkInfo(mi);
                }
                mi.setMarked(true);
                return true;
            }
        },
        ROLE_MAP_STANDARD("Removed role-map entries that remapped standard structure types") {
            @Override
            boolean apply(RepairContext c) {
                PDStructureTreeRoot root = c.doc.getDocumentCatalog().getStructureTreeRoot();
                COSDictionary rm = root == null ? null : root.getCOSObject().getCOSDictionary(COSName.ROLE_MAP);
                if (rm == null) {
                    return false;
                }
                List<COSName> remove = new ArrayList<>();
                for (COSName k : rm.keySet()) {
                    if (StructTree.STANDARD_TYPES.contains(k.getName())) {
                        remove.add(k);
                    }
                }
                remove.forEach(rm::removeItem);
                return !remove.isEmpty();
            }
        },
        XMP_METADATA("Added an XMP metadata stream to the catalog") {
            @Override
            boolean apply(RepairContext c) {
                if (c.doc.getDocumentCatalog().getMetadata() != null && !c.xmpForReading().isFresh()) {
                    return false;
                }
                c.xmp();
                String title = c.doc.getDocumentInformation().getTitle();
                if (title != null && !title.isBlank() && c.xmpForReading().title() == null) {
                    c.xmp().setTitle(title.strip());
                }
                return true;
            }
        },
        DOC_TITLE("Set the document title (dc:title) in the XMP metadata") {
            @Override
            boolean apply(RepairContext c) {
                String existing = c.xmpForReading().title();
                if (TitleText.isTitle(existing)) {
                    if (c.xmpForReading().titleIsLanguageAlternative()) {
                        return false;
                    }
                    // Written as plain text, the title is missing to every reader of XMP: the same text, set right.
                    c.xmp().setTitle(existing.strip());
                    return true;
                }
                PDDocumentInformation info = c.doc.getDocumentInformation();
                String title = TitleText.isTitle(info.getTitle()) ? info.getTitle().strip() : null;
                if (title == null) {
                    title = firstHeadingText(c);
                }
                if (title == null && c.sourceFileName != null && !c.sourceFileName.isBlank()) {
                    String name = c.sourceFileName.strip();
                    title = name.toLowerCase(java.util.Locale.ROOT).endsWith(".pdf") && name.length() > 4
                            ? name.substring(0, name.length() - 4) : name;
                }
                if (title == null) {
                    c.warnings.add("The document has no title and none could be derived; set one in Edit Metadata.");
                    return false;
                }
                DocumentMetadata.setTitle(c.doc, c.xmp(), title);
                return true;
            }
        },
        DISPLAY_DOC_TITLE("Set /ViewerPreferences /DisplayDocTitle to true") {
            @Override
            boolean apply(RepairContext c) throws IOException {
                PDViewerPreferences vp = c.doc.getDocumentCatalog().getViewerPreferences();
                if (vp != null && vp.displayDocTitle()) {
                    return false;
                }
                DocumentMetadata.setDisplayDocTitle(c.doc, true);
                return true;
            }
        },
        STRUCT_PARENT_LINKS("Set the parent (/P) of structure elements that lacked a correct one") {
            @Override
            boolean apply(RepairContext c) {
                PDStructureTreeRoot root = c.doc.getDocumentCatalog().getStructureTreeRoot();
                return root != null && new TreeEditor(c.doc).fixParentLinks() > 0;
            }
        },
        DOC_LANGUAGE("Set the document language (/Lang)") {
            @Override
            boolean apply(RepairContext c) throws EngineException {
                String lang = c.doc.getDocumentCatalog().getLanguage();
                if (lang != null && !lang.isBlank()) {
                    return false;
                }
                String language = c.language == null ? "" : c.language.strip();
                if (!language.isEmpty() && !LanguageTag.isWellFormed(language)) {
                    c.warnings.add("The language \"" + c.language + "\" is not a language tag such as en-US; it was not "
                            + "used.");
                    language = "";
                }
                if (language.isEmpty()) {
                    language = languageOfText(c.doc, c.warnings);
                    if (language == null) {
                        return false;
                    }
                }
                DocumentMetadata.setLanguage(c.doc, language);
                return true;
            }
        },
        TAB_ORDER("Set the tab order to follow the structure (/Tabs /S) on pages with annotations") {
            @Override
            boolean apply(RepairContext c) {
                boolean changed = false;
                for (PDPage page : c.doc.getPages()) {
                    COSDictionary d = page.getCOSObject();
                    COSArray annots = d.getCOSArray(COSName.ANNOTS);
                    if (annots != null && annots.size() > 0 && !COSName.S.equals(d.getCOSName(TABS))) {
                        d.setItem(TABS, COSName.S);
                        changed = true;
                    }
                }
                return changed;
            }
        };

        final String title;

        Repair(String title) {
            this.title = title;
        }

        abstract boolean apply(RepairContext c) throws IOException, EngineException;
    }

    private static final COSName TABS = COSName.getPDFName("Tabs");
    private static final Map<RuleTable.Key, Repair> BY_RULE = new LinkedHashMap<>();

    private static void map(Repair r, String specification, String clause, int... tests) {
        for (int t : tests) {
            BY_RULE.put(new RuleTable.Key(specification, clause, t), r);
        }
    }

    static {
        String ua1 = "ISO_14289_1";
        String ua2 = "ISO_14289_2";
        map(Repair.PDFUA_ID, ua1, "5", 1, 2, 3, 4, 5);
        map(Repair.PDFUA_ID, ua2, "5", 1, 2, 3, 4, 5);
        map(Repair.MARK_INFO, ua1, "6.2", 1);
        map(Repair.MARK_INFO, ua2, "6.2", 1);
        map(Repair.ROLE_MAP_STANDARD, ua1, "7.1", 7);
        map(Repair.XMP_METADATA, ua1, "7.1", 8);
        map(Repair.XMP_METADATA, ua2, "8.11.1", 2);
        map(Repair.DOC_TITLE, ua1, "7.1", 9);
        map(Repair.DOC_TITLE, ua2, "8.11.1", 1);
        map(Repair.DISPLAY_DOC_TITLE, ua1, "7.1", 10);
        map(Repair.DISPLAY_DOC_TITLE, ua2, "8.11.2", 1);
        map(Repair.STRUCT_PARENT_LINKS, ua1, "7.1", 12);
        map(Repair.STRUCT_PARENT_LINKS, ua2, "8.2.1", 2);
        map(Repair.DOC_LANGUAGE, ua1, "7.2", 2, 21, 22, 23, 24, 25, 30, 31, 32, 33, 34);
        map(Repair.DOC_LANGUAGE, ua2, "8.4.4", 1);
        map(Repair.TAB_ORDER, ua1, "7.18.3", 1);
        map(Repair.TAB_ORDER, ua2, "8.9.3.3", 1);
    }

    private Tier1Repairs() {}

    /** Every rule a repair is registered for. */
    public static Set<RuleTable.Key> keys() {
        return Collections.unmodifiableSet(BY_RULE.keySet());
    }

    /** Whether the rule is one the document language repair answers. */
    public static boolean repairsLanguage(RuleTable.Key key) {
        return BY_RULE.get(key) == Repair.DOC_LANGUAGE;
    }

    /** The repair registered for a rule, or null. */
    static Repair forRule(RuleTable.Key key) {
        return BY_RULE.get(key);
    }

    /** An applied repair as "actionsApplied" lists it. */
    record Action(String code, String title) {}

    /**
     * Runs the repairs for the given failing rules (each repair at most once, in registry order)
     * and returns those that changed the document. With {@code all}, every repair runs; each one
     * still changes only what it finds wrong.
     */
    static List<Action> apply(RepairContext c, Set<RuleTable.Key> failing, boolean all) throws IOException, EngineException {
        Set<Repair> todo = new LinkedHashSet<>();
        for (Repair r : Repair.values()) {
            if (all || failing.stream().anyMatch(k -> BY_RULE.get(k) == r)) {
                todo.add(r);
            }
        }
        List<Action> done = new ArrayList<>();
        for (Repair r : todo) {
            if (r.apply(c)) {
                done.add(new Action(r.name(), r.title));
            }
        }
        c.writeXmp();
        return done;
    }

    /**
     * Every repair, for a method that has just tagged a document itself (OCR, auto-tagging): the
     * document-level entries a tagged file needs (MarkInfo, /Lang, PDF/UA identification, title
     * display, tab order) are set where they are missing or wrong. Returns the codes of the repairs
     * that changed something; their warnings are added to {@code warnings}.
     *
     * @param flavour "ua1", "ua2" or "wcag22" (which claims PDF/UA-1)
     * @param sourceFileName the input's file name, for a title when the document has none; may be null
     */
    public static List<String> applyAll(org.apache.pdfbox.pdmodel.PDDocument doc, String flavour, String language,
            String sourceFileName, List<String> warnings) throws IOException, EngineException {
        RepairContext c = new RepairContext(doc, Profile.of(flavour).pdfUaPart(), language, sourceFileName);
        List<String> codes = new ArrayList<>();
        for (Action a : apply(c, Set.of(), true)) {
            codes.add(a.code());
        }
        warnings.addAll(c.warnings);
        return codes;
    }

    /** A declared PDF/UA part as a number; 0 when it is missing or not a number. */
    /**
     * The language a document without one is written in, from its text, when that is long and clear enough to be
     * sure; otherwise null, and the warnings ask the user to set it. A wrong language is worse than none: a screen
     * reader would read the whole document with the wrong voice.
     */
    private static String languageOfText(org.apache.pdfbox.pdmodel.PDDocument doc, List<String> warnings) {
        LanguageGuess guess = LanguageGuess.ofDocument(doc);
        if (guess.confident()) {
            warnings.add("The document language was set to " + guess.tag() + ", as its text reads. Check it in Edit "
                    + "Metadata.");
            return guess.tag();
        }
        warnings.add(guess.tag().isEmpty()
                ? "The document has no language and no text to tell it by; set it in Edit Metadata."
                : "The document has no language, and too little text to be sure it is " + guess.tag()
                        + "; set it in Edit Metadata.");
        return null;
    }

    /**
     * The file name a title falls back on: the caller's "sourceFileName" (the user's file, where the input is a
     * working copy with a generated name), else the input's own name.
     */
    public static String sourceFileName(com.fasterxml.jackson.databind.JsonNode params, java.nio.file.Path input)
            throws app.ovra.engine.base.EngineException {
        String given = app.ovra.engine.base.Json.optString(params, "sourceFileName");
        if (given != null && !given.isBlank()) {
            return given;
        }
        return input == null || input.getFileName() == null ? null : input.getFileName().toString();
    }

    /** The last part of ISO 14289 there is: a file may claim parts 1 and 2, nothing beyond. */
    private static final int HIGHEST_PDFUA_PART = 2;

    private static int partNumber(String part) {
        try {
            return part == null ? 0 : Integer.parseInt(part.strip());
        } catch (NumberFormatException e) {
            return 0;
        }
    }

    /**
     * The text of the first heading element, from the content it marks, when it can stand as a title; null when
     * there is no heading with text or the first one is a fragment (the file name then serves).
     */
    static String firstHeadingText(RepairContext c) {
        StructTree tree = StructTree.read(c.doc);
        for (StructNode n : tree.nodes()) {
            String t = n.mappedTag();
            if (!(t.equals("H") || t.matches("H[1-6]"))) {
                continue;
            }
            StringBuilder text = new StringBuilder();
            collectText(c, n, text, 0, new java.util.HashMap<>());
            if (!text.toString().isBlank()) {
                return TitleText.wholeTitle(text.toString());
            }
        }
        return null;
    }

    private static void collectText(RepairContext c, StructNode n, StringBuilder out, int depth,
            Map<Integer, PageScan> scans) {
        if (depth > 32 || out.length() > 400) {
            return;
        }
        for (Object k : n.kids()) {
            if (k instanceof StructNode child) {
                collectText(c, child, out, depth + 1, scans);
            } else if (k instanceof StructNode.McRef ref && !ref.inStream() && ref.page() != null) {
                int index = c.doc.getPages().indexOf(new PDPage(ref.page()));
                if (index < 0) {
                    continue;
                }
                PageScan scan = scans.computeIfAbsent(index, i -> ContentPass.scan(c.doc.getPage(i), i + 1));
                McidContent mc = scan.mcids().get(ref.mcid());
                if (mc != null && mc.text() != null) {
                    out.append(mc.text()).append(' ');
                }
            }
        }
    }
}
