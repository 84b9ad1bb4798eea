package app.ovra.engine.autotag;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class LayoutWriterTest {
    /** A block of lines "top:text@x0-x1" separated by "/". */
    private static Blocks.Block block(String spec) {
        Blocks.Block b = new Blocks.Block();
        for (String l : spec.split("/")) {
            String[] p = l.split(":", 2);
            b.lines.add(TextLines.line(Double.parseDouble(p[0]), p[1]));
        }
        return b;
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        // The end of one page (lines near its foot), then the top of the next; the column runs from 72 to 540.
        "a full line that ends a sentence carries on|"
                + "100:A paragraph that runs along the line@72-540/86:and ends a sentence at the margin.@72-539|"
                + "720:The next sentence goes on here@72-540/706:and ends.@72-200|true",
        "a short line that ends a sentence ends its paragraph|"
                + "100:A paragraph that runs along the line@72-540/86:and ends.@72-200|"
                + "720:The next paragraph starts here@72-540/706:and ends.@72-200|false",
        "one full line that ends a sentence carries on|"
                + "100:The first line of a paragraph ends a sentence at the margin.@72-539|"
                + "720:The next sentence goes on here@72-540/706:and ends.@72-200|true",
        "one short line that ends a sentence ends its paragraph|"
                + "100:A paragraph of one line.@72-300|"
                + "720:The next paragraph starts here@72-540/706:and ends.@72-200|false",
        "one line that ends a sentence before one line is no guide|"
                + "100:A paragraph of one line at the margin.@72-539|720:Another line.@72-540|false",
        "a line that breaks off mid-sentence carries on|"
                + "100:A paragraph that runs along the line@72-540/86:and breaks off@72-200|"
                + "720:in the middle of a sentence.@72-300|true",
    })
    void aParagraphCarriesOnOverThePage(String title, String prev, String next, boolean carries) {
        assertEquals(carries, LayoutWriter.carriesOn(block(prev), block(next), false), title);
    }
}
