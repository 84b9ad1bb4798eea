/**
 * Invisible text layers from recognised page images, and their tags.
 *
 * <p>Another method that places recognised text (auto-tagging with recognised pages) uses the
 * same pieces as "ocrTag":
 *
 * <pre>{@code
 * RecognisedPages.Parsed parsed = RecognisedPages.parse(params, "ocrPages", doc.getNumberOfPages());
 * TextLayerFonts fonts = TextLayerFonts.forDocument(doc);  // closed with the document
 * List<OcrStructure.PlacedPage> placedPages = new ArrayList<>();
 * for (var en : parsed.pages().entrySet()) {
 *     PDPage page = doc.getPage(en.getKey() - 1);
 *     int[] labels = ...;  // RecognisedStructure.labelChars of each line: list labels placed apart
 *     List<TextLayer.Placed> placed = TextLayer.place(doc, page, en.getValue(), labels, fonts);
 *     // each Placed has the line, the MCID of its marked content (and its label's) and the text written
 *     placedPages.add(new OcrStructure.PlacedPage(en.getKey() - 1, page, placed));
 * }
 * // make elements for them, or let OcrStructure read them as headings, paragraphs, lists and tables:
 * OcrStructure.insert(doc, parentElement, false, placedPages, language);
 * new TreeEditor(doc).rebuildParentTree();
 * doc.save(...);
 * }</pre>
 */
package app.ovra.engine.ocr;
