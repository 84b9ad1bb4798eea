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
        "12.5 percent more@80-200|",
    })
    void listLabelsStartALine(String spec, String label) {
        PageModel.Paint found = Blocks.listLabel(TextLines.line(711, spec));
        assertEquals(label == null ? null : label, found == null ? null : found.text());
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
