package app.ovra.engine.ocr;

import static org.junit.jupiter.api.Assertions.assertEquals;

import app.ovra.engine.base.Json;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class RecognisedPagesTest {
    @ParameterizedTest(name = "\"{0}\"")
    @CsvSource(delimiter = '|', value = {
        "经 济 发 展|经济发展",
        "東京 の 住所 です。 はい|東京の住所です。はい",
        "报告 11 : 提高|报告 11 : 提高",
        "PDF 文档 OCR|PDF 文档 OCR",
        "한국어 문장|한국어 문장",
        "plain  English text|plain  English text",
        "中 ， 文|中，文"})
    void spacesBetweenChineseOrJapaneseCharactersAreRemoved(String in, String out) {
        assertEquals(out, RecognisedPages.joinIdeographs(in));
    }

    /** Pieces as [code points, x, width] each become character ranges of the text; any that do not fit are dropped. */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "cells|Plan 4 EUR|[4, 0.1, 0.2, 5, 0.5, 0.2]|0-4@0.1 5-10@0.5",
        "a wide character counts once|\uD835\uDC00 x|[1, 0.1, 0.1, 1, 0.5, 0.1]|0-2@0.1 3-4@0.5",
        "x clipped to the line|Plan 4 EUR|[4, 0.0, 0.2, 5, 0.5, 0.9]|0-4@0.1 5-10@0.5",
        "too few characters|Plan 4 EUR|[4, 0.1, 0.2, 4, 0.5, 0.2]|",
        "too many|Plan 4 EUR|[4, 0.1, 0.2, 9, 0.5, 0.2]|",
        "no space between|Plan4 EUR|[4, 0.1, 0.2, 5, 0.5, 0.2]|",
        "one piece|Plan|[4, 0.1, 0.2]|",
        "not numbers|Plan 4 EUR|[4, 0.1, 0.2, \"5\", 0.5, 0.2]|"})
    void piecesBecomeCharacterRanges(String name, String text, String pieces, String expected) throws Exception {
        RecognisedLine line = RecognisedPages.normalised(text, 0.1, 0.1, 0.7, 0.05, 0.9);
        RecognisedLine with = RecognisedPages.withPieces(line, text, Json.MAPPER.readTree(pieces));
        StringBuilder got = new StringBuilder();
        for (RecognisedLine.Piece p : with.pieces()) {
            got.append(got.length() == 0 ? "" : " ").append(p.from()).append('-').append(p.to()).append('@')
                    .append(Math.round(p.x() * 100) / 100.0);
        }
        assertEquals(expected == null ? "" : expected, got.toString());
    }
}
