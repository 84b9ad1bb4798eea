package app.ovra.engine.autotag;

import static org.junit.jupiter.api.Assertions.assertEquals;

import app.ovra.engine.content.Box;
import app.ovra.engine.content.PaintKind;
import app.ovra.engine.content.TextStyle;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class HeadingsTest {
    private static int op;

    /**
     * Lines of a page, each its own block: "text@x0-x1@top" (or "text@x0-x1@top@size@font" for another size and
     * face than the body's) separated by ";", a leading "*" for bold text (the body is 11-point regular), a leading
     * "+" for a line that continues the block before.
     */
    private static List<Blocks.Block> page(String spec) {
        List<Blocks.Block> out = new ArrayList<>();
        for (String w : spec.split(";")) {
            boolean more = w.startsWith("+");
            w = more ? w.substring(1) : w;
            boolean bold = w.startsWith("*");
            String[] p = (bold ? w.substring(1) : w).split("@");
            String[] x = p[1].split("-");
            double top = Double.parseDouble(p[2]);
            double size = p.length > 3 ? Double.parseDouble(p[3]) : 11;
            Blocks.Block b = more ? out.get(out.size() - 1) : new Blocks.Block();
            b.lines.add(new Line(new PageModel.Paint(op++, PaintKind.TEXT,
                    new Box(Double.parseDouble(x[0]), top - size, Double.parseDouble(x[1]), top), p[0],
                    new TextStyle(size, bold, false, p.length > 4 ? p[4] : "Body"))));
            if (!more) {
                out.add(b);
            }
        }
        return out;
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "a bold line alone is a heading|*Results@57-110@740;Some text of the body that runs across the page@57-540@720|Results",
        "bold column headers over rows of cells are no headings|"
                + "*Component@60-110@700;*Owner@135-165@700;*Notes@215-240@700;"
                + "Parser@60-92@683;Alice@135-160@683;Done@215-238@683;"
                + "Checker@60-100@666;Chen Wei@135-182@666|",
        "a heading beside a line of the other column stays one|"
                + "*Prices@306-348@700;free for public schools.@57-157@700;"
                + "Monthly price of each plan and what it holds for you@306-540@683;"
                + "The project keeps its documents in a plain format so@57-287@683|Prices",
        "bold headings each over their text stay headings|*Results@57-110@740;Some text of the body@57-540@720;"
                + "*Discussion@57-130@700;More text of the body@57-540@680|Results,Discussion",
        "a run of bold lines (a contents list) holds no heading|*Table of Contents@57-160@740;"
                + "*1. Introduction@57-140@725;*2. Usage@57-120@710;Some text of the body@57-540@690|",
        "a bold line over a block of bold lines (entries read as one paragraph) is no heading|"
                + "*Table of Contents@57-160@740;*2.1. NAME@70-140@725;+*2.2. SYNOPSIS@70-150@711;"
                + "Some text of the body@57-540@690|",
        "a bold term over its indented description is no heading|*-c --stdout@57-120@740;"
                + "Compress or decompress to standard output.@90-400@722;*-d --decompress@57-130@700;"
                + "Force decompression.@90-300@682|",
        "a manual page's section titles set a little larger over indented text are headings|*NAME@57-95@740@12;"
                + "bash - GNU Bourne-Again SHell@90-300@722;*OPTIONS@57-110@700@12;"
                + "If the -c option is present, commands are read from a string.@90-400@682|NAME,OPTIONS",
        "a subsection's number and title set a little larger is a heading|3.5.1. Interpreter name@57-180@740@12;"
                + "Some text of the body@57-540@720|3.5.1. Interpreter name",
        "a subsection's number and title at the body's size is no heading|3.5.1. Interpreter name@57-180@740;"
                + "Some text of the body@57-540@720|",
        "a bold line that ends in a colon leads into what follows|*Or like this:@57-120@740;"
                + "Some text of the body@57-540@720|",
        "a bold heading over a paragraph with a first-line indent stays one|*Results@57-110@740;"
                + "The first line of the paragraph is indented@75-540@720;+and the next is not@57-300@706|Results",
    })
    void boldLinesThatHeadTheirTextAreHeadings(String title, String spec, String headings) {
        assertEquals(headings == null ? List.of() : List.of(headings.split(",")), headings(spec, false), title);
    }

    /** The headings found among a page's lines (see {@link #page}), by text, with their levels if asked. */
    private static List<String> headings(String spec, boolean levels) {
        List<Blocks.Block> blocks = page(spec);
        Headings.classify(List.of(new ArrayList<>(blocks)), new BodyStyle(11, false));
        return blocks.stream().filter(b -> b.role == Blocks.Role.HEADING)
                .map(b -> levels ? b.text() + " " + b.level : b.text()).toList();
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "numbered lines that repeat later headings are contents entries|"
                + "1. Introduction@57-140@740;2. Usage@57-120@726;*Chapter 1. Introduction@57-200@700;"
                + "Some text of the body@57-540@680;*2. Usage@57-140@660;More text of the body@57-540@640|"
                + "TOC_ENTRY,TOC_ENTRY,HEADING,PARAGRAPH,HEADING,PARAGRAPH",
        "a no-break space after a heading's number is a space|"
                + "1. Introduction@57-140@740;2. Usage@57-120@726;*1.\u00a0Introduction@57-200@700@16;"
                + "Some text of the body@57-540@680;*2.\u00a0Usage@57-140@660@16;More text of the body@57-540@640|"
                + "TOC_ENTRY,TOC_ENTRY,HEADING,PARAGRAPH,HEADING,PARAGRAPH",
        "entries read as one paragraph are split into entries|"
                + "2.1. Name@70-140@740;+2.2. Synopsis@70-150@726;*2.1. Name@57-160@700;"
                + "Some text of the body@57-540@680;*2.2. Synopsis@57-140@660;More text of the body@57-540@640|"
                + "TOC_ENTRY,TOC_ENTRY,HEADING,PARAGRAPH,HEADING,PARAGRAPH",
        "numbered lines that no heading repeats stay|"
                + "1. Buy seed@57-140@740;2. Sow it@57-120@726;*Sowing@57-200@700;Some text of the body@57-540@680|"
                + "PARAGRAPH,PARAGRAPH,HEADING,PARAGRAPH",
        "a bold line over the entries is their title|"
                + "*Table of Contents@57-160@760;1. Introduction@57-140@740;2. Usage@57-120@726;"
                + "*Chapter 1. Introduction@57-200@700@16;Some text of the body@57-540@680;*2. Usage@57-140@660@16;"
                + "More text of the body@57-540@640|PARAGRAPH,TOC_ENTRY,TOC_ENTRY,HEADING,PARAGRAPH,HEADING,PARAGRAPH",
        "a bold line over entries with dot leaders is their title|"
                + "*Contents@57-160@760;Introduction ........ 3@57-540@740;Usage ........ 5@57-540@726;"
                + "Some text of the body@57-540@700|PARAGRAPH,TOC_ENTRY,TOC_ENTRY,PARAGRAPH",
        "a line that repeats an earlier heading stays|"
                + "*1. Introduction@57-200@740;Some text of the body@57-540@720;1. Introduction@57-140@700|"
                + "HEADING,PARAGRAPH,PARAGRAPH",
    })
    void contentsEntriesRepeatLaterHeadings(String title, String spec, String roles) {
        List<Layout.Entry> order = new ArrayList<>(page(spec));
        order.forEach(e -> {
            if (Blocks.isTocEntry(((Blocks.Block) e).first())) {
                ((Blocks.Block) e).role = Blocks.Role.TOC_ENTRY;
            }
        });
        Headings.classify(List.of(order), new BodyStyle(11, false));
        assertEquals(roles, String.join(",", order.stream().map(e -> ((Blocks.Block) e).role.name()).toList()), title);
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "a monospaced heading set smaller takes the level of the style a little larger|"
                + "*Guide@57-200@760@24;Some text of the body@57-540@740;*Matching@57-200@720@14;"
                + "Some text of the body@57-540@700;*<dir>@57-120@680@11.4@NotoSansMono-Bold;"
                + "Some text of the body@57-540@660|Guide 1,Matching 2,<dir> 2",
        "a monospaced heading of a style's size takes its level|"
                + "*Guide@57-200@760@24;Some text of the body@57-540@740;*Matching@57-200@720@14;"
                + "Some text of the body@57-540@700;*<dir>@57-120@680@14@LiberationMono-Bold;"
                + "Some text of the body@57-540@660|Guide 1,Matching 2,<dir> 2",
        "a monospaced heading far smaller than any style ranks on its own|"
                + "*Guide@57-200@760@24;Some text of the body@57-540@740;*Matching@57-200@720@18;"
                + "Some text of the body@57-540@700;*<dir>@57-120@680@11.4@NotoSansMono-Bold;"
                + "Some text of the body@57-540@660|Guide 1,Matching 2,<dir> 3",
    })
    void headingLevelsRankTheWholeStyle(String title, String spec, String levels) {
        assertEquals(List.of(levels.split(",")), headings(spec, true), title);
    }
}
