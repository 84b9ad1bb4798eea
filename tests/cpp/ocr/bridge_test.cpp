// The recognition bridge on Tesseract: its fixed rules, and real recognition of generated page images.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "../pdfium_renderer/test_support.hpp"
#include "bridge_rules.hpp"
#include "german_locale.hpp"
#include "ocr.hpp"
#include "ovra_ocr_bridge.h"
#include "tesseract_reply.hpp"

namespace ovra {
namespace {

using ocr_bridge::page_box;
using ocr_bridge::page_confidence;
using ocr_bridge::tesseract_languages;

TEST(OcrBridgeRules, LanguagesComeOnlyFromTheAllowList) {
    struct Case {
        const char* hint;
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, "eng+chi_sim"},
        {"", "eng+chi_sim"},
        {"auto", "eng+chi_sim"},
        {"Auto", "eng+chi_sim"},
        {"../x", "eng+chi_sim"},
        {"/usr/share/tesseract-ocr/5/tessdata/deu", "eng+chi_sim"},
        {"deu", "eng+chi_sim"},
        {" de", "eng+chi_sim"},
        {"de", "deu+eng+chi_sim"},
        {"DE-at", "deu+eng+chi_sim"},
        {"de_DE", "deu+eng+chi_sim"},
        {"en-US", "eng+chi_sim"},
        {"fr-CA", "fra+eng+chi_sim"},
        {"es-419", "spa+eng+chi_sim"},
        {"ja-JP", "jpn+eng+chi_sim"},
        {"ko", "kor+eng+chi_sim"},
        {"zh", "eng+chi_sim"},
        {"zh-Hans", "chi_sim+eng"},
        {"zh-Hans-CN", "chi_sim+eng"},
        {"zh-CN", "chi_sim+eng"},
        {"zh-SG", "chi_sim+eng"},
        {"zh-Hant", "chi_tra+eng+chi_sim"},
        {"zh-TW", "chi_tra+eng+chi_sim"},
        {"zh-HK", "chi_tra+eng+chi_sim"},
        {"zh-Hantx", "eng+chi_sim"},
        {"zh-TWN", "eng+chi_sim"},
    };
    const auto all_installed = [](std::string_view) { return true; };
    for (const Case& c : cases)
        EXPECT_EQ(tesseract_languages(c.hint, all_installed), c.expected) << (c.hint ? c.hint : "(null)");

    const auto only_english = [](std::string_view language) { return language == "eng"; };
    EXPECT_EQ(tesseract_languages("de", only_english), "eng");
    EXPECT_EQ(tesseract_languages(nullptr, only_english), "eng");
    const auto only_german = [](std::string_view language) { return language == "deu"; };
    EXPECT_EQ(tesseract_languages("de", only_german), "deu");
    EXPECT_EQ(tesseract_languages(nullptr, only_german), "");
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
