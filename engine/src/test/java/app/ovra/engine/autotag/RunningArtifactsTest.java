package app.ovra.engine.autotag;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class RunningArtifactsTest {
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        // Lines "text@x0-x1@top" separated by ";"; the indexes of those drawn again over an earlier one.
        "a heading drawn twice over itself is read once|2.1. Removal@58-240@505;2.1. Removal@58-240@505;"
                + "Starting with the release@50-480@474|1",
        "a shadow a little off is read once|Offer@58-140@505;Offer@59-141@504|1",
        "the same words elsewhere on the page are read each time|Note@58-100@505;Note@58-100@400;Note@300-342@505|",
        "other words at the same place are no second impression|Offer@58-140@505;Other@58-140@505|",
    })
    void textDrawnAgainOverItselfIsReadOnce(String title, String spec, String again) {
        List<Line> lines = new ArrayList<>();
        for (String l : spec.split(";")) {
            String[] p = l.split("@");
            lines.add(TextLines.line(Double.parseDouble(p[2]), p[0] + "@" + p[1]));
        }
        var found = RunningArtifacts.overdrawn(lines);
        List<String> at = new ArrayList<>();
        for (int i = 0; i < lines.size(); i++) {
            if (found.contains(lines.get(i))) {
                at.add(String.valueOf(i));
            }
        }
        assertEquals(again == null ? "" : again, String.join(",", at), title);
    }
}
