package app.ovra.engine.autotag;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import app.ovra.engine.edits.Fixtures;
import com.fasterxml.jackson.databind.JsonNode;
import java.io.File;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDPageContentStream;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.apache.pdfbox.pdmodel.font.PDType0Font;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Borderless tables the way office suites draw them: each cell's text on its own, a cell that wraps set beside the
 * middle of the other cells of its row, empty cells, header words in bold, and a table beside a column of running
 * text on a two-column page.
 */
class OfficeTablesTest {
    @TempDir
    Path dir;

    private static final String FONTS = "/usr/share/fonts/truetype/liberation/";

    /** Text drawn at a baseline: "text@x,y" in points, bold when {@code bold}. */
    private record Word(String text, double x, double y, boolean bold) {}

    private Path pdf(String name, List<Word> words) throws Exception {
        Path p = dir.resolve(name + ".pdf");
        try (PDDocument doc = new PDDocument()) {
            PDPage page = new PDPage(PDRectangle.A4);
            doc.addPage(page);
            PDType0Font regular = PDType0Font.load(doc, new File(FONTS + "LiberationSans-Regular.ttf"));
            PDType0Font bold = PDType0Font.load(doc, new File(FONTS + "LiberationSans-Bold.ttf"));
            try (PDPageContentStream cs = new PDPageContentStream(doc, page)) {
                for (Word w : words) {
                    cs.beginText();
                    cs.setFont(w.bold() ? bold : regular, w.bold() && w.text().length() < 20 && w.y() > 780 ? 18 : 10);
                    cs.newLineAtOffset((float) w.x(), (float) w.y());
                    cs.showText(w.text());
                    cs.endText();
                }
            }
            doc.save(p.toFile());
        }
        return p;
    }

    /** Tags a fixture; the output must be compliant and look as the input did. Returns its structure. */
    private List<Trees.Element> tagged(Path in) throws Exception {
        Path out = dir.resolve(in.getFileName().toString().replace(".pdf", "-out.pdf"));
        JsonNode r = VectorAutoTagTest.run(in, out);
        Fixtures.assertSameRendering(in, out);
        assertTrue(r.path("compliant").asBoolean(), r.toPrettyString());
        return Trees.elements(out);
    }

    /** The tagged tables: per table, per row, the cells' text joined by "|". */
    private static List<List<String>> tables(List<Trees.Element> els) {
        List<List<String>> out = new ArrayList<>();
        for (int i = 0; i < els.size(); i++) {
            if (!els.get(i).type().equals("Table")) {
                continue;
            }
            List<String> rows = new ArrayList<>();
            int depth = els.get(i).depth();
            int trDepth = -1;
            for (int k = i + 1; k < els.size() && els.get(k).depth() > depth; k++) {
                Trees.Element e = els.get(k);
                if (e.type().equals("TR")) {
                    rows.add("");
                    trDepth = e.depth();
                } else if (e.type().matches("TH|TD") && e.depth() == trDepth + 1) {
                    String r = rows.remove(rows.size() - 1);
                    rows.add(r.isEmpty() && e.text().isEmpty() && !rows.isEmpty() ? "|" : (r + (r.isEmpty() ? "" : "|") + e.text()));
                }
            }
            out.add(rows);
        }
        return out;
    }

    private static final String[][] SCHEDULE = {
        {"Component", "Owner", "Notes"},
        {"Parser", "Alice Moreau", "Done"},
        {"Renderer", "Bruno Keller", "Waits for the new font cache"},
        {"Checker", "Chen Wei", ""},
        {"Installer", "Dana Novak", "Signed builds"},
        {"Help pages", "Emil Berg", "Draft"},
    };

    /**
     * A borderless 6x3 table under a paragraph: "Alice Moreau" wraps onto two lines with the other cells of its
     * row set beside its middle, "Waits for the new font cache" wraps with the others beside its first line, and
     * Checker's notes are empty. The header words are bold.
     */
    private static List<Word> schedule(double top, double[] colX) {
        List<Word> w = new ArrayList<>();
        double y = top;
        double leading = 12.6;
        double pitch = 17.2;
        for (int r = 0; r < SCHEDULE.length; r++) {
            String[] row = SCHEDULE[r];
            if (r == 1) {
                w.add(new Word("Alice", colX[1], y, false));
                w.add(new Word("Moreau", colX[1], y - leading, false));
                w.add(new Word(row[0], colX[0], y - leading / 2, false));
                w.add(new Word(row[2], colX[2], y - leading / 2, false));
                y -= pitch + leading;
                continue;
            }
            if (r == 2) {
                w.add(new Word("Waits for the new font", colX[2], y, false));
                w.add(new Word("cache", colX[2], y - leading, false));
                w.add(new Word(row[0], colX[0], y, false));
                w.add(new Word(row[1], colX[1], y, false));
                y -= pitch + leading;
                continue;
            }
            for (int c = 0; c < 3; c++) {
                if (!row[c].isEmpty()) {
                    w.add(new Word(row[c], colX[c], y, r == 0));
                }
            }
            y -= pitch;
        }
        return w;
    }

    @Test
    void aBorderlessTableWithAWrappedAndAnEmptyCellIsOneTableWithItsGrid() throws Exception {
        List<Word> words = new ArrayList<>();
        words.add(new Word("Project handbook", 57, 790, true));
        words.add(new Word("The schedule for the spring release lists every component of the program, who owns it,", 57, 740, false));
        words.add(new Word("and what is left to do before the release can be built and signed by the team.", 57, 727, false));
        words.addAll(schedule(700, new double[] {60, 135, 215}));
        words.add(new Word("Owners update their row when the state of their work changes, and nobody else does.", 57, 560, false));
        List<Trees.Element> els = tagged(pdf("schedule", words));
        assertEquals(List.of(List.of("Component|Owner|Notes", "Parser|Alice Moreau|Done",
                "Renderer|Bruno Keller|Waits for the new font cache", "Checker|Chen Wei|", "Installer|Dana Novak|Signed builds",
                "Help pages|Emil Berg|Draft")), tables(els));
        assertTrue(els.stream().noneMatch(e -> e.type().matches("H\\d") && e.text().matches("Component|Owner|Notes")),
                "header words in a table row are no headings");
    }

    @Test
    void aTableInTheRightColumnHoldsNoTextOfTheLeftColumn() throws Exception {
        String[] left = {"Readers of this report will find the figures of the", "last quarter in the column on the right. The",
            "numbers were collected by the office in the first", "week of the month and checked twice before they",
            "were printed. Where a value is missing the office", "had no answer in time, and the cell is left empty",
            "on purpose so that nobody reads a zero where", "there is no figure at all. The plans differ in the",
            "number of seats and in the support that comes", "with them; the school plan is free for schools.",
            "The office keeps these figures for ten years and", "answers questions about them by letter only."};
        String[][] prices = {{"Plan", "Price"}, {"Basic", "4 EUR"}, {"Team", "12 EUR"}, {"School", "free"},
            {"Office", "30 EUR"}, {"Library", ""}, {"Enterprise", "on request"}};
        List<Word> words = new ArrayList<>();
        words.add(new Word("Quarterly figures", 57, 790, true));
        for (int i = 0; i < left.length; i++) {
            words.add(new Word(left[i], 57, 750 - 11.5 * i, false));
        }
        words.add(new Word("Most readers look at the table first: the prices", 306, 750, false));
        words.add(new Word("include tax and are given for a month of use.", 306, 738.5, false));
        for (int r = 0; r < prices.length; r++) {
            double y = 715 - 20.3 * r;
            words.add(new Word(prices[r][0], 308, y, r == 0));
            if (!prices[r][1].isEmpty()) {
                words.add(new Word(prices[r][1], 414, y, r == 0));
            }
        }
        List<Trees.Element> els = tagged(pdf("twocol", words));
        assertEquals(List.of(List.of("Plan|Price", "Basic|4 EUR", "Team|12 EUR", "School|free", "Office|30 EUR", "Library|",
                "Enterprise|on request")), tables(els));
        assertTrue(els.stream().noneMatch(e -> e.type().matches("H\\d") && e.text().matches("Plan|Price")));
    }
}
