package app.ovra.engine.autotag;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.List;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class BlocksTest {
    @ParameterizedTest(name = "\"{0}\" is a caption: {1}")
    @CsvSource(delimiter = '|', value = {
        "Figure 1: The team at work|true",
        "Fig. 12 Overview|true",
        "Table 3.2 - Results|true",
        "Abbildung 4: Aufbau|true",
        "Figure IV|true",
        "Figure evaluation|false",
        "Tables of contents are useful|false",
        "The figure 1 shows|false",
    })
    void captionsNeedAKeywordAndANumber(String text, boolean caption) {
        assertEquals(caption, Blocks.isCaptionText(text));
    }

    @ParameterizedTest(name = "{0} -> label {1}")
    @CsvSource(delimiter = '|', value = {
        "\u2022@80-85;First item@98-150|\u2022",
        "1.@80-88;Step one@98-150|1.",
        "a)@80-88;Lettered@98-150|a)",
        "iv.@80-90;Roman@98-150|iv.",
        "1. Step in one operator@80-200|1. Step in one operator",
        "-@80-84;Dash item@98-150|-",
        "- dash at the start of a sentence@80-200|",
        "o@80-84;Symbol-font bullet@98-150|o",
        "\ue008@80-85@OpenSymbol;Private-use bullet@98-150|\ue008",
        "\uf0a8@80-85@Wingdings;Private-use square@98-150|\uf0a8",
        "l@80-85@Wingdings-Regular;Wingdings disc read as a letter@98-150|l",
        "n@80-85@SymbolMT;Symbol square read as a letter@98-150|n",
        "l@80-85;A letter in the body font is no label@98-150|",
        "abc@80-95@Wingdings;Words in a symbol font@98-150|",
        "only words here@80-200|",
        "\u2022@80-85|",
        "1. @80-92;A marker drawn with its space@92-150|1.",
        "1.@80-88;Text touching the number@88-150|",
        "1@80-86;.@86-89;A label drawn glyph by glyph@98-150|1",
        "1@80-86;.@86-89;5@89-95;percent drawn glyph by glyph@98-150|",
        "12.5 percent more@80-200|",
    })
    void listLabelsStartALine(String spec, String label) {
        PageModel.Paint found = Blocks.listLabel(TextLines.line(711, spec));
        assertEquals(label == null ? null : label, found == null ? null : found.text().strip());
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        // Body lines 14.3 apart; a gap of a paragraph; a hyphenated line end.
        "two lines of a paragraph|700;685.7|1",
        "paragraph spacing splits|700;685.7;664.4|2",
        "a column change splits|400;385.7;700|2",
    })
    void groupsLinesIntoParagraphs(String title, String tops, int blocks) {
        List<Line> lines = new java.util.ArrayList<>();
        for (String t : tops.split(";")) {
            lines.add(TextLines.line(Double.parseDouble(t), "words of a full line of running text@72-540"));
        }
        assertEquals(blocks, Blocks.group(lines).size());
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        // Lines 14.3 apart, paragraphs 21.3 apart; the item's text starts at 98, right of its label at 80.
        "a further paragraph at the item's text margin stays in the item|"
                + "\u2022@80-85;An item whose text runs across@98-540@700;to a second line@98-300@685.7;"
                + "A second paragraph of the item@98-400@664.4;Body text after the list@72-540@643.1|3;1",
        "a paragraph at the margin after an item is its own|"
                + "\u2022@80-85;An item of one line@98-300@700;Body text after the list@72-540@678.7|1;1",
        "a numbered item's second paragraph|"
                + "1.@80-90;Step one of the procedure@98-400@700;Its second paragraph@98-300@678.7;"
                + "2.@80-90;Step two@98-200@657.4|2;1",
        "a number that wrapped to the start of a line continues its paragraph|"
                + "Blocks are rounded up to a multiple of 8 or@72-540@700;16. This keeps them aligned.@72-300@685.7|2",
        "a list's next number starts an item|"
                + "1.@80-90;Step one of the procedure@98-400@700;2.@80-90;Step two@98-200@685.7|1;1",
        "a number after a finished sentence starts an item|"
                + "The steps are these.@72-300@700;2.@72-82;Step two@90-200@685.7|1;1",
        "a paragraph further than a paragraph's spacing below is its own|"
                + "\u2022@80-85;An item@98-300@700;Text far below it@98-300@660|1;1",
    })
    void listItemsKeepTheirParagraphs(String title, String spec, String sizes) {
        List<Line> lines = new java.util.ArrayList<>();
        // Each line: its operators "text@x0-x1" joined by ";", the last one carrying "@top".
        StringBuilder ops = new StringBuilder();
        for (String op : spec.split(";")) {
            String[] p = op.split("@");
            ops.append(ops.length() > 0 ? ";" : "").append(p[0]).append('@').append(p[1]);
            if (p.length > 2) {
                lines.add(TextLines.line(Double.parseDouble(p[2]), ops.toString()));
                ops.setLength(0);
            }
        }
        List<Blocks.Block> blocks = Blocks.group(lines);
        assertEquals(sizes, String.join(";", blocks.stream().map(b -> String.valueOf(b.lines.size())).toList()), title);
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        // Body text 11 points with lines 14 apart, code 9 points (see TextLines.line); a line "top:operators".
        "a line of code with the sentence's full stop stays in its paragraph|"
                + "700:You should not include@72-540/686:bzlib_private.h@72-150@NotoSansMono@9;.@150-153|2",
        "a line sized by its code, though half of it is text, stays in its paragraph|"
                + "700:Modules are installed in the directory@72-540/686:~usr~lib~python2.Y~dist-packages"
                + "@72-220@NotoSansMono@9;where 2.Y is the version.@224-400|2",
        "a line of text after a line mostly of code stays in the paragraph|"
                + "700:BZ2_bzBuffToBuffCompress and BZ2_bzBuffToBuffDecompress@72-420@NotoSansMono@9;"
                + "are provided.@422-540/686:They compress data in memory.@72-300|2",
        "a line left short by a long identifier that would not fit stays in its paragraph|"
                + "700:Words of a full line of running text@72-540/686:and a shorter line that ends.@72-460"
                + "/672:BZ2_bzCompressEnd should then be called.@72-300|3",
        "a short line that ends a sentence ends its paragraph when the next word would have fitted|"
                + "700:Words of a full line of running text@72-540/686:and a shorter line that ends.@72-460"
                + "/672:It goes on.@72-150|2;1",
        "a line of a code block after a paragraph is its own|"
                + "700:Import the module with the statement@72-540/686:import foo@72-130@NotoSansMono@9|1;1",
        "a code block set under an item's text belongs to the item|"
                + "700:\u2022@80-85;With debug information:@98-300/670:Invalid write@104-200@NotoSansMono@9"
                + "/657:at 0x80483BF: really@120-300@NotoSansMono@9|3",
        "text at the margin after an item's code block is its own|"
                + "700:\u2022@80-85;With debug information:@98-300/670:Invalid write@104-200@NotoSansMono@9"
                + "/644:Text after the list@72-540|2;1",
        "a numbered sub-entry under a contents entry is its own|"
                + "700:1.@80-88;Background@98-200/686:1.1. How do you say it?@120-300|1;1",
    })
    void codeKeepsToTheTextItIsSetIn(String title, String spec, String sizes) {
        List<Line> lines = new java.util.ArrayList<>();
        for (String l : spec.split("/")) {
            String[] p = l.split(":", 2);
            lines.add(TextLines.line(Double.parseDouble(p[0]), p[1]));
        }
        List<Blocks.Block> blocks = Blocks.group(lines);
        assertEquals(sizes, String.join(";", blocks.stream().map(b -> String.valueOf(b.lines.size())).toList()), title);
    }

    @ParameterizedTest(name = "{0}: {1}")
    @CsvSource(delimiter = '|', value = {
        "Introduction ........................ 3@72-540|true",
        "2.1 Scope \u00b7\u00b7\u00b7\u00b7\u00b7\u00b7 12@72-540|true",
        "Method@72-120;....................... 7@130-540|true",
        "The year 2019 was good. It ended in 2020@72-540|false",
        "Wait... 12@72-540|false",
    })
    void tableOfContentsEntriesEndInAPageNumber(String spec, boolean entry) {
        assertEquals(entry, Blocks.isTocEntry(TextLines.line(700, spec)));
    }
}
