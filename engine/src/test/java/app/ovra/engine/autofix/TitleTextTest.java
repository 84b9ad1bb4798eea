package app.ovra.engine.autofix;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class TitleTextTest {
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', nullValues = "NONE", textBlock = """
            Annual Report 2025                                  | Annual Report 2025
            '  Debian   Reference  '                            | Debian Reference
            iPhone Setup Guide                                  | iPhone Setup Guide
            Chapter 3: Results and Discussion                   | Chapter 3: Results and Discussion
            Über die Sicherheit von Brücken                     | Über die Sicherheit von Brücken
            The "Quoted" Handbook                               | The "Quoted" Handbook
            "calling convention". The "cal…                     | NONE
            libapt-inst libraries which higher-level            | NONE
            and the results were better than expected           | NONE
            This is one sentence. This is another               | NONE
            Results of the                                      | NONE
            The long road...                                    | NONE
            Dear Reader,                                        | NONE
            '"Unclosed quotation'                               | NONE
            x                                                   | NONE
            Untitled                                            | NONE
            Untitled-1                                          | NONE
            untitled document                                   | NONE
            Untitled Symphony No. 2                             | Untitled Symphony No. 2
            """)
    void aTitleIsAWholeLineNotAFragment(String text, String expected) {
        assertEquals(expected, TitleText.wholeTitle(text));
    }

    @org.junit.jupiter.api.Test
    void aLineLongerThanATitleIsBodyText() {
        assertEquals(null, TitleText.wholeTitle("A".repeat(TitleText.MAX_LENGTH + 1)));
        assertEquals("A".repeat(TitleText.MAX_LENGTH), TitleText.wholeTitle("A".repeat(TitleText.MAX_LENGTH)));
    }
}
