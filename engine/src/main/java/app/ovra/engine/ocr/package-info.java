/**
 * Invisible text layers from recognised page images, and their tags.
 *
 * <p>Another method that places recognised text (auto-tagging with recognised pages) uses the
 * same pieces as "ocrTag":
 *
 * <pre>{@code
 * RecognisedPages.Parsed parsed = RecognisedPages.parse(params, "ocrPages", doc.getNumberOfPages());
 * TextLayerFonts fonts = TextLayerFonts.forDocument(doc);  // closed with the document
 * for (var en : parsed.pages().entrySet()) {
 *     PDPage page = doc.getPage(en.getKey() - 1);
 *     List<TextLayer.Placed> placed = TextLayer.place(doc, page, en.getValue(), fonts);
 *     // each Placed has the line, the MCID of its marked content and the text written;
 *     // make elements for them, or let OcrStructure make P/Span paragraphs:
 *     OcrStructure.insertParagraphs(parentElement, -1, page, placed, language);
 * }
 * new TreeEditor(doc).rebuildParentTree();
 * doc.save(...);
 * }</pre>
 */
package app.ovra.engine.ocr;
