package app.ovra.engine.analysis;

import app.ovra.engine.language.LanguageGuess;
import java.util.List;

/**
 * The inspection record of a document as plain values; {@link InspectionJson} writes it for the wire.
 *
 * @param facts document-level facts
 * @param pages what the content pass found on the pages that could be read
 * @param hasStructTree whether the document has a structure tree root
 * @param structure what the structure tree says, already written as the record's JSON sections
 * @param formFields one entry per widget annotation
 * @param outline the bookmarks, depth first
 * @param languageGuess the language of the document's text, guessed only when the document names none
 */
record Inspection(DocumentFacts facts, PagesReport.Result pages, boolean hasStructTree,
        InspectionJson.StructureSections structure, List<FormFieldsReport.Field> formFields, List<OutlineReport.Entry> outline,
        LanguageGuess languageGuess) {

    /** The number of pages: the pages that could be read when the page tree ends early. */
    int pageCount() {
        return Math.min(facts.pageCount(), pages.pages().size());
    }
}
