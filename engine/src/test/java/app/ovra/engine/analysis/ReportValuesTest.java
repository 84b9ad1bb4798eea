package app.ovra.engine.analysis;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

class ReportValuesTest {
    /** Runs of ASCII whitespace become one space; other whitespace is left to the strip. */
    @ParameterizedTest
    @ValueSource(strings = {"", " ", "  ", "a", "a b", "a  b", " a ", "\ta\n", "a\r\n\r\nb", "a \u000B\f b",
        "a\u00A0 b", "\u2003a\u2003", "a\u001Cb", "x \n", "\n\n\n", "é  ü\t😀 "})
    void collapsesLikeTheWhitespaceRegex(String s) {
        assertEquals(s.replaceAll("\\s+", " "), ReportValues.collapseSpaces(s));
        assertEquals(s.replaceAll("\\s+", " ").strip(), ReportValues.cap(s, 1000));
    }

    @ParameterizedTest
    @ValueSource(strings = {"", "a", "a b c", "a\u00A0\u00A0b"})
    void cleanTextIsNotCopied(String s) {
        assertSame(s, ReportValues.collapseSpaces(s));
    }

    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "abcdef|3|abc…",
        "'  ab   cd  '|4|ab c…",
        "'ab cd'|5|ab cd",
        "'a\t\tb'|3|a b",
    })
    void cutsAfterCollapsing(String s, int n, String expected) {
        assertEquals(expected, ReportValues.cap(s, n));
    }

    @Test
    void neverCutsInsideASurrogatePair() {
        assertEquals("ab…", ReportValues.cap("ab😀cd", 3));
        assertEquals("", ReportValues.cap(null, 3));
    }
}
