package app.ovra.engine.analysis;

import app.ovra.engine.base.RawJsonObject;
import app.ovra.engine.content.ContentPass;
import app.ovra.engine.content.PageScan;
import app.ovra.engine.language.LanguageGuess;
import app.ovra.engine.structure.StructTree;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;

/**
 * Computes the {@code inspection} record of a document: one content pass per page ({@link PagesReport}, which
 * also collects the form widgets), the document facts, one walk of the structure tree ({@link StructureReport}),
 * the form fields and the outline. Per-page content is reduced to small summaries as soon as the page has been
 * processed, so memory stays bounded on long documents.
 */
public final class Inspector {
    /** Most untagged items listed; {@code untaggedTotalCount} stays exact beyond it. */
    public static final int MAX_UNTAGGED_ITEMS = PagesReport.MAX_UNTAGGED_ITEMS;

    private Inspector() {}

    /** The inspection record of an opened document read from {@code path}. */
    public static ObjectNode inspect(PDDocument doc, Path path) {
        return RawJsonObject.of(inspectionRecord(doc, path));
    }

    /** The inspection record as compact JSON text. */
    static List<byte[]> inspectionRecord(PDDocument doc, Path path) {
        return InspectionJson.write(inspection(doc, path));
    }

    /** The inspection of an opened document read from {@code path}, as plain values. */
    static Inspection inspection(PDDocument doc, Path path) {
        DocumentFacts facts = DocumentFacts.read(doc, path);
        FormFieldsReport widgets = new FormFieldsReport();
        PagesReport pages = new PagesReport(doc, facts.pageCount(), widgets);
        StructTree tree = StructTree.read(doc);
        InspectionJson.StructureSections structure = new InspectionJson.StructureSections();
        Set<COSBase> formTagged = structure.write(sink -> StructureReport.read(tree, pages, sink));
        LanguageGuess guess = facts.language() == null || facts.language().isBlank() ? LanguageGuess.ofDocument(doc)
                : LanguageGuess.NONE;
        return new Inspection(facts, pages.result(), tree.hasRoot(), structure,
                widgets.fields(formTagged, pages), OutlineReport.read(doc.getDocumentCatalog(), pages), guess);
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
}
