package app.ovra.engine.ocr;

import app.ovra.engine.autofix.Tier1Repairs;
import app.ovra.engine.autofix.TitleText;
import app.ovra.engine.structure.Pdf2Namespace;
import app.ovra.engine.base.Json;
import app.ovra.engine.base.LanguageTag;
import app.ovra.engine.base.MethodHandler;
import app.ovra.engine.content.ContentPass;
import app.ovra.engine.edits.EditDocument;
import app.ovra.engine.edits.TreeEditor;
import app.ovra.engine.edits.UntaggedContent;
import app.ovra.engine.pdf.XmpPacket;
import app.ovra.engine.structure.StructTree;
import app.ovra.engine.validation.Validation;
import app.ovra.engine.validation.ValidationRecord;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDDocumentCatalog;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.documentinterchange.logicalstructure.PDStructureTreeRoot;

/**
 * "ocrTag": makes scanned pages searchable and tagged from their recognised lines. Each page of
 * "pages" gets an invisible text layer ({@link TextLayer}) and, in the structure tree, its lines
 * read as headings, paragraphs, lists and tables ({@link OcrStructure}) in the order given. With "rebuildAll", or when the document
 * has no structure tree, a new tree is made (old marked content of the pages given becomes
 * /Artifact); otherwise the new elements join the existing tree at their page's place. The
 * remaining untagged content of the pages given (the scan images) is marked as /Artifact. A page
 * that already carries text keeps it and gets no second copy. The document-level entries of a
 * tagged PDF are set where missing. Nothing visible is added, so the output renders exactly like
 * the input.
 */
public final class OcrTagMethod implements MethodHandler {

    @Override
    public JsonNode handle(JsonNode params) throws Exception {
        String flavour = Validation.normaliseFlavour(Json.optString(params, "flavour"));
        String language = LanguageTag.fromHint(Json.optString(params, "language"));
        boolean rebuildAll = Boolean.TRUE.equals(Json.optBoolean(params, "rebuildAll"));
        List<String> warnings = new ArrayList<>();
        ObjectNode r = Json.object();
        Path output;
        int pagesTagged = 0;
        int linesTagged = 0;
        int elements = 0;
        boolean fresh;
        String fontUsed;
        try (EditDocument ed = EditDocument.open(params)) {
            output = ed.output();
            PDDocument doc = ed.pdf();
            int pageCount = doc.getNumberOfPages();
            RecognisedPages.Parsed parsed = RecognisedPages.parse(params, "pages", pageCount);
            PDDocumentCatalog catalog = doc.getDocumentCatalog();
            fresh = rebuildAll || catalog.getStructureTreeRoot() == null;
            COSDictionary container = fresh ? newTree(doc, flavour.equals("ua2")) : container(catalog.getStructureTreeRoot());
            String docLanguage = catalog.getLanguage() != null && !catalog.getLanguage().isBlank()
                    ? catalog.getLanguage() : language;
            List<Integer> withText = new ArrayList<>();
            List<OcrStructure.PlacedPage> placedPages = new ArrayList<>();
            TextLayerFonts fonts = TextLayerFonts.forDocument(doc);
            for (Map.Entry<Integer, List<RecognisedLine>> en : parsed.pages().entrySet()) {
                int pageIndex = en.getKey() - 1;
                PDPage page = doc.getPage(pageIndex);
                if (ContentPass.scan(page, en.getKey()).glyphCount() > 0) {
                    // Its text is already there (digital, or an earlier text layer): a second copy
                    // would be read and found twice, and wrapping the page as artifact would hide it.
                    withText.add(en.getKey());
                    continue;
                }
                List<TextLayer.Placed> placed = TextLayer.place(doc, page, en.getValue(), OcrStructure.cuts(en.getValue()),
                        fonts);
                if (placed.isEmpty()) {
                    continue;
                }
                placedPages.add(new OcrStructure.PlacedPage(pageIndex, page, placed));
                linesTagged += placed.size();
                pagesTagged++;
            }
            elements = OcrStructure.insert(doc, container, !fresh, placedPages, docLanguage);
            new TreeEditor(doc).rebuildParentTree();
            // Only the pages given: another page may hold real content that no recognition covered,
            // and that must not be hidden from assistive technology as an artifact.
            ArrayNode wrapWarnings = Json.array();
            for (int p : parsed.pages().keySet()) {
                if (!withText.contains(p)) {
                    UntaggedContent.wrapUntagged(doc, p, p, wrapWarnings, true);
                }
            }
            wrapWarnings.forEach(w -> warnings.add(w.asText()));
            String guessed = titleFromText(doc, parsed);
            if (guessed != null) {
                warnings.add("The document had no title; it is now \"" + guessed + "\", taken from the recognised "
                        + "text of its first page. Check it in Edit Metadata.");
            }
            Tier1Repairs.applyAll(doc, flavour, language, Tier1Repairs.sourceFileName(params, ed.input()), warnings);
            fontUsed = fonts.fontUsed();
            if (fonts.droppedCharacters() > 0) {
                warnings.add(fonts.droppedCharacters() + " recognised character(s) could not be written in the text "
                        + "layer because no installed font has a glyph for them.");
            }
            ed.save();
            if (!withText.isEmpty()) {
                warnings.add((withText.size() == 1 ? "Page " : "Pages ") + joined(withText) + (withText.size() == 1
                        ? " already carries text" : " already carry text") + "; no recognised text was added there.");
            }
            if (parsed.droppedLines() > 0) {
                warnings.add(parsed.droppedLines() + " recognised line(s) without text or without an area on the page "
                        + "were left out.");
            }
            if (linesTagged == 0 && withText.size() < parsed.pages().size()) {
                warnings.add("No recognised text could be placed: the pages given carry no readable lines.");
            }
            r.put("language", catalog.getLanguage() == null ? "" : catalog.getLanguage());
        }
        ObjectNode after = Validation.validate(output, flavour);
        r.put("pagesTagged", pagesTagged);
        r.put("linesTagged", linesTagged);
        r.put("elementsCreated", elements);
        r.put("fontUsed", fontUsed);
        r.put("structureRebuilt", fresh);
        r.put("flavour", flavour);
        r.put("afterFailedRules", ValidationRecord.failureCount(after, "failedRules"));
        r.put("afterFailedChecks", ValidationRecord.failureCount(after, "failedChecks"));
        r.put("compliant", after.path("compliant").asBoolean(false) && !after.path("parserFailed").asBoolean(false));
        ArrayNode w = r.putArray("warnings");
        warnings.forEach(w::add);
        return r;
    }

    private static String joined(List<Integer> pages) {
        StringBuilder sb = new StringBuilder();
        for (int i = 0; i < pages.size(); i++) {
            sb.append(i == 0 ? "" : i == pages.size() - 1 ? " and " : ", ").append(pages.get(i));
        }
        return sb.toString();
    }

    /**
     * A title for a document that has none (a tagged PDF must have one), from the first page with recognised text:
     * the line in its top quarter that stands out most from the body text and reads as a whole title. A line box
     * grows with the skew of a scan in proportion to its width, so a long body line can be the tallest box on the
     * page: each line's height is measured against what a body line of its width measures. Set as the document
     * information title, from where the metadata repairs take it; returns it, or null when the document has a title
     * or no line qualifies (the file name then serves).
     */
    static String titleFromText(PDDocument doc, RecognisedPages.Parsed parsed) {
        String info = doc.getDocumentInformation().getTitle();
        String xmp = XmpPacket.of(doc).title();
        if (TitleText.isTitle(info) || TitleText.isTitle(xmp)) {
            return null;
        }
        for (List<RecognisedLine> lines : parsed.pages().values()) {
            if (lines.isEmpty()) {
                continue;
            }
            BodyLines body = BodyLines.of(lines);
            double bestExcess = Double.NEGATIVE_INFINITY;
            String title = null;
            for (RecognisedLine l : lines) {
                String whole = TitleText.wholeTitle(l.text());
                double excess = body.excessHeight(l);
                if (whole != null && l.y() < 0.25 && l.text().codePoints().filter(Character::isLetter).count() >= 3
                        && (body == BodyLines.UNKNOWN || excess >= TITLE_EXCESS * body.height())
                        && excess > bestExcess) {
                    bestExcess = excess;
                    title = whole;
                }
            }
            if (title != null) {
                doc.getDocumentInformation().setTitle(title);
            }
            return title;
        }
        return null;
    }

    /** How much taller than a body line of its width a title line is at least, as a share of the body height. */
    private static final double TITLE_EXCESS = 0.2;

    /**
     * Gives the document a new structure tree root with one Document element and returns that
     * element. A tree the document had is dropped; its marked content becomes /Artifact later.
     */
    private static COSDictionary newTree(PDDocument doc, boolean pdf2) {
        PDStructureTreeRoot root = new PDStructureTreeRoot();
        COSDictionary rootDict = root.getCOSObject();
        rootDict.setDirect(false);
        COSDictionary document = new COSDictionary();
        document.setItem(COSName.TYPE, COSName.getPDFName("StructElem"));
        document.setName(COSName.S, "Document");
        document.setItem(COSName.P, rootDict);
        if (pdf2) {
            // PDF/UA-2 wants the elements in the PDF 2.0 namespace; the paragraphs below take their parent's.
            document.setItem(Pdf2Namespace.NS, Pdf2Namespace.of(rootDict));
        }
        document.setDirect(false);
        rootDict.setItem(COSName.K, document);
        doc.getDocumentCatalog().setStructureTreeRoot(root);
        return document;
    }

    /**
     * Where new elements go in an existing tree: its single top-level Document element when it has
     * one, else the root itself.
     */
    private static COSDictionary container(PDStructureTreeRoot root) {
        COSDictionary rootDict = root.getCOSObject();
        List<COSDictionary> top = new ArrayList<>();
        for (COSBase k : OcrStructure.kids(rootDict)) {
            COSBase b = k instanceof COSObject o ? o.getObject() : k;
            if (b instanceof COSDictionary d && d.containsKey(COSName.S)) {
                top.add(d);
            }
        }
        if (top.size() == 1) {
            String s = top.get(0).getNameAsString(COSName.S);
            if ("Document".equals(StructTree.mapRole(rootDict.getCOSDictionary(COSName.ROLE_MAP), s))) {
                return top.get(0);
            }
        }
        return rootDict;
    }
}
