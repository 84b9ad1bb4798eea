package app.ovra.engine.autotag;

import app.ovra.engine.autofix.Tier1Repairs;
import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.base.LanguageTag;
import app.ovra.engine.base.MethodHandler;
import app.ovra.engine.edits.DocumentMetadata;
import app.ovra.engine.base.Profile;
import app.ovra.engine.edits.EditDocument;
import app.ovra.engine.edits.TreeEditor;
import app.ovra.engine.edits.UntaggedContent;
import app.ovra.engine.validation.Validation;
import app.ovra.engine.validation.ValidationRecord;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.IOException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.IdentityHashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Optional;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSString;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.documentinterchange.logicalstructure.PDStructureTreeRoot;

/**
 * "vectorAutoTag" {inputPath, outputPath, language, flavour, layoutMode, ocrPages?}: tags a document from its own
 * content. A structure tree already present is replaced. The layout analysis ({@link LayoutAnalysis}) decides
 * what is a heading, paragraph, list, table, figure, caption, link or form field and in which order they are
 * read; {@link LayoutWriter} turns that into elements; {@link StructureWriter} marks the content; whatever
 * painted content is left over (rules, decoration, running headers and footers, page numbers) becomes an artifact.
 * The document then gets its language, title, MarkInfo and PDF/UA identification, is saved and validated against
 * the flavour.
 *
 * <p>With "ocrPages" ([{page, lines: [{text, box, confidence}]}]) the recognised lines of those pages are placed
 * as invisible text through the installed {@link RecognisedTextLayer} and tagged as paragraphs; without a layer
 * they become the alternate text of the scanned image.
 *
 * <p>Only marked-content operators are added to or removed from page content, so every page renders as before.
 */
public final class VectorAutoTagMethod implements MethodHandler {

    /** The conformance check; {@link Validation#verdict} in the worker (the reply reports the verdict only). */
    @FunctionalInterface
    public interface Validator {
        ObjectNode validate(Path pdf, String flavour) throws EngineException;
    }

    private final Validator validator;
    private final Optional<RecognisedTextLayer> layer;
    /**
     * Whether the marking of a page also wraps its untagged content from what the page model recorded; off, a
     * second content pass over the marked page finds it (the way every page without a usable model goes), which
     * tests compare against.
     */
    boolean wrapWhileMarking = true;

    public VectorAutoTagMethod() {
        this(Validation::verdict, RecognisedTextLayer.installed());
    }

    public VectorAutoTagMethod(Validator validator, Optional<RecognisedTextLayer> layer) {
        this.validator = validator;
        this.layer = layer;
    }

    @Override
    public JsonNode handle(JsonNode params) throws Exception {
        String flavour = Validation.normaliseFlavour(Json.optString(params, "flavour"));
        String layoutMode = Json.optString(params, "layoutMode");
        String mode = layoutMode == null ? "auto" : layoutMode.strip().toLowerCase(Locale.ROOT);
        boolean columns = !(mode.equals("rows") || mode.equals("single_column"));
        String requestedLanguage = Json.optString(params, "language");
        ArrayNode warnings = Json.array();
        Map<Integer, List<RecognisedTextLayer.Line>> ocr = ocrPages(params.get("ocrPages"), warnings);

        ObjectNode r = Json.object();
        long started = System.nanoTime();
        // Tagged in a call of its own: what the tagging held (the document, its pages' models, the layout) is
        // garbage by the time the validator reads the output.
        Path output = tag(params, flavour, columns, requestedLanguage, ocr, warnings, r);
        r.put("tagSeconds", Math.round((System.nanoTime() - started) / 1e6) / 1000.0);
        ObjectNode after;
        try {
            after = validator.validate(output, flavour);
        } catch (EngineException e) {
            after = Json.object();
            after.put("parserFailed", true);
            after.put("parserError", e.getMessage());
        }
        long rules = ValidationRecord.failureCount(after, "failedRules");
        long checks = ValidationRecord.failureCount(after, "failedChecks");
        boolean failed = after.path("parserFailed").asBoolean(false);
        if (failed) {
            warnings.add("The tagged file could not be validated: " + after.path("parserError").asText("unknown error"));
        }
        r.put("flavour", flavour);
        r.put("afterFailedRules", rules);
        r.put("afterFailedChecks", checks);
        r.put("compliant", !failed && after.path("compliant").asBoolean(false));
        r.set("warnings", warnings);
        return r;
    }

    /** Tags the document of {@code params}, puts what it made into {@code r}; returns the output path. */
    private Path tag(JsonNode params, String flavour, boolean columns, String requestedLanguage,
            Map<Integer, List<RecognisedTextLayer.Line>> ocr, ArrayNode warnings, ObjectNode r) throws Exception {
        Path output;
        try (EditDocument ed = EditDocument.open(params)) {
            output = ed.output();
            PDDocument doc = ed.pdf();
            int pageCount = doc.getNumberOfPages();
            for (Integer p : new ArrayList<>(ocr.keySet())) {
                if (p < 1 || p > pageCount) {
                    warnings.add("Recognised text for page " + p + " was ignored: the document has " + pageCount
                            + (pageCount == 1 ? " page." : " pages."));
                    ocr.remove(p);
                }
            }
            TagStripper stripper = new TagStripper(doc);
            boolean replaced = stripper.hadTree();
            if (replaced) {
                warnings.add("The document's existing structure tree was replaced by the new one.");
            }
            List<PageModel> pages = new ArrayList<>();
            int n = 0;
            for (PDPage page : doc.getPages()) {
                n++;
                // Each page is read once: its content as the stripping left it, lexed there, is what the model
                // keeps for the marking.
                PageModel pm = new PageModel(page, n, stripper.stripPage(page));
                if (!pm.usable()) {
                    warnings.add("Page " + n + ": its content could not be read operator for operator, so it was "
                            + "not tagged; its content is marked as artifact where possible.");
                }
                pages.add(pm);
            }
            stripper.finish();
            String language = language(requestedLanguage, doc, warnings);
            Layout layout = LayoutAnalysis.analyse(pages, columns, ocr);
            LayoutWriter elements = new LayoutWriter(layout, layer.isPresent());
            Node document = elements.build();

            PDStructureTreeRoot root = new PDStructureTreeRoot();
            root.getCOSObject().setItem(COSName.K, new COSArray());
            doc.getDocumentCatalog().setStructureTreeRoot(root);
            StructureWriter writer = new StructureWriter(doc, Profile.of(flavour) == Profile.UA2);
            writer.createElements(root.getCOSObject(), document);

            Map<PageModel, List<Node>> owners = new IdentityHashMap<>();
            Map<PageModel, List<Node>> ocrNodes = new IdentityHashMap<>();
            document.walk(node -> {
                if (node.page != null && !node.ops.isEmpty()) {
                    owners.computeIfAbsent(node.page, k -> new ArrayList<>()).add(node);
                }
                if (node.ocrLine >= 0) {
                    ocrNodes.computeIfAbsent(node.page, k -> new ArrayList<>()).add(node);
                }
            });
            int artifacts = 0;
            int placedLines = 0;
            RecognisedTextLayer.Session session = ocr.isEmpty() || layer.isEmpty() ? null
                    : layer.get().open(doc, language);
            try {
                for (PageModel pm : pages) {
                    List<RecognisedTextLayer.Line> lines = ocr.get(pm.pageNumber);
                    boolean recognised = lines != null && session != null;
                    int wrapped = -1;
                    if (pm.usable()) {
                        // Recognised text is placed after the marking, and what is left untagged is wrapped after
                        // that; on the other pages the marking wraps it too.
                        wrapped = writer.markPage(pm, owners.getOrDefault(pm, List.of()),
                                !recognised && wrapWhileMarking).artifacts();
                    }
                    if (recognised) {
                        placedLines += placeRecognised(session, pm, lines, writer, ocrNodes.getOrDefault(pm, List.of()));
                    }
                    if (wrapped >= 0) {
                        artifacts += wrapped;
                        continue;
                    }
                    try {
                        artifacts += UntaggedContent.wrapPage(doc, pm.page, pm.pageNumber);
                    } catch (EngineException e) {
                        warnings.add(e.getMessage());
                    }
                }
            } finally {
                if (session != null) {
                    session.close();
                }
            }
            writer.finish(document);
            new TreeEditor(doc).rebuildParentTree();
            describeLinks(document);
            if (language != null) {
                DocumentMetadata.setLanguage(doc, language);
            }
            List<String> repairWarnings = new ArrayList<>();
            Tier1Repairs.applyAll(doc, flavour, language, Tier1Repairs.sourceFileName(params, ed.input()),
                    repairWarnings);
            repairWarnings.forEach(warnings::add);
            ed.save();

            LayoutWriter.Counts c = elements.counts;
            r.put("elementsCreated", writer.created());
            String declared = doc.getDocumentCatalog().getLanguage();
            r.put("language", declared == null ? "" : declared);
            r.put("pagesTagged", (int) pages.stream().filter(PageModel::usable).count());
            r.put("headings", c.headings);
            r.put("paragraphs", c.paragraphs);
            r.put("lists", c.lists);
            r.put("listItems", c.listItems);
            r.put("tables", c.tables);
            r.put("figures", c.figures);
            r.put("captions", c.captions);
            r.put("tocEntries", c.tocEntries);
            r.put("links", layout.links());
            r.put("formFields", layout.formFields());
            r.put("artifactsMarked", artifacts);
            r.put("layout", layout.multiColumn() ? "multi_column" : "single_column");
            r.put("ocrLinesPlaced", placedLines);
            r.put("replacedExistingTags", replaced);
            if (c.figures > 0) {
                warnings.add("Figures were given alternate text from their captions or a placeholder; review them in "
                        + "the Figures editor.");
            }
        }
        return output;
    }

    /**
     * The language to declare: the requested one when it is a language tag, else the document's own; null when
     * neither, and the metadata repairs then take it from the tagged text when that is sure.
     */
    private static String language(String requested, PDDocument doc, ArrayNode warnings) {
        String want = LanguageTag.fromHint(requested);
        if (want != null) {
            if (LanguageTag.isWellFormed(want)) {
                return want;
            }
            warnings.add("The language \"" + requested + "\" is not a language tag such as en-US; it was not used.");
        }
        String own = doc.getDocumentCatalog().getLanguage();
        if (own != null && LanguageTag.isWellFormed(own.strip())) {
            return own.strip();
        }
        return null;
    }

    private static int placeRecognised(RecognisedTextLayer.Session session, PageModel pm,
            List<RecognisedTextLayer.Line> lines, StructureWriter writer, List<Node> nodes) throws IOException {
        int[] mcids = session.place(pm.page, lines);
        int placed = 0;
        for (Node node : nodes) {
            int i = node.ocrLine;
            if (mcids != null && i < mcids.length && mcids[i] >= 0) {
                writer.addExternal(node, pm, mcids[i]);
                placed++;
            } else {
                writer.dropIfEmpty(node);
            }
        }
        return placed;
    }

    /** Gives link annotations without a description one: the text they cover, else their target. */
    private static void describeLinks(Node document) {
        document.walk(n -> {
            if (!n.type.equals("Link")) {
                return;
            }
            for (COSDictionary a : n.annotations) {
                COSDictionary action = a.getCOSDictionary(COSName.A);
                String uri = action == null ? null : action.getString(COSName.URI);
                if (a.getString(COSName.CONTENTS) == null || a.getString(COSName.CONTENTS).isBlank()) {
                    a.setItem(COSName.CONTENTS, new COSString(uri != null ? "Link to " + uri : "Link"));
                }
            }
        });
    }

    /** The recognised pages of the params, by page number; the first entry of a repeated page counts. */
    static Map<Integer, List<RecognisedTextLayer.Line>> ocrPages(JsonNode node, ArrayNode warnings) {
        Map<Integer, List<RecognisedTextLayer.Line>> out = new LinkedHashMap<>();
        if (node == null || node.isNull()) {
            return out;
        }
        if (!node.isArray()) {
            warnings.add("\"ocrPages\" was not a list of recognised pages and was ignored.");
            return out;
        }
        for (JsonNode page : node) {
            JsonNode pn = page.get("page");
            if (pn == null || !pn.isIntegralNumber() || !pn.canConvertToInt() || out.containsKey(pn.intValue())) {
                continue;
            }
            List<RecognisedTextLayer.Line> lines = new ArrayList<>();
            for (JsonNode l : page.path("lines")) {
                JsonNode box = l.get("box");
                String text = l.path("text").isTextual() ? l.path("text").asText() : "";
                if (text.isBlank() || box == null || !box.isArray() || box.size() != 4) {
                    continue;
                }
                double[] b = new double[4];
                boolean finite = true;
                for (int i = 0; i < 4; i++) {
                    b[i] = box.get(i).isNumber() ? box.get(i).asDouble() : Double.NaN;
                    finite &= Double.isFinite(b[i]);
                }
                if (!finite) {
                    continue;
                }
                double conf = l.path("confidence").isNumber() ? l.path("confidence").asDouble() : 0;
                lines.add(new RecognisedTextLayer.Line(text, b[0], b[1], b[2], b[3], Double.isFinite(conf) ? conf : 0));
            }
            out.put(pn.intValue(), lines);
        }
        return out;
    }
}
