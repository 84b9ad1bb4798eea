// The recognition bridge on Tesseract: its fixed rules, and real recognition of generated page images.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "../pdfium_renderer/test_support.hpp"
#include "../support/prerequisite.hpp"
#include "bridge_rules.hpp"
#include "german_locale.hpp"
#include "ocr.hpp"
#include "ovra_ocr_bridge.h"
#include "tesseract_reply.hpp"

namespace ovra {
namespace {

using ocr_bridge::hinted_languages;
using ocr_bridge::latin_languages;
using ocr_bridge::latin_reading_in_doubt;
using ocr_bridge::page_box;
using ocr_bridge::page_confidence;
using ocr_bridge::script_languages;

TEST(OcrBridgeRules, HintedLanguagesComeOnlyFromTheAllowList) {
    struct Case {
        const char* hint;
        std::string expected;  // "": the page's script chooses
    };
    const Case cases[] = {
        {nullptr, ""},
        {"", ""},
        {"auto", ""},
        {"Auto", ""},
        {"../x", ""},
        {"/usr/share/tesseract-ocr/5/tessdata/deu", ""},
        {"deu", ""},
        {" de", ""},
        {"it", ""},
        {"de", "deu+eng"},
        {"DE-at", "deu+eng"},
        {"de_DE", "deu+eng"},
        {"en-US", "eng"},
        {"fr-CA", "fra+eng"},
        {"es-419", "spa+eng"},
        {"ja-JP", "jpn+eng"},
        {"ko", "kor+eng"},
        {"zh", ""},
        {"zh-Hans", "chi_sim+eng"},
        {"zh-Hans-CN", "chi_sim+eng"},
        {"zh-CN", "chi_sim+eng"},
        {"zh-SG", "chi_sim+eng"},
        {"zh-Hant", "chi_tra+eng"},
        {"zh-TW", "chi_tra+eng"},
        {"zh-HK", "chi_tra+eng"},
        {"zh-Hantx", ""},
        {"zh-TWN", ""},
    };
    const auto all_installed = [](std::string_view) { return true; };
    for (const Case& c : cases)
        EXPECT_EQ(hinted_languages(c.hint, all_installed), c.expected) << (c.hint ? c.hint : "(null)");

    const auto only_english = [](std::string_view language) { return language == "eng"; };
    EXPECT_EQ(hinted_languages("de", only_english), "") << "German is not installed: the script chooses";
    EXPECT_EQ(hinted_languages("en", only_english), "eng");
    const auto only_german = [](std::string_view language) { return language == "deu"; };
    EXPECT_EQ(hinted_languages("de", only_german), "deu");
    EXPECT_EQ(latin_languages(only_german), "");
    EXPECT_EQ(latin_languages(all_installed), "eng");
}

TEST(OcrBridgeRules, OnlyAScriptOfItsOwnAddsALanguage) {
    struct Case {
        std::string_view script;
        std::string expected;  // "": the Latin reading stands
    };
    const Case cases[] = {
        {"Latin", ""},         {"Cyrillic", ""},       {"Arabic", ""},          {"", ""},
        {"han", ""},           {"Han", "chi_sim+eng"}, {"Japanese", "jpn+eng"}, {"Korean", "kor+eng"},
        {"Hangul", "kor+eng"},
    };
    const auto all_installed = [](std::string_view) { return true; };
    for (const Case& c : cases) EXPECT_EQ(script_languages(c.script, all_installed), c.expected) << c.script;
    const auto no_chinese = [](std::string_view language) { return language != "chi_sim"; };
    EXPECT_EQ(script_languages("Han", no_chinese), "");
    const auto only_korean = [](std::string_view language) { return language == "kor"; };
    EXPECT_EQ(script_languages("Korean", only_korean), "kor");
}

TEST(OcrBridgeRules, ALatinReadingIsDoubtedWhenPoorOrEmpty) {
    struct Case {
        const char* name;
        std::vector<ocr_bridge::LineWeight> lines;
        bool doubted;
    };
    const Case cases[] = {
        {"no text", {}, true},
        {"only empty lines", {{0, 0.9}}, true},
        {"clean print", {{40, 0.96}, {35, 0.95}}, false},
        {"noisy print", {{40, 0.82}, {12, 0.41}}, false},
        {"Chinese read as Latin", {{30, 0.25}, {28, 0.31}}, true},
        {"a long poor line outweighs a short good one", {{60, 0.3}, {5, 0.99}}, true},
        {"at the bar", {{10, 0.7}}, false},
        {"just below it", {{10, 0.69}}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(latin_reading_in_doubt(c.lines), c.doubted) << c.name;
}

TEST(OcrBridgeRules, PixelBoxesBecomeClampedFractions) {
    struct Case {
        const char* name;
        int left, top, right, bottom;
        std::array<double, 4> expected;
    };
    // On a 200 x 100 image.
    const Case cases[] = {
        {"inside", 20, 10, 120, 35, {0.1, 0.1, 0.5, 0.25}},
        {"whole image", 0, 0, 200, 100, {0, 0, 1, 1}},
        {"touching the right edge", 200, 10, 200, 20, {1, 0.1, 0.001, 0.1}},
        {"at the bottom", 20, 100, 40, 100, {0.1, 1, 0.1, 0.001}},
        {"past the right and bottom", 150, 80, 260, 140, {0.75, 0.8, 0.25, 0.2}},
        {"before the left and top", -20, -10, 40, 30, {0, 0, 0.3, 0.4}},
        {"empty", 50, 50, 50, 50, {0.25, 0.5, 0.001, 0.001}},
    };
    for (const Case& c : cases) {
        const auto box = page_box(c.left, c.top, c.right, c.bottom, 200, 100);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(box[i], c.expected[i]) << c.name << " [" << i << "]";
    }
}

TEST(OcrBridgeRules, WordsFarApartPartALineIntoPieces) {
    using ocr_bridge::WordBox;
    struct Case {
        const char* name;
        std::vector<WordBox> words;
        int least_height;
        std::vector<std::size_t> expected;
    };
    // Words 30 pixels tall; a gap of 18 pixels (0.6 of that) or more parts them.
    const Case cases[] = {
        {"running text", {{0, 0, 50, 30}, {62, 0, 120, 30}, {134, 5, 160, 30}}, 0, {0}},
        {"table row", {{0, 0, 50, 30}, {68, 0, 120, 30}, {220, 0, 260, 30}, {270, 0, 300, 25}}, 0, {0, 1, 2}},
        {"gap just short", {{0, 0, 50, 30}, {67, 0, 120, 30}}, 0, {0}},
        {"short words, a space", {{0, 0, 50, 20}, {62, 0, 120, 20}}, 0, {0, 1}},
        {"short words in a page of taller lines", {{0, 0, 50, 20}, {62, 0, 120, 20}}, 30, {0}},
        {"one word", {{0, 0, 50, 30}}, 0, {0}},
        {"none", {}, 0, {0}},
    };
    for (const Case& c : cases) EXPECT_EQ(ocr_bridge::piece_starts(c.words, c.least_height), c.expected) << c.name;
    EXPECT_EQ(ocr_bridge::usual_line_height({30, 12, 31, 29, 60}), 30);
    EXPECT_EQ(ocr_bridge::usual_line_height({}), 0);
}

TEST(OcrBridgeRules, ConfidenceIsScaledAndClamped) {
    EXPECT_DOUBLE_EQ(page_confidence(95.5f), 0.955);
    EXPECT_DOUBLE_EQ(page_confidence(0.0f), 0.0);
    EXPECT_DOUBLE_EQ(page_confidence(100.0f), 1.0);
    EXPECT_DOUBLE_EQ(page_confidence(-3.0f), 0.0);
    EXPECT_DOUBLE_EQ(page_confidence(150.0f), 1.0);
    EXPECT_DOUBLE_EQ(page_confidence(std::nanf("")), 0.0);
}

// ---- real recognition ---------------------------------------------------------------------------------

std::vector<std::uint8_t> gray_png(std::uint32_t width, std::uint32_t height, std::uint8_t shade) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_GRAY;
    const std::vector<std::uint8_t> pixels(std::size_t{width} * height, shade);
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr))
        throw std::runtime_error(image.message);
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr))
        throw std::runtime_error(image.message);
    out.resize(size);
    return out;
}

// A short page with two lines of text, rendered 1800 pixels wide as the OCR job renders pages.
const std::vector<std::uint8_t>& text_png() {
    static const std::vector<std::uint8_t> png = [] {
        testsupport::ScratchDir dir;
        testpdf::PageSpec page{612,
                               200,
                               0,
                               "BT /F1 40 Tf 40 120 Td (Invoice 12345) Tj ET\n"
                               "BT /F1 28 Tf 40 50 Td (Total amount due) Tj ET\n",
                               {}};
        const std::string pdf = dir.pdf("text.pdf", testpdf::doc_of({page}));
        PdfiumRenderer renderer(testsupport::library_dir());
        auto rendered = renderer.render_page_png_bytes(pdf, 1, 1800);
        if (!rendered.ok()) throw std::runtime_error(rendered.error());
        return rendered.value().png;
    }();
    return png;
}

// The raw reply of the bridge, released at once.
std::string raw_reply(const std::vector<std::uint8_t>& png, const char* hint) {
    std::unique_ptr<char, void (*)(char*)> reply(ovra_macos_ocr_png(png.data(), png.size(), hint), ovra_macos_ocr_free);
    if (!reply) throw std::runtime_error("no reply");
    return reply.get();
}

std::string joined_text(const std::vector<ocr::OcrLine>& lines) {
    std::string out;
    for (const ocr::OcrLine& l : lines) out += l.text + "\n";
    return out;
}

// Checks the recognised page: both lines in order, boxes where they were drawn, sane confidences.
void expect_text_page(const ocr::Recognition& r, const std::string& context) {
    EXPECT_EQ(r.engine.rfind("Tesseract 5", 0), 0u) << context << ": " << r.engine;
    ASSERT_EQ(r.lines.size(), 2u) << context << ": " << joined_text(r.lines);
    EXPECT_EQ(r.lines[0].text, "Invoice 12345") << context;
    EXPECT_EQ(r.lines[1].text, "Total amount due") << context;
    for (const ocr::OcrLine& l : r.lines) {
        // Drawn from x = 40 pt of 612; the first baseline at 80 pt from the top of 200, the second at 150.
        EXPECT_NEAR(l.box[0], 40.0 / 612, 0.01) << context << ": " << l.text;
        EXPECT_GT(l.box[2], 0.3) << context << ": " << l.text;
        EXPECT_LE(l.box[0] + l.box[2], 1.0) << context;
        EXPECT_LE(l.box[1] + l.box[3], 1.0) << context;
        EXPECT_GT(l.confidence, 0.5) << context << ": " << l.text;
        EXPECT_LE(l.confidence, 1.0) << context;
    }
    EXPECT_NEAR(r.lines[0].box[1] + r.lines[0].box[3], 80.0 / 200, 0.03) << context;
    EXPECT_NEAR(r.lines[1].box[1] + r.lines[1].box[3], 150.0 / 200, 0.03) << context;
}

TEST(OcrBridge, RecognisesRenderedText) {
    const std::string reply = raw_reply(text_png(), nullptr);
    const nlohmann::json parsed = nlohmann::json::parse(reply);
    EXPECT_EQ(parsed.size(), 3u) << reply;
    EXPECT_EQ(parsed.at("ok"), true) << reply;

    auto result = ocr::platform::ocr_png(text_png(), std::nullopt);
    ASSERT_TRUE(result.ok()) << result.error();
    expect_text_page(result.value(), "no hint");
}

std::size_t cjk_characters(const std::vector<ocr::OcrLine>& lines) {
    std::size_t count = 0;
    for (const ocr::OcrLine& l : lines) {
        for (const char32_t cp : utf8_code_points(l.text)) {
            const bool cjk = (cp >= 0x3000 && cp <= 0x30FF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
                             (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF) ||
                             (cp >= 0xFF00 && cp <= 0xFFEF);
            count += cjk ? 1u : 0u;
        }
    }
    return count;
}

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool language_data_installed(const char* language) {
    const char* env = std::getenv("TESSDATA_PREFIX");
    const std::filesystem::path dir = env && *env ? env : "/usr/share/tesseract-ocr/5/tessdata";
    return std::filesystem::is_regular_file(dir / (std::string(language) + ".traineddata"));
}

// Without a hint the page's own script chooses the languages: Latin print is read as English alone, so a
// bullet never turns into a Chinese full stop, and Chinese print is still read as Chinese.
TEST(OcrBridge, ThePageScriptChoosesTheLanguages) {
    auto english = ocr::platform::ocr_png(text_png(), std::nullopt);
    ASSERT_TRUE(english.ok()) << english.error();
    EXPECT_EQ(cjk_characters(english.value().lines), 0u) << joined_text(english.value().lines);

    // A bulleted list as LibreOffice exports it, rendered at 200 dpi in grey: read with Chinese as well, its
    // round bullets came back as the ideographic full stop.
    const auto fixtures = std::filesystem::path(OVRA_SOURCE_DIR) / "tests/cpp/ocr/fixtures";
    auto list = ocr::platform::ocr_png(file_bytes(fixtures / "bulleted_list.png"), std::nullopt);
    ASSERT_TRUE(list.ok()) << list.error();
    const std::string text = joined_text(list.value().lines);
    EXPECT_EQ(cjk_characters(list.value().lines), 0u) << text;
    EXPECT_NE(text.find("Send the budget to the finance office"), std::string::npos) << text;

    OVRA_REQUIRE_PREREQUISITE(language_data_installed("chi_sim") && language_data_installed("osd"),
                              "Chinese and script-detection data (tesseract-ocr-chi-sim, tesseract-ocr-osd)");
    // Three lines of Simplified Chinese drawn with Droid Sans Fallback, 1800 pixels wide.
    const auto png = file_bytes(fixtures / "chinese_lines.png");
    ASSERT_FALSE(png.empty());
    auto chinese = ocr::platform::ocr_png(png, std::nullopt);
    ASSERT_TRUE(chinese.ok()) << chinese.error();
    const std::string read = joined_text(chinese.value().lines);
    ASSERT_EQ(chinese.value().lines.size(), 3u) << read;
    EXPECT_NE(read.find("公园散步"), std::string::npos) << read;
    EXPECT_NE(read.find("申请表格"), std::string::npos) << read;
    EXPECT_GE(cjk_characters(chinese.value().lines), 45u) << read;
}

TEST(OcrBridge, EveryHintIsSafe) {
    struct Case {
        const char* name;
        std::optional<std::string> hint;
        bool latin_model;  // the first language read Latin text as such
    };
    const Case cases[] = {
        {"a path", "../x", true}, {"auto", "auto", true},
        {"empty", "", true},      {"a NUL inside", std::string("a\0b", 3), true},
        {"German", "de", true},   {"Traditional Chinese", "zh-TW", false},
    };
    for (const Case& c : cases) {
        auto result = ocr::platform::ocr_png(text_png(), std::optional<std::string_view>(*c.hint));
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
        if (c.latin_model) {
            expect_text_page(result.value(), c.name);
        } else {
            EXPECT_FALSE(result.value().lines.empty()) << c.name;
        }
    }
}

TEST(OcrBridge, EmptyBuffersFailWithoutRecognising) {
    const std::string expected = R"({"ok":false,"error":"Empty image buffer"})";
    const std::uint8_t byte = 0x89;
    EXPECT_EQ(raw_reply({}, nullptr), expected);
    std::unique_ptr<char, void (*)(char*)> from_null(ovra_macos_ocr_png(nullptr, 10, "de"), ovra_macos_ocr_free);
    EXPECT_STREQ(from_null.get(), expected.c_str());
    std::unique_ptr<char, void (*)(char*)> zero_length(ovra_macos_ocr_png(&byte, 0, nullptr), ovra_macos_ocr_free);
    EXPECT_STREQ(zero_length.get(), expected.c_str());

    auto result = ocr::platform::ocr_png({}, std::nullopt);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Empty image buffer");
    ovra_macos_ocr_free(nullptr);
}

TEST(OcrBridge, UnreadableImagesFailWithAReply) {
    const std::vector<std::uint8_t> png = gray_png(64, 64, 0xFF);
    const std::string unreadable = "Failed reading PNG image: ";
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string error_start;
    };
    const Case cases[] = {
        {"GIF bytes", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, unreadable},
        {"text", {'h', 'e', 'l', 'l', 'o'}, unreadable},
        {"PNG signature only", std::vector<std::uint8_t>(png.begin(), png.begin() + 8), unreadable},
        {"truncated PNG", std::vector<std::uint8_t>(png.begin(), png.begin() + static_cast<long>(png.size() / 2)),
         unreadable},
        // Refused from the header, before any pixel is decoded.
        {"too many pixels", gray_png(8193, 8193, 0xFF), "PNG image too large for OCR: 8193x8193 pixels"},
        {"too wide for Tesseract", gray_png(32768, 2, 0xFF), "PNG image too large for OCR: 32768x2 pixels"},
    };
    for (const Case& c : cases) {
        auto result = ocr::platform::ocr_png(c.bytes, std::nullopt);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error().rfind(c.error_start, 0), 0u) << c.name << ": " << result.error();
    }
}

TEST(OcrBridge, ImagesWithoutTextHaveNoLines) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> png;
    };
    const Case cases[] = {
        {"blank page", gray_png(1800, 2329, 0xFF)},
        {"one pixel", gray_png(1, 1, 0xFF)},
        {"black", gray_png(300, 200, 0x00)},
    };
    for (const Case& c : cases) {
        const std::string reply = raw_reply(c.png, nullptr);
        const nlohmann::json parsed = nlohmann::json::parse(reply);
        EXPECT_EQ(parsed.at("ok"), true) << c.name << ": " << reply;
        EXPECT_EQ(parsed.at("lines"), nlohmann::json::array()) << c.name << ": " << reply;
    }
}

TEST(OcrBridge, TesseractAndLeptonicaPrintNothing) {
    testing::internal::CaptureStderr();
    (void)raw_reply(gray_png(1800, 600, 0xFF), "xx");
    (void)raw_reply(gray_png(1, 1, 0xFF), nullptr);
    (void)raw_reply({'n', 'o', 'p', 'e'}, nullptr);
    (void)raw_reply(text_png(), "de");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(OcrBridge, CallsMayOverlap) {
    std::vector<std::optional<Result<ocr::Recognition>>> results(3);
    std::vector<std::thread> threads;
    for (auto& slot : results)
        threads.emplace_back([&slot] { slot.emplace(ocr::platform::ocr_png(text_png(), std::nullopt)); });
    for (std::thread& t : threads) t.join();
    for (auto& result : results) {
        ASSERT_TRUE(result->ok()) << result->error();
        expect_text_page(result->value(), "overlapping call");
    }
}

std::size_t thread_count() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

TEST(OcrBridgeThreads, RecognitionStaysOnTheCallingThread) {
    ASSERT_EQ(std::getenv("OMP_THREAD_LIMIT"), nullptr) << "this test runs without the variable";
    const std::vector<std::uint8_t>& png = text_png();
    const std::size_t before = thread_count();
    auto result = ocr::platform::ocr_png(png, std::nullopt);
    ASSERT_TRUE(result.ok()) << result.error();
    // Threads of an OpenMP team would outlive the call, waiting in the library's pool.
    EXPECT_EQ(thread_count(), before);
}

TEST(OcrBridge, NumbersDoNotFollowTheLocale) {
    const std::vector<std::uint8_t>& png = text_png();  // the fixture's own PDF is written before switching
    testsupport::GermanLocale german;
    ASSERT_EQ(testsupport::GermanLocale::decimal_point(), ",");
    // A decimal comma would make every box eight numbers long, or not JSON at all.
    const std::string reply = raw_reply(png, nullptr);
    auto read = ocr::read_tesseract_reply(reply);
    ASSERT_TRUE(read.ok()) << read.error() << "\n" << reply;
    auto result = ocr::platform::ocr_png(png, "de");
    ASSERT_TRUE(result.ok()) << result.error();
    expect_text_page(result.value(), "German locale");
}

// ---- a document's pages, rendered and recognised ------------------------------------------------------

std::vector<std::uint64_t> page_numbers(const ocr::OfflineOcrResult& r) {
    std::vector<std::uint64_t> out;
    for (const auto& p : r.pages) out.push_back(p.page);
    return out;
}

TEST(OfflineOcr, RecognisesTheRequestedPagesOfADocument) {
    testsupport::ScratchDir dir;
    testpdf::PageSpec text{
        612,
        200,
        0,
        "BT /F1 40 Tf 40 120 Td (Invoice 12345) Tj ET\nBT /F1 28 Tf 40 50 Td (Total amount due) Tj ET\n",
        {}};
    const std::string pdf = dir.pdf("two.pdf", testpdf::doc_of({text, testpdf::solid_page(1, 1, 1, 612, 200)}));
    PdfiumRenderer renderer(testsupport::library_dir());

    auto all = ocr::run_offline_ocr_on_pdf(renderer, pdf, {}, std::nullopt);
    ASSERT_TRUE(all.ok()) << all.error();
    EXPECT_EQ(page_numbers(all.value()), (std::vector<std::uint64_t>{1, 2}));
    expect_text_page(ocr::Recognition{all.value().engine, all.value().pages[0].lines}, "page 1 of 2");
    EXPECT_TRUE(all.value().pages[1].lines.empty());
    EXPECT_EQ(all.value().total_lines, 2u);
    EXPECT_EQ(all.value().detected_language, "") << "Latin script does not tell the language";
    EXPECT_EQ(all.value().detected_layout, "single_column");

    // Pages outside the document are left out; order and repeats are kept; the hint names the language.
    auto some = ocr::run_offline_ocr_on_pdf(renderer, pdf, {2, 9, 0, 1, 2}, " de-DE ");
    ASSERT_TRUE(some.ok()) << some.error();
    EXPECT_EQ(page_numbers(some.value()), (std::vector<std::uint64_t>{2, 1, 2}));
    EXPECT_EQ(some.value().detected_language, "de-DE");

    // Nothing left to recognise is no error.
    auto none = ocr::run_offline_ocr_on_pdf(renderer, pdf, {7}, std::nullopt);
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_TRUE(none.value().pages.empty());
    EXPECT_EQ(none.value().engine, "Native OS Offline OCR");
    EXPECT_EQ(none.value().detected_language, "");
}

TEST(OfflineOcr, DocumentsWithoutPagesFail) {
    testsupport::ScratchDir dir;
    PdfiumRenderer renderer(testsupport::library_dir());
    auto empty = ocr::run_offline_ocr_on_pdf(renderer, dir.pdf("empty.pdf", testpdf::doc_of({})), {}, std::nullopt);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), "PDF has 0 pages");
    auto missing = ocr::run_offline_ocr_on_pdf(renderer, dir.file("missing.pdf"), {1}, std::nullopt);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().rfind("Failed to read PDF for page count (", 0), 0u) << missing.error();
}

}  // namespace
}  // namespace ovra
