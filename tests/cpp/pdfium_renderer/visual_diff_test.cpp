// The 150 DPI comparison and the zero-pixel guard.
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "renderer_internal.hpp"
#include "test_support.hpp"

namespace ovra {
namespace {

using testpdf::DocSpec;
using testsupport::ScratchDir;

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// A US-letter page showing one full-page image of 1275 x 1650 samples, which maps one sample to one
// pixel at 150 DPI. `changed` lowers the blue channel of one sample by 3.
DocSpec full_page_image(bool changed) {
    DocSpec doc;
    doc.image_width = 1275;
    doc.image_height = 1650;
    doc.image.assign(1275u * 1650u * 3u, static_cast<char>(200));
    if (changed) doc.image[(700u * 1275u + 600u) * 3u + 2u] = static_cast<char>(197);
    doc.pages.push_back({612, 792, 0, "q 612 0 0 792 0 0 cm /Im1 Do Q", {}});
    return doc;
}

class GuardTest : public ::testing::Test {
protected:
    ScratchDir dir;
    PdfiumRenderer renderer{testsupport::library_dir()};
};

TEST_F(GuardTest, IdenticalOutputPassesAndIsKept) {
    DocSpec doc = testpdf::text_and_image_document(3);
    std::string original = dir.pdf("original.pdf", doc);
    std::string output = dir.pdf("output.pdf", doc);
    auto report = renderer.enforce_zero_pixel_diff(original, output, "Auto-Fix");
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ(report.value().pagesCompared, 3u);
    EXPECT_EQ(json_compact(to_json(report.value())),
              R"({"pagesCompared":3,"totalChangedPixels":0,"maxPageRmse":0.0,"zeroPixelDiff":true})");
    EXPECT_TRUE(exists(output));
    EXPECT_TRUE(exists(original));
}

TEST_F(GuardTest, DocumentsWithoutPagesPass) {
    std::string original = dir.pdf("original.pdf", DocSpec{});
    std::string output = dir.pdf("output.pdf", DocSpec{});
    auto report = renderer.enforce_zero_pixel_diff(original, output, "Batch Auto-Fix");
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ(report.value().pagesCompared, 0u);
    EXPECT_TRUE(report.value().zeroPixelDiff);
}

TEST_F(GuardTest, OneChangedPixelIsRejectedAndTheOutputDeleted) {
    std::string original = dir.pdf("original.pdf", full_page_image(false));
    std::string output = dir.pdf("output.pdf", full_page_image(true));
    auto diff = renderer.verify_visual_diff(original, output);
    ASSERT_TRUE(diff.ok()) << diff.error();
    EXPECT_EQ(diff.value().totalChangedPixels, 1u);
    EXPECT_DOUBLE_EQ(diff.value().maxPageRmse, 0.001);  // sqrt(3 / (1275 * 1650))
    EXPECT_FALSE(diff.value().zeroPixelDiff);

    auto guarded = renderer.enforce_zero_pixel_diff(original, output, "Auto-Fix");
    ASSERT_FALSE(guarded.ok());
    EXPECT_EQ(guarded.error(),
              "Auto-Fix aborted: 150 DPI visual safety check detected 1 changed pixel(s) (max RMSE 0.001). Output "
              "was discarded to preserve visual fidelity.");
    EXPECT_FALSE(exists(output));
    EXPECT_TRUE(exists(original));
}

TEST_F(GuardTest, AnAddedPageFailsWithThePageCountMessage) {
    DocSpec two = testpdf::doc_of({testpdf::solid_page(1, 1, 1), testpdf::solid_page(1, 1, 1)});
    DocSpec three = two;
    three.pages.push_back(testpdf::solid_page(1, 1, 1));
    std::string original = dir.pdf("original.pdf", two);
    std::string output = dir.pdf("output.pdf", three);
    auto diff = renderer.verify_visual_diff(original, output);
    ASSERT_TRUE(diff.ok());
    EXPECT_EQ(
        json_compact(to_json(diff.value())),
        R"({"pagesCompared":2,"totalChangedPixels":18446744073709551615,"maxPageRmse":255.0,"zeroPixelDiff":false})");
    auto guarded = renderer.enforce_zero_pixel_diff(original, output, "Mark Untagged as Artifact");
    ASSERT_FALSE(guarded.ok());
    EXPECT_EQ(guarded.error(),
              "Mark Untagged as Artifact aborted: output page count changed compared to the original PDF. Original "
              "document was preserved untouched.");
    EXPECT_FALSE(exists(output));
}

TEST_F(GuardTest, APageOfAnotherHeightCountsAMillionPixels) {
    std::string original =
        dir.pdf("original.pdf", testpdf::doc_of({testpdf::solid_page(1, 1, 1), testpdf::solid_page(1, 1, 1)}));
    std::string output =
        dir.pdf("output.pdf", testpdf::doc_of({testpdf::solid_page(1, 1, 1), testpdf::solid_page(1, 1, 1, 612, 800)}));
    auto guarded = renderer.enforce_zero_pixel_diff(original, output, "Vector Auto-Tag");
    ASSERT_FALSE(guarded.ok());
    EXPECT_EQ(guarded.error(),
              "Vector Auto-Tag aborted: 150 DPI visual safety check detected 1000000 changed pixel(s) (max RMSE "
              "255.000). Output was discarded to preserve visual fidelity.");
    EXPECT_FALSE(exists(output));
}

TEST_F(GuardTest, ComparisonFailuresDiscardTheOutput) {
    std::string original = dir.pdf("original.pdf", testpdf::doc_of({testpdf::solid_page(1, 1, 1)}));
    std::string garbage = dir.file("garbage.pdf");
    testpdf::write_file(garbage, "%PDF-1.7 nothing else");
    auto guarded = renderer.enforce_zero_pixel_diff(original, garbage, "Offline OCR & Auto-Tag");
    ASSERT_FALSE(guarded.ok());
    EXPECT_EQ(guarded.error(),
              "Offline OCR & Auto-Tag aborted: 150 DPI visual safety verification failed (PDFium "
              "failed to open after (" +
                  quoted_path(garbage) +
                  "): format error: file not in PDF format or corrupted). Output was discarded and "
                  "original document was preserved.");
    EXPECT_FALSE(exists(garbage));

    // An output that cannot be deleted (here a folder) leaves the message as it is.
    std::string folder = dir.file("folder.pdf");
    std::filesystem::create_directories(folder);
    auto undeletable = renderer.enforce_zero_pixel_diff(original, folder, "Batch Offline OCR");
    ASSERT_FALSE(undeletable.ok());
    EXPECT_EQ(undeletable.error(),
              "Batch Offline OCR aborted: 150 DPI visual safety verification failed (Failed to "
              "read PDF after (" +
                  quoted_path(folder) + "): " + os_error_text(EISDIR) +
                  "). Output was discarded and original document was preserved.");

    // A poisoned lock is a failed comparison too.
    std::string output = dir.pdf("output.pdf", testpdf::doc_of({testpdf::solid_page(1, 1, 1)}));
    renderer.poison_lock_for_testing();
    auto poisoned = renderer.enforce_zero_pixel_diff(original, output, "Batch Hybrid Auto-Tag");
    ASSERT_FALSE(poisoned.ok());
    EXPECT_EQ(poisoned.error(),
              "Batch Hybrid Auto-Tag aborted: 150 DPI visual safety verification failed (PDFium "
              "mutex poisoned). Output was discarded and original document was preserved.");
    EXPECT_FALSE(exists(output));
    EXPECT_TRUE(exists(original));
}

TEST(ComparisonWidth, OneHundredFiftyDpiWithinLimits) {
    struct Case {
        float points;
        std::uint32_t pixels;
    };
    for (Case c : {Case{612, 1275}, Case{100, 300}, Case{2000, 2400}, Case{144, 300}, Case{595.276f, 1240},
                   Case{1000, 2083}, Case{1152, 2400}}) {
        auto width = renderer_internal::comparison_width(c.points);
        ASSERT_TRUE(width.ok());
        EXPECT_EQ(width.value(), c.pixels) << c.points;
    }
    EXPECT_FALSE(renderer_internal::comparison_width(std::numeric_limits<float>::infinity()).ok());
    EXPECT_FALSE(renderer_internal::comparison_width(std::nanf("")).ok());
}

// Switches LC_NUMERIC to German (decimal comma) for the scope, compiling the locale into a scratch
// folder when the system has none; active() is false when neither works.
class GermanNumbers {
public:
    GermanNumbers() {
        if (setlocale(LC_NUMERIC, "de_DE.UTF-8")) return;
        std::string command = "localedef -i de_DE -f UTF-8 '" + dir_.file("de_DE.UTF-8") + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return;
        setenv("LOCPATH", dir_.path().c_str(), 1);
        set_locpath_ = true;
        setlocale(LC_NUMERIC, "de_DE.UTF-8");
    }
    ~GermanNumbers() {
        setlocale(LC_NUMERIC, "C");
        if (set_locpath_) unsetenv("LOCPATH");
    }
    bool active() const {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 0.5);
        return std::string(text) == "0,5";
    }

private:
    ScratchDir dir_;
    bool set_locpath_ = false;
};

TEST(RmseText, ThreeDecimalsWithAPointInEveryLocale) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {{0.0, "0.000"}, {0.001, "0.001"}, {0.0125, "0.013"}, {12.3456, "12.346"}, {255.0, "255.000"}};
    for (const Case& c : cases) EXPECT_EQ(renderer_internal::three_decimals(c.value), c.text) << c.value;

    // GTK sets the numeric locale from the environment; the guard's message must not follow it.
    GermanNumbers german;
    if (!german.active()) GTEST_SKIP() << "no locale with a decimal comma could be set";
    for (const Case& c : cases) EXPECT_EQ(renderer_internal::three_decimals(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace ovra
