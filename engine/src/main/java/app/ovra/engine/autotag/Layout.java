package app.ovra.engine.autotag;

import app.ovra.engine.content.Box;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.apache.pdfbox.cos.COSDictionary;

/**
 * What {@link LayoutAnalysis} found on a document's pages, for {@link LayoutWriter} to write as structure: each
 * page's blocks of text and other units in reading order, with headings and their levels, captions and list items
 * already told apart; the lines left as artifacts; the body text's style; whether any page was read in columns;
 * and how many links, form fields and other annotations there are.
 *
 * @param artifacts the running headers, footers and page numbers (compared by identity)
 */
record Layout(List<Page> pages, double bodySize, boolean bodyBold, Set<Line> artifacts, boolean multiColumn, int links,
        int formFields, int annotations) {

    /** An entry of a page's reading order: a {@link Blocks.Block} of text, or a unit other than a line. */
    interface Entry {}

    /** Unit of reading order on a page. */
    sealed interface Unit extends Entry permits LineUnit, FigureUnit, TableUnit, AnnotUnit, FormTextUnit {
        Box box();
    }

    /** A line while the reading order is decided; in a page's order its lines stand grouped in blocks. */
    record LineUnit(Line line) implements Unit {
        public Box box() {
            return line.box;
        }
    }

    record FigureUnit(Box box, List<Integer> ops) implements Unit {}

    record TableUnit(RuledTables.Grid grid, List<List<List<Line>>> cells) implements Unit {
        public Box box() {
            return grid.box();
        }
    }

    record AnnotUnit(Box box, COSDictionary annotation, String type, String alt) implements Unit {}

    record FormTextUnit(Box box, int op) implements Unit {}

    /**
     * One page.
     *
     * @param order its blocks and units in reading order
     * @param captions the caption block of a figure or table unit (keyed by identity)
     * @param linkOps text operators that lie in a link's rectangle, to the link annotations whose Link element
     *     holds them (the one that reached them first, and any other that lies over nothing else)
     * @param recognised the recognised lines of the page, or null
     */
    record Page(PageModel model, List<Entry> order, Map<Unit, Blocks.Block> captions,
            Map<Integer, List<COSDictionary>> linkOps, List<RecognisedTextLayer.Line> recognised) {}
}
