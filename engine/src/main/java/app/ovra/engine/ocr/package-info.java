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
 *     // cut each line after its list label and between its pieces, so that elements can own the parts:
 *     List<TextLayer.Placed> placed = TextLayer.place(doc, page, en.getValue(), OcrStructure.cuts(en.getValue()), fonts);
 *     // each Placed has the line, the text written and its parts, each with the MCID of its marked content
 *     placedPages.add(new OcrStructure.PlacedPage(en.getKey() - 1, page, placed));
 * }
 * // make elements for them, or let OcrStructure read them as headings, paragraphs, lists and tables:
 * OcrStructure.insert(doc, parentElement, false, placedPages, language);
 * new TreeEditor(doc).rebuildParentTree();
 * doc.save(...);
 * }</pre>
 */
package app.ovra.engine.ocr;
