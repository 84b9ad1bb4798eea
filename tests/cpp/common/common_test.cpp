#include "common.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <regex>
#include <stdexcept>

namespace ovra {
namespace {

TEST(StripWindowsVerbatimPrefix, Cases) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"/home/user/doc.pdf", "/home/user/doc.pdf"},
        {"\\\\?\\C:\\docs\\a.pdf", "C:\\docs\\a.pdf"},
        {"\\\\?\\UNC\\server\\share\\a.pdf", "\\\\server\\share\\a.pdf"},
        {"\\\\?\\UNC\\", "\\\\"},
        {"\\\\?\\", ""},
        {"\\\\?\\unc\\server", "unc\\server"},
        {"\\\\?\\C:\\bad\xFF.pdf", "C:\\bad\xEF\xBF\xBD.pdf"},
        {"/plain/bad\xFF.pdf", "/plain/bad\xFF.pdf"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_windows_verbatim_prefix(c.in), c.out) << c.in;
}

TEST(QuotedPath, Cases) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"/tmp/a.pdf", "\"/tmp/a.pdf\""},
        {"it's \"x\"", "\"it's \\\"x\\\"\""},
        {"a\\b", "\"a\\\\b\""},
        {"t\tr\rn\nz", "\"t\\tr\\rn\\nz\""},
        {std::string("nul\0x", 5), "\"nul\\0x\""},
        {"bell\x07", "\"bell\\u{7}\""},
        {"del\x7F", "\"del\\u{7f}\""},
        {"no\xC2\xA0"
         "break",
         "\"no\\u{a0}break\""},
        {"wide\xE3\x80\x80space", "\"wide\\u{3000}space\""},
        {"zero\xE2\x80\x8Bwidth", "\"zero\\u{200b}width\""},
        {"private\xEE\x80\x80", "\"private\\u{e000}\""},
        {"non\xEF\xBF\xBE", "\"non\\u{fffe}\""},
        {"Zürich 日本", "\"Zürich 日本\""},
        {"bad\xFF\xFE", "\"bad\\xFF\\xFE\""},
    };
    for (const auto& c : cases) EXPECT_EQ(quoted_path(c.in), c.out) << c.in;
    EXPECT_EQ(quoted_path_list({}), "[]");
    EXPECT_EQ(quoted_path_list({"/a", "b\"c"}), "[\"/a\", \"b\\\"c\"]");
}

TEST(Utf8Lossy, ReplacesInvalidSequences) {
    EXPECT_EQ(utf8_lossy("plain"), "plain");
    EXPECT_EQ(utf8_lossy("a\xFF"
                         "b"),
              "a\xEF\xBF\xBD"
              "b");
    // A truncated three-byte sequence becomes one replacement character.
    EXPECT_EQ(utf8_lossy("x\xE6\x97"), "x\xEF\xBF\xBD");
    EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
    EXPECT_TRUE(is_valid_utf8("日本"));
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));
}

TEST(Utf8CodePoints, DecodesAndReplaces) {
    EXPECT_EQ(utf8_code_points("a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80"), (std::u32string{U'a', 0xE9, 0x65E5, 0x1F600}));
    EXPECT_EQ(utf8_code_points("x\xE6\x97y"), (std::u32string{U'x', 0xFFFD, U'y'}));
    EXPECT_EQ(utf8_code_points(""), std::u32string{});
}

TEST(UnicodeWhitespace, TrimsBothEnds) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"  en-GB  ", "en-GB"},
        {"\t\n\v\f\r x \r\n", "x"},
        {"\xC2\xA0no-break\xC2\x85", "no-break"},              // U+00A0, U+0085
        {"\xE3\x80\x80wide\xE2\x80\xA8\xE2\x80\xA9", "wide"},  // U+3000, U+2028, U+2029
        {"\xE2\x80\x8Azwsp\xE2\x80\x8B", "zwsp\xE2\x80\x8B"},  // U+200B is not white space
        {"a b", "a b"},
        {"   ", ""},
        {"", ""},
        {" \xFF ", "\xFF"},  // invalid bytes are kept, not trimmed
        {"\xE6\x97\xA5 ", "\xE6\x97\xA5"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.in), c.out) << c.in;
    EXPECT_TRUE(is_unicode_whitespace(0x1680));
    EXPECT_TRUE(is_unicode_whitespace(0x205F));
    EXPECT_FALSE(is_unicode_whitespace(0x180E));
    EXPECT_FALSE(is_unicode_whitespace(0xFEFF));
}

TEST(FileName, Cases) {
    EXPECT_EQ(file_name("/a/b/c.pdf"), "c.pdf");
    EXPECT_EQ(file_name("c.pdf"), "c.pdf");
    EXPECT_EQ(file_name("/a/b/"), "b");
    EXPECT_EQ(file_name("/"), std::nullopt);
    EXPECT_EQ(file_name(""), std::nullopt);
    EXPECT_EQ(file_name("/a/.."), std::nullopt);
    EXPECT_EQ(file_name("/a/b/."), "b");
    EXPECT_EQ(file_name("/a/b/./"), "b");
    EXPECT_EQ(file_name("/a//."), "a");
    EXPECT_EQ(file_name("./c.pdf"), "c.pdf");
    EXPECT_EQ(file_name("."), std::nullopt);
    EXPECT_EQ(file_name("./"), std::nullopt);
    EXPECT_EQ(file_name("/."), std::nullopt);
}

TEST(OsErrorText, NamesMessageAndNumber) { EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)"); }

TEST(Uuid, Forms) {
    const std::regex hex("^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$");
    const std::regex hyph("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    EXPECT_TRUE(std::regex_match(uuid_v4_hex(), hex));
    EXPECT_TRUE(std::regex_match(uuid_v4_hyphenated(), hyph));
    EXPECT_NE(uuid_v4_hex(), uuid_v4_hex());
}

TEST(JsonCompact, SortedKeysEscapesAndInvalidUtf8) {
    json j = {{"b", 1}, {"a", {{"z", "x\ny\x01"}, {"c", "日"}}}};
    EXPECT_EQ(json_compact(j), "{\"a\":{\"c\":\"日\",\"z\":\"x\\ny\\u0001\"},\"b\":1}");
    EXPECT_EQ(json_compact(json("bad\xFF")), "\"bad\xEF\xBF\xBD\"");
    ordered_json o;
    o["z"] = 1;
    o["a"] = 2;
    EXPECT_EQ(json_compact(o), "{\"z\":1,\"a\":2}");
}

TEST(PoisonableMutex, PoisonsWhenAGuardedSectionThrows) {
    PoisonableMutex<int> m(1);
    {
        auto g = m.lock();
        ASSERT_TRUE(g.has_value());
        **g = 2;
    }
    EXPECT_FALSE(m.is_poisoned());
    try {
        auto g = m.lock();
        **g = 3;
        throw std::runtime_error("fail while holding");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(m.is_poisoned());
    EXPECT_FALSE(m.lock().has_value());
    EXPECT_EQ(*m.lock_ignoring_poison(), 3);
}

}  // namespace
}  // namespace ovra
