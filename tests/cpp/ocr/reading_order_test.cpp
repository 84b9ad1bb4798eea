// Reading order, language detection and the pages' JSON form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "german_locale.hpp"
#include "ocr.hpp"

namespace ovra::ocr {
namespace {

// Builds a line at a fixed 0.9 confidence, with the box given as x, y, width, height, so each case
// states only position and, where it matters, width; the default height of 0.02 is what the row
// cases below measure against.
OcrLine line(const std::string& text, double x, double y, double w = 0.3, double h = 0.02) {
    return OcrLine{text, {x, y, w, h}, 0.9};
}

// Reduces lines to their texts, so each EXPECT_EQ checks order alone and a failure prints readable
// strings rather than whole structs.
std::vector<std::string> texts(const std::vector<OcrLine>& lines) {
    std::vector<std::string> out;
    for (const OcrLine& l : lines) out.push_back(l.text);
    return out;
}

// The first two cases fix the row rule: tops 0.010 apart join one row and are read by x, tops
// 0.015 apart stay two rows; the reversed chain shows the same three positions give a different
// order when the input order changes.
TEST(SortRowMajor, OrdersRowsThenColumnsByInsertion) {
    // A line with NaN position is expected to stay where it was between its neighbours, so the
    // sort must neither move it nor let other lines pass it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<OcrLine> lines;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"tops 0.100 and 0.110 share a row", {line("right", 0.5, 0.100), line("left", 0.1, 0.110)}, {"left", "right"}},
        {"tops 0.100 and 0.115 are two rows",
         {line("upper", 0.5, 0.100), line("lower", 0.1, 0.115)},
         {"upper", "lower"}},
        {"rows top to bottom", {line("c", 0.1, 0.5), line("a", 0.1, 0.1), line("b", 0.1, 0.3)}, {"a", "b", "c"}},
        // Sharing a row is not transitive: a-b and b-c share rows, a-c do not. The insertion decides.
        {"chain of near rows", {line("a", 0.3, 0.00), line("b", 0.2, 0.01), line("c", 0.1, 0.02)}, {"b", "a", "c"}},
        {"chain of near rows reversed",
         {line("c", 0.1, 0.02), line("b", 0.2, 0.01), line("a", 0.3, 0.00)},
         {"c", "b", "a"}},
        {"equal lines keep their order",
         {line("first", 0.2, 0.2), line("second", 0.2, 0.2), line("top", 0.2, 0.1)},
         {"top", "first", "second"}},
        {"a NaN top comes before nothing and nothing passes it",
         {line("low", 0.1, 0.5), line("nan", nan, nan), line("high", 0.1, 0.1)},
         {"low", "nan", "high"}},
        {"empty", {}, {}},
    };
    // Each case sorts its own copy because cases is const, and the name goes into the message to
    // tell which case failed.
    for (const Case& c : cases) {
        std::vector<OcrLine> lines = c.lines;
        sort_row_major(lines);
        EXPECT_EQ(texts(lines), c.expected) << c.name;
    }
}

// Three lines on each side of the middle, well apart.
std::vector<OcrLine> two_columns(int left_count, int right_count) {
    // Lines go in L then R for each row, so the input is already row-major; when the counts differ
    // the longer side goes on alone, e.g. two_columns(2, 5) gives L1, R1, L2, R2, R3, R4, R5.
    std::vector<OcrLine> lines;
    for (int i = 0; i < std::max(left_count, right_count); ++i) {
        // Rows are 0.1 apart from 0.1, so i = 2 sits at y = 0.3, far beyond the 0.015 that splits
        // rows.
        const double y = 0.1 + 0.1 * i;
        // Left lines span 0.08 to 0.43 and right ones 0.55 to 0.90, leaving an empty strip from
        // 0.43 to 0.55 across the middle.
        if (i < left_count) lines.push_back(line("L" + std::to_string(i + 1), 0.08, y, 0.35));
        if (i < right_count) lines.push_back(line("R" + std::to_string(i + 1), 0.55, y, 0.35));
    }
    return lines;
}

// Lines from x = 0.1 ending at 0.455, 0.465, ... 0.635: every gutter candidate c has exactly two of them
// ending between c + 0.025 and c + 0.05, which straddle it; the others lie left of it or span it.
std::vector<OcrLine> straddlers() {
    std::vector<OcrLine> lines;
    // Tops are 0.04 apart, so no two straddlers share a row; the j-th line ends at 0.455 + 0.01 *
    // j, from 0.455 for j = 0 to 0.635 for j = 18.
    for (int j = 0; j < 19; ++j) {
        const double end = 0.455 + 0.01 * j;
        lines.push_back(line("s" + std::to_string(j), 0.1, 0.1 + 0.04 * j, end - 0.1));
    }
    return lines;
}

// One line on each side besides the straddlers: every candidate scores 10 - 6 * 2 < 0.
std::vector<OcrLine> straddled_everywhere() {
    // These end at 0.25 and start at 0.75, putting exactly one line wholly on each side of every
    // candidate the straddlers cover.
    std::vector<OcrLine> lines{line("far left", 0.05, 0.05, 0.2), line("far right", 0.75, 0.05, 0.2)};
    for (OcrLine& l : straddlers()) lines.push_back(std::move(l));
    return lines;
}

// Takes the lines by value, so sorting leaves the caller's vector untouched; its result is the
// expected order whenever columns are rejected.
std::vector<std::string> row_major_texts(std::vector<OcrLine> lines) {
    sort_row_major(lines);
    return texts(lines);
}

// The cases show the mode is matched without regard to case and after trimming both ASCII and
// Unicode blanks; "rows" and "Single_Column" give row order, "columns" and "MULTI_column" force
// columns, and no mode, an empty mode or an unknown one behave as auto.
TEST(SortOcrLines, LayoutModesAndColumns) {
    // Column order reads the whole left column, then the whole right one.
    const std::vector<std::string> columns{"L1", "L2", "L3", "R1", "R2", "R3"};
    const std::vector<std::string> rows{"L1", "R1", "L2", "R2", "L3", "R3"};

    // The only candidate with lines on both sides is 0.50: the left lines end at 0.52 and the right ones
    // start at 0.48. "span" crosses it widely; "mid" straddles it in the search and leans left.
    std::vector<OcrLine> gutter_at_half{line("L1", 0.1, 0.1, 0.42),    line("R1", 0.48, 0.1, 0.4),
                                        line("L2", 0.1, 0.2, 0.42),    line("R2", 0.48, 0.2, 0.4),
                                        line("span", 0.30, 0.3, 0.30), line("L3", 0.1, 0.4, 0.42),
                                        line("R3", 0.48, 0.4, 0.4),    line("mid", 0.46, 0.5, 0.07)};

    // "title" and "middle" run from 0.1 to 0.9 across the gap, so they cut the page into bands;
    // the expected order reads each band's left lines, then its right lines, before the next
    // full-width line.
    std::vector<OcrLine> banded{line("title", 0.1, 0.05, 0.8), line("L1", 0.08, 0.1, 0.35),
                                line("R1", 0.55, 0.1, 0.35),   line("L2", 0.08, 0.2, 0.35),
                                line("R2", 0.55, 0.2, 0.35),   line("middle", 0.1, 0.4, 0.8),
                                line("L3", 0.08, 0.5, 0.35),   line("R3", 0.55, 0.5, 0.35),
                                line("L4", 0.08, 0.6, 0.35),   line("R4", 0.55, 0.6, 0.35)};

    struct Case {
        const char* name;
        std::vector<OcrLine> lines;
        std::optional<std::string> mode;
        std::vector<std::string> expected;
        // The value sort_ocr_lines is expected to return: whether the lines ended up in column
        // order.
        bool multi_column;
    };
    // Auto rejects two-and-five and two-and-two, while a forced "columns" accepts even
    // one-and-one; the last case shows that when every candidate scores below zero, a forced
    // "columns" still falls back to rows and returns false.
    const Case cases[] = {
        {"empty, columns", {}, "columns", {}, false},
        {"one line, columns", {line("only", 0.6, 0.5)}, "columns", {"only"}, false},
        {"auto: three and three", two_columns(3, 3), std::nullopt, columns, true},
        {"auto named", two_columns(3, 3), "auto", columns, true},
        {"empty mode is auto", two_columns(3, 3), "", columns, true},
        {"unknown mode is auto", two_columns(3, 3), "grid", columns, true},
        {"rows", two_columns(3, 3), "rows", rows, false},
        {"ROWS", two_columns(3, 3), "ROWS", rows, false},
        {"rows with blanks", two_columns(3, 3), " rows ", rows, false},
        {"rows with Unicode blanks", two_columns(3, 3), "\xE3\x80\x80rows\xC2\xA0", rows, false},
        {"Single_Column", two_columns(3, 3), "Single_Column", rows, false},
        {"MULTI_column", two_columns(3, 3), "MULTI_column", columns, true},
        {"auto: two and five stay rows",
         two_columns(2, 5),
         std::nullopt,
         {"L1", "R1", "L2", "R2", "R3", "R4", "R5"},
         false},
        {"columns: two and five", two_columns(2, 5), "columns", {"L1", "L2", "R1", "R2", "R3", "R4", "R5"}, true},
        {"auto: two and two stay rows", two_columns(2, 2), std::nullopt, {"L1", "R1", "L2", "R2"}, false},
        {"columns: one and one", two_columns(1, 1), "columns", {"L1", "R1"}, true},
        {"full-width lines end bands",
         banded,
         std::nullopt,
         {"title", "L1", "L2", "R1", "R2", "middle", "L3", "L4", "R3", "R4"},
         true},
        {"spanning line is full width, straddler leans left",
         gutter_at_half,
         std::nullopt,
         {"L1", "L2", "R1", "R2", "span", "L3", "mid", "R3"},
         true},
        {"every candidate below zero, columns", straddled_everywhere(), "columns",
         row_major_texts(straddled_everywhere()), false},
    };
    // The optional string_view points into c.mode, which outlives the call, so no copy of the mode
    // is needed.
    for (const Case& c : cases) {
        std::vector<OcrLine> lines = c.lines;
        const std::optional<std::string_view> mode =
            c.mode ? std::optional<std::string_view>(*c.mode) : std::optional<std::string_view>();
        EXPECT_EQ(sort_ocr_lines(lines, mode), c.multi_column) << c.name;
        EXPECT_EQ(texts(lines), c.expected) << c.name;
    }
}

// A one-column page: paragraphs across the page above and below a table of `rows` rows whose four columns
// leave a gap around the middle.
std::vector<OcrLine> table_page(int paragraphs, int rows) {
    // Paragraphs span 0.1 to 0.9; the table's columns span 0.10–0.22, 0.28–0.38, 0.56–0.64 and
    // 0.74–0.88, so the widest empty strip runs from 0.38 to 0.56, and the full-width paragraphs
    // cross it above and below.
    std::vector<OcrLine> lines;
    double y = 0.05;
    for (int i = 0; i < paragraphs; ++i, y += 0.03) lines.push_back(line("p" + std::to_string(i + 1), 0.1, y, 0.8));
    for (int r = 0; r < rows; ++r, y += 0.03) {
        const std::string n = std::to_string(r + 1);
        lines.push_back(line("a" + n, 0.10, y, 0.12));
        lines.push_back(line("b" + n, 0.28, y, 0.10));
        lines.push_back(line("c" + n, 0.56, y, 0.08));
        lines.push_back(line("d" + n, 0.74, y, 0.14));
    }
    for (int i = 0; i < paragraphs; ++i, y += 0.03) lines.push_back(line("q" + std::to_string(i + 1), 0.1, y, 0.8));
    return lines;
}

// A two-column page: a title across it, then columns of text lines that fill their column, one short last line
// each, the columns' gutter running from the title to the foot.
std::vector<OcrLine> article_page() {
    // The title spans 0.1 to 0.7 and so crosses the gutter; the columns span 0.08–0.44 and
    // 0.54–0.90, twenty rows 0.035 apart from 0.1 to 0.765, and the last row is 0.15 wide.
    std::vector<OcrLine> lines{line("title", 0.1, 0.04, 0.6)};
    for (int i = 0; i < 20; ++i) {
        const double y = 0.1 + 0.035 * i;
        const double w = i == 19 ? 0.15 : 0.36;
        lines.push_back(line("L" + std::to_string(i + 1), 0.08, y, w));
        lines.push_back(line("R" + std::to_string(i + 1), 0.54, y, w));
    }
    return lines;
}

// Both table pages must be detected as one column and come out exactly as the plain row sort would
// order them; the article must be read as columns.
TEST(SortOcrLines, ATableGapIsNoGutter) {
    struct Case {
        const char* name;
        std::vector<OcrLine> lines;
        bool multi_column;
    };
    const Case cases[] = {
        {"table between paragraphs", table_page(4, 6), false},
        {"table filling most of the page", table_page(1, 12), false},
        {"two columns under a title", article_page(), true},
    };
    for (const Case& c : cases) {
        std::vector<OcrLine> lines = c.lines;
        EXPECT_EQ(sort_ocr_lines(lines, std::nullopt), c.multi_column) << c.name;
        if (!c.multi_column) {
            EXPECT_EQ(texts(lines), row_major_texts(c.lines)) << c.name;
        }
    }
    // Expected article order: the title first, then L1 to L20, then R1 to R20.
    std::vector<std::string> columns{"title"};
    for (const char* side : {"L", "R"})
        for (int i = 1; i <= 20; ++i) columns.push_back(side + std::to_string(i));
    std::vector<OcrLine> article = article_page();
    sort_ocr_lines(article, std::nullopt);
    EXPECT_EQ(texts(article), columns);
}

TEST(SortOcrLines, TooManyStraddlersKeepAutoInRows) {
    // Three and three with two straddlers at the best gutter: 4 x 2 > 3 + 3 rules out columns, unless asked.
    std::vector<OcrLine> lines = two_columns(3, 3);
    for (OcrLine& l : straddlers()) lines.push_back(std::move(l));
    // Auto and forced modes each sort their own copy of the same input, so the two results are
    // compared against one starting order.
    std::vector<OcrLine> automatic = lines;
    EXPECT_FALSE(sort_ocr_lines(automatic, std::nullopt));
    EXPECT_EQ(texts(automatic), row_major_texts(lines));
    std::vector<OcrLine> forced = lines;
    // Forcing columns overrides the straddler rule that keeps auto in rows.
    EXPECT_TRUE(sort_ocr_lines(forced, "columns"));
}

// Puts every text on one page at a single position, since only the characters count for detection.
std::vector<OcrPageResult> pages_of(const std::vector<std::string>& line_texts) {
    OcrPageResult page{1, {}};
    for (const std::string& t : line_texts) page.lines.push_back(line(t, 0.1, 0.1));
    return {page};
}

// Repeats s n times to build exact character counts; a three-byte character still counts once, as
// the percentages in the cases show.
std::string times(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The cases fix the shares: kana at 5 % or more gives ja-JP even beside 60 % ideographs (1 in 19
// is 5.3 %, 1 in 21 is 4.8 %); Hangul at 10 % gives ko-KR; ideographs at 12 % give zh-CN, but 11 %
// gives nothing; 9 % Hangul falls back to the ideograph rule; blanks are left out of the total,
// and characters are counted over all lines.
TEST(DetectLanguage, HintThenScriptShares) {
    const std::string kana = "\xE3\x81\x82";       // U+3042
    const std::string ideograph = "\xE4\xB8\x80";  // U+4E00
    const std::string hangul = "\xEA\xB0\x80";     // U+AC00
    struct Case {
        const char* name;
        std::optional<std::string> hint;
        std::vector<std::string> lines;
        std::string expected;
    };
    const Case cases[] = {
        // The hint is the options' tag (blank and "auto" never get here): it wins over the text.
        {"hint wins", "en-GB", {times(ideograph, 50)}, "en-GB"},
        {"any hint is a tag", "../x", {}, "../x"},
        {"no hint detects", std::nullopt, {times(hangul, 50)}, "ko-KR"},
        {"no pages", std::nullopt, {}, ""},
        {"only white space", std::nullopt, {" ", "\xE3\x80\x80\t"}, ""},
        {"5 kana and 60 ideographs in 100",
         std::nullopt,
         {times(kana, 5) + times(ideograph, 60) + times("a", 35)},
         "ja-JP"},
        {"4 kana in 100", std::nullopt, {times(kana, 4) + times("a", 96)}, ""},
        {"1 kana in 19 is 5 %", std::nullopt, {kana + times("a", 18)}, "ja-JP"},
        {"1 kana in 21 is 4 %", std::nullopt, {kana + times("a", 20)}, ""},
        {"10 hangul in 100", std::nullopt, {times(hangul, 10) + times("a", 90)}, "ko-KR"},
        {"9 hangul and 12 ideographs in 100",
         std::nullopt,
         {times(hangul, 9) + times(ideograph, 12) + times("a", 79)},
         "zh-CN"},
        {"11 ideographs in 100", std::nullopt, {times(ideograph, 11) + times("a", 89)}, ""},
        {"12 ideographs in 100", std::nullopt, {times(ideograph, 12) + times("a", 88)}, "zh-CN"},
        {"white space does not count", std::nullopt, {times(ideograph + " ", 12) + times("a", 88)}, "zh-CN"},
        {"counted over lines", std::nullopt, {times(ideograph, 6), times(ideograph, 6), times("a", 88)}, "zh-CN"},
        // U+3400, U+4DBF, U+9FFF are ideographs, U+3040 and U+30FF kana, U+D7AF Hangul; U+33FF and U+A000 none.
        {"class edges", std::nullopt, {"\xE3\x90\x80\xE4\xB6\xBF\xE9\xBF\xBF" + times("a", 22)}, "zh-CN"},
        {"just outside the ideographs", std::nullopt, {"\xE3\x8F\xBF\xEA\x80\x80\xE3\x8F\xBF" + times("a", 22)}, ""},
        {"kana edges", std::nullopt, {"\xE3\x81\x80\xE3\x83\xBF" + times("a", 38)}, "ja-JP"},
        {"Hangul edge", std::nullopt, {"\xED\x9E\xAF" + times("a", 9)}, "ko-KR"},
    };
    for (const Case& c : cases) {
        const std::optional<std::string_view> hint =
            c.hint ? std::optional<std::string_view>(*c.hint) : std::optional<std::string_view>();
        // Detection is expected to return an empty string when no share reaches its threshold or
        // there is no text.
        EXPECT_EQ(detect_language_from_pages(pages_of(c.lines), hint), c.expected) << c.name;
    }
}

// Expected output has keys in alphabetical order, with null for NaN and both infinities, whole
// doubles written with ".0", and "pieces" left out when a line has none.
TEST(OcrPagesToJson, SortedKeysAndNullForNonFinite) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<OcrPageResult> pages{
        {2,
         {OcrLine{"Hi \xC3\xA9", {0.1, 0.25, 0.5, 0.04}, 0.875}, OcrLine{"x", {nan, inf, -inf, 0.0}, nan},
          OcrLine{"a b", {0.1, 0.5, 0.8, 0.04}, 0.5, {1, 0.1, 0.1, 1, 0.8, 0.1}}}},
        {3, {}},
    };
    const std::string expected =
        "[{\"lines\":[{\"box\":[0.1,0.25,0.5,0.04],\"confidence\":0.875,\"text\":\"Hi \xC3\xA9\"},"
        "{\"box\":[null,null,null,0.0],\"confidence\":null,\"text\":\"x\"},"
        "{\"box\":[0.1,0.5,0.8,0.04],\"confidence\":0.5,\"pieces\":[1.0,0.1,0.1,1.0,0.8,0.1],\"text\":\"a b\"}],"
        "\"page\":2},{\"lines\":[],\"page\":3}]";
    EXPECT_EQ(json_compact(ocr_pages_to_json(pages)), expected);
    {
        // Within this block the locale uses a comma as decimal point; the output must stay the
        // same, so number formatting must not follow the locale.
        testsupport::GermanLocale german;
        ASSERT_EQ(testsupport::GermanLocale::decimal_point(), ",");
        EXPECT_EQ(json_compact(ocr_pages_to_json(pages)), expected);
    }
    // An empty page list serialises to an empty array.
    EXPECT_EQ(json_compact(ocr_pages_to_json({})), "[]");
}

}  // namespace
}  // namespace ovra::ocr
