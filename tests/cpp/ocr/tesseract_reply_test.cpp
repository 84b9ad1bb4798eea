// Reading the recognition bridge's reply, and the steps around the bridge call, with a stand-in bridge.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "german_locale.hpp"
#include "tesseract_reply.hpp"

namespace ovra::ocr {
namespace {

// A reply may be an object, or a four-element array read as ok, engine, error, lines; each line
// may be an object or a three-element array read as text, box, confidence. Null reads as absent,
// and unknown keys are skipped along with any repeats inside them.
TEST(ReadTesseractReply, AcceptedForms) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        std::optional<std::string> engine;
        std::optional<std::string> error;
        std::optional<std::vector<OcrLine>> lines;
    };
    // 0.75, 0.5 and 0.25 are exact binary fractions, so the exact double comparisons below hold,
    // and 25e-2 must parse to the same value as 0.25.
    const std::vector<OcrLine> one_line{OcrLine{"a", {0, 0.5, 1, 0.25}, 0.75}};
    const Case cases[] = {
        {"object", R"({"ok":true,"engine":"E","lines":[{"text":"a","box":[0,0.5,1,0.25],"confidence":0.75}]})", true,
         "E", std::nullopt, one_line},
        {"keys in any order, unknown keys skipped, repeats inside skipped values allowed",
         R"({"extra":{"ok":1,"ok":2,"x":[1,{"a":null}]},"lines":[{"confidence":0.75,"more":[],)"
         R"("box":[0,0.5,1,0.25],"text":"a"}],"x":1,"x":2,"ok":true})",
         true, std::nullopt, std::nullopt, one_line},
        {"null is absent", R"({"ok":false,"engine":null,"error":null,"lines":null})", false, std::nullopt, std::nullopt,
         std::nullopt},
        {"failure", R"({"ok":false,"error":"Empty image buffer"})", false, std::nullopt, "Empty image buffer",
         std::nullopt},
        {"array forms", R"([true,"E",null,[["a",[0,0.5,1,0.25],0.75]]])", true, "E", std::nullopt, one_line},
        {"array forms mixed with objects", R"([true,null,"x",[{"text":"a","box":[0,0.5,1,0.25],"confidence":0.75}]])",
         true, std::nullopt, "x", one_line},
        {"integers and exponents are numbers",
         R"({"ok":true,"lines":[{"text":"b","box":[0,1,1E0,25e-2],"confidence":1}]})", true, std::nullopt, std::nullopt,
         std::vector<OcrLine>{OcrLine{"b", {0, 1, 1, 0.25}, 1}}},
        {"empty lines", R"({"ok":true,"lines":[]})", true, std::nullopt, std::nullopt, std::vector<OcrLine>{}},
        {"a line's pieces",
         R"({"ok":true,"lines":[{"text":"a b","box":[0,0.5,1,0.25],"confidence":0.75,)"
         R"("pieces":[1,0,0.25,1,0.75,0.25]}]})",
         true, std::nullopt, std::nullopt,
         std::vector<OcrLine>{OcrLine{"a b", {0, 0.5, 1, 0.25}, 0.75, {1, 0, 0.25, 1, 0.75, 0.25}}}},
        {"white space around", " \n{\"ok\" : true}\t\r\n ", true, std::nullopt, std::nullopt, std::nullopt},
        {"escapes", R"({"ok":true,"engine":"T\u00e9s\n"})", true, "T\xC3\xA9s\n", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        auto read = read_tesseract_reply(c.text);
        // ASSERT inside the loop ends the whole test at the first case that fails to read, so
        // later cases are not reached.
        ASSERT_TRUE(read.ok()) << c.name << ": " << read.error();
        const VisionResponse& r = read.value();
        EXPECT_EQ(r.ok, c.ok) << c.name;
        EXPECT_EQ(r.engine, c.engine) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
        // Absent lines and an empty list are distinct: null leaves lines unset, while [] gives an
        // empty vector.
        ASSERT_EQ(r.lines.has_value(), c.lines.has_value()) << c.name;
        if (!c.lines) continue;
        ASSERT_EQ(r.lines->size(), c.lines->size()) << c.name;
        for (std::size_t i = 0; i < c.lines->size(); ++i) {
            EXPECT_EQ((*r.lines)[i].text, (*c.lines)[i].text) << c.name;
            EXPECT_EQ((*r.lines)[i].box, (*c.lines)[i].box) << c.name;
            EXPECT_EQ((*r.lines)[i].confidence, (*c.lines)[i].confidence) << c.name;
            EXPECT_EQ((*r.lines)[i].pieces, (*c.lines)[i].pieces) << c.name;
        }
    }
}

TEST(ReadTesseractReply, FaultsWithPlace) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string line_head = R"({"ok":true,"lines":[{"text":"a",)";  // 32 characters
    const Case cases[] = {
        {R"({"ok":true,"ok":false})", "duplicate field `ok` at line 1 column 15"},
        {R"({"ok":true,"lines":[],"lines":null})", "duplicate field `lines` at line 1 column 29"},
        {R"({"engine":"E"})", "missing field `ok` at line 1 column 14"},
        {"{\n  \"ok\": true,\n  \"ok\": true\n}", "duplicate field `ok` at line 3 column 6"},
        {R"({"ok":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 11"},
        {R"({"ok":null})", "invalid type: null, expected a boolean at line 1 column 10"},
        {R"({"ok":1.5})", "invalid type: floating point `1.5`, expected a boolean at line 1 column 10"},
        {R"({"ok":true,"engine":7})", "invalid type: integer `7`, expected a string at line 1 column 22"},
        {R"({"ok":true,"lines":{}})", "invalid type: map, expected a sequence at line 1 column 20"},
        {R"({"ok":true,"lines":[5]})", "invalid type: integer `5`, expected struct OcrLine at line 1 column 22"},
        {R"("x")", "invalid type: string \"x\", expected struct VisionResponse at line 1 column 3"},
        {"[true,null,null]", "invalid length 3, expected struct VisionResponse with 4 elements at line 1 column 16"},
        {"[true,null,null,null,1]",
         "invalid length 5, expected struct VisionResponse with 4 elements at line 1 column 23"},
        {R"({"ok":true,"lines":[["a",[0,0,1,1]]]})",
         "invalid length 2, expected struct OcrLine with 3 elements at line 1 column 35"},
        {line_head + R"("box":[0,0,1],"confidence":1}]})",
         "invalid length 3, expected an array of length 4 at line 1 column 45"},
        {line_head + R"("box":[0,0,1,1,1],"confidence":1}]})",
         "invalid length 5, expected an array of length 4 at line 1 column 49"},
        {line_head + R"("box":[0,0,"1",1],"confidence":1}]})",
         "invalid type: string \"1\", expected f64 at line 1 column 46"},
        {line_head + R"("box":"0 0 1 1","confidence":1}]})",
         "invalid type: string \"0 0 1 1\", expected an array of length 4 at line 1 column 47"},
        {line_head + R"("box":[0,0,1,1]}]})", "missing field `confidence` at line 1 column 48"},
        {line_head + R"("box":[0,0,1,1],"confidence":"high"}]})",
         "invalid type: string \"high\", expected f64 at line 1 column 67"},
        {line_head + R"("text":"b","box":[0,0,1,1],"confidence":1}]})", "duplicate field `text` at line 1 column 38"},
        {R"({"ok":true,"lines":[{"text":null,"box":[0,0,1,1],"confidence":1}]})",
         "invalid type: null, expected a string at line 1 column 32"},
    };
    for (const Case& c : cases) {
        auto read = read_tesseract_reply(c.text);
        // Stops the test at the first case that reads without error, so every case below it must
        // fail to parse.
        ASSERT_FALSE(read.ok()) << c.text;
        EXPECT_EQ(read.error(), c.error) << c.text;
    }
}

// Syntax errors keep the JSON library's message; only its position prefix is pinned, since the
// rest is the library's wording. In "{\"ok\":true} x", column 13 is the x after the object.
TEST(ReadTesseractReply, SyntaxFaultsUseTheLibrarysText) {
    struct Case {
        std::string text;
        std::string starts_with;
    };
    const Case cases[] = {
        {"", "parse error at line 1, column 1: "},
        {"not json", "parse error at line 1, column 2: "},
        {"{\"ok\":true} x", "parse error at line 1, column 13: "},
        {"{\"ok\":true", "parse error at line 1, column 11: "},
        {"{\"ok\":true,}", "parse error at line 1, column 12: "},
    };
    for (const Case& c : cases) {
        auto read = read_tesseract_reply(c.text);
        ASSERT_FALSE(read.ok()) << c.text;
        // rfind with position 0 returns 0 only when the error begins with the prefix, which makes
        // it a starts-with check.
        EXPECT_EQ(read.error().rfind(c.starts_with, 0), 0u) << c.text << " -> " << read.error();
    }
}

// Under a comma decimal point, "0.5" and "1e-3" must still parse as 0.5 and 0.001, so number
// reading must not follow the locale.
TEST(ReadTesseractReply, NumbersDoNotFollowTheLocale) {
    testsupport::GermanLocale german;
    ASSERT_EQ(testsupport::GermanLocale::decimal_point(), ",");
    auto read = read_tesseract_reply(R"({"ok":true,"lines":[["a",[0.5,0.25,0.125,1e-3],0.75]]})");
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_EQ(read.value().lines->size(), 1u);
    EXPECT_EQ((*read.value().lines)[0].box, (std::array<double, 4>{0.5, 0.25, 0.125, 0.001}));
    EXPECT_EQ((*read.value().lines)[0].confidence, 0.75);
}

// A stand-in for the bridge's two C functions that records what it was given.
struct StandIn {
    static inline std::optional<std::string> reply;      // nothing: reply NULL
    static inline std::optional<std::string> seen_hint;  // nothing: hint NULL
    // Byte count of the image buffer from the last call, used to check the whole buffer was
    // passed.
    static inline std::size_t seen_length = 0;
    // Every buffer recognise allocated and every pointer given to release; comparing the two shows
    // each reply was freed once and in the same order.
    static inline std::vector<char*> handed_out;
    static inline std::vector<char*> released;

    static void reset(std::optional<std::string> next_reply) {
        reply = std::move(next_reply);
        seen_hint.reset();
        seen_length = 0;
        handed_out.clear();
        released.clear();
    }
    // Returns a malloc'd, NUL-terminated copy of the reply, as a C bridge would, or nullptr when
    // no reply is set, to model a null response.
    static char* recognise(const std::uint8_t*, std::size_t len, const char* hint) {
        seen_length = len;
        seen_hint = hint ? std::optional<std::string>(hint) : std::nullopt;
        if (!reply) return nullptr;
        char* copy = static_cast<char*>(std::malloc(reply->size() + 1));
        std::memcpy(copy, reply->c_str(), reply->size() + 1);
        handed_out.push_back(copy);
        return copy;
    }
    // Records the pointer before freeing it; afterwards the pointer is only compared by value.
    static void release(char* text) {
        released.push_back(text);
        std::free(text);
    }
};

constexpr BridgeFunctions kStandIn{&StandIn::recognise, &StandIn::release};

// The hint reaches the bridge unchanged, empty or untrimmed, with no mode handling; a hint with an
// embedded NUL cannot become a C string, so the bridge gets none.
TEST(RecogniseWith, PassesTheHintAsGivenOrNone) {
    struct Case {
        const char* name;
        std::optional<std::string> hint;
        std::optional<std::string> passed;
    };
    const Case cases[] = {
        {"none", std::nullopt, std::nullopt},
        {"a tag", "de", "de"},
        {"empty stays empty", "", ""},
        {"untrimmed", " auto", " auto"},
        {"a path is only text here", "../x", "../x"},
        {"with a NUL inside: none", std::string("a\0b", 3), std::nullopt},
    };
    // Only the length matters here; the three bytes are not a real image.
    const std::vector<std::uint8_t> png{1, 2, 3};
    for (const Case& c : cases) {
        // Every case gets a valid success reply, so each result is ok and only what the bridge saw
        // differs.
        StandIn::reset(R"({"ok":true})");
        const std::optional<std::string_view> hint =
            c.hint ? std::optional<std::string_view>(*c.hint) : std::optional<std::string_view>();
        auto result = recognise_with(kStandIn, png, hint);
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
        EXPECT_EQ(StandIn::seen_hint, c.passed) << c.name;
        EXPECT_EQ(StandIn::seen_length, 3u) << c.name;
    }
}

// The cases show the messages: a null reply and a failed reply without error text get fixed texts,
// reply parse errors are prefixed, a missing engine becomes "Tesseract (Offline)", an error beside
// ok true is ignored, and invalid UTF-8 in text is replaced with U+FFFD.
TEST(RecogniseWith, RepliesBecomeResultsAndAreAlwaysReleased) {
    struct Case {
        const char* name;
        std::optional<std::string> reply;
        std::optional<std::string> error;  // nothing: success
        std::string engine;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"null reply", std::nullopt, "Tesseract OCR returned null response", "", {}},
        {"failure passes its text", R"({"ok":false,"error":"Empty image buffer"})", "Empty image buffer", "", {}},
        {"failure without text", R"({"ok":false})", "Tesseract OCR failed", "", {}},
        {"not JSON", "<html>", "Failed parsing Tesseract OCR JSON: parse error at line 1, column 1: ", "", {}},
        {"no ok",
         R"({"lines":[]})",
         "Failed parsing Tesseract OCR JSON: missing field `ok` at line 1 column 12",
         "",
         {}},
        {"box of three",
         R"({"ok":true,"lines":[{"text":"a","box":[0,0,1],"confidence":1}]})",
         "Failed parsing Tesseract OCR JSON: invalid length 3, expected an array of length 4 at line 1 column 45",
         "",
         {}},
        {"success without engine or lines", R"({"ok":true})", std::nullopt, "Tesseract (Offline)", {}},
        {"an error beside ok is ignored",
         R"({"ok":true,"error":"x","engine":"Tesseract 5","lines":[["one",[0,0,1,1],1],["two",[0,0,1,1],1]]})",
         std::nullopt,
         "Tesseract 5",
         {"one", "two"}},
        {"invalid UTF-8 becomes U+FFFD",
         "{\"ok\":true,\"lines\":[[\"a\xFF"
         "b\",[0,0,1,1],0.5]]}",
         std::nullopt,
         "Tesseract (Offline)",
         {"a\xEF\xBF\xBD"
          "b"}},
    };
    for (const Case& c : cases) {
        StandIn::reset(c.reply);
        auto result = recognise_with(kStandIn, std::vector<std::uint8_t>{9}, std::nullopt);
        if (c.error) {
            ASSERT_FALSE(result.ok()) << c.name;
            // Checked as a prefix, because the rest of a syntax error is the library's text.
            EXPECT_EQ(result.error().rfind(*c.error, 0), 0u) << c.name << ": " << result.error();
        } else {
            ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
            EXPECT_EQ(result.value().engine, c.engine) << c.name;
            std::vector<std::string> texts;
            for (const OcrLine& l : result.value().lines) texts.push_back(l.text);
            EXPECT_EQ(texts, c.texts) << c.name;
        }
        // Holds for every case: a null reply leaves both lists empty, and any reply given out,
        // even one that fails to parse, must be released.
        EXPECT_EQ(StandIn::released, StandIn::handed_out) << c.name;
    }
}

}  // namespace
}  // namespace ovra::ocr
