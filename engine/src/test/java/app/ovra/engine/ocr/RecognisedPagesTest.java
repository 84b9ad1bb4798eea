package app.ovra.engine.ocr;

import static org.junit.jupiter.api.Assertions.assertEquals;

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
}
