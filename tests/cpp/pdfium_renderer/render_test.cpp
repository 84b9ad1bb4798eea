// Page, OCR, crop and thumbnail renders on the real pdfium library.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "image_codec.hpp"
#include "pdfium_library.hpp"
#include "renderer_internal.hpp"
#include "test_support.hpp"

namespace ovra {
namespace {

using testpdf::DocSpec;
using testpdf::PageSpec;
using testsupport::data_url_bytes;
using testsupport::decode_png;
using testsupport::ScratchDir;

constexpr const char* kPng = "data:image/png;base64,";
constexpr const char* kJpeg = "data:image/jpeg;base64,";

DocSpec numbered_document(int count) {
    DocSpec doc;
    for (int i = 1; i <= count; ++i) doc.pages.push_back(testpdf::text_page(i, false));
    return doc;
}

class RenderTest : public ::testing::Test {
protected:
    ScratchDir dir;
    PdfiumRenderer renderer{testsupport::library_dir()};
};

TEST_F(RenderTest, RedPageDecodesRedAtTheRequestedWidth) {
    std::string pdf = dir.pdf("red.pdf", testpdf::doc_of({testpdf::solid_page(1, 0, 0)}));
    auto page = renderer.render_page_png(pdf, 1, 960);
    ASSERT_TRUE(page.ok()) << page.error();
    EXPECT_EQ(page.value().page, 1u);
    EXPECT_EQ(page.value().width, 960u);
    EXPECT_EQ(page.value().height, 1242u);  // 792 * 960 / 612 = 1242.35
    auto png = decode_png(data_url_bytes(page.value().data_url, kPng));
    EXPECT_EQ(png.width, 960u);
    EXPECT_EQ(png.height, 1242u);
    EXPECT_FALSE(png.has_alpha);
    for (auto [x, y] : {std::pair{0u, 0u}, std::pair{480u, 621u}, std::pair{959u, 1241u}}) {
        const std::uint8_t* px = png.at(x, y);
        EXPECT_EQ(px[0], 255) << x << "," << y;
        EXPECT_EQ(px[1], 0) << x << "," << y;
        EXPECT_EQ(px[2], 0) << x << "," << y;
    }
}

TEST_F(RenderTest, PageSizesFollowTheAspectRatio) {
    struct Case {
        const char* name;
        PageSpec page;
        std::uint16_t width;
        std::uint32_t expected_width;
        std::uint32_t expected_height;
    };
    PageSpec rotated = testpdf::solid_page(0, 0, 1);
    rotated.rotate = 90;
    const Case cases[] = {
        {"US Letter", testpdf::solid_page(1, 1, 1), 612, 612, 792},
        {"rotated US Letter", rotated, 960, 960, 742},  // 612 * 960 / 792 = 741.8
        {"tall strip", testpdf::solid_page(0, 1, 0, 100, 2000), 160, 160, 3200},
        {"wide strip", testpdf::solid_page(0, 1, 0, 2000, 10), 2200, 2200, 11},
    };
    for (const Case& c : cases) {
        std::string pdf = dir.pdf("size.pdf", testpdf::doc_of({c.page}));
        auto page = renderer.render_page_png(pdf, 1, c.width);
        ASSERT_TRUE(page.ok()) << c.name << ": " << page.error();
        EXPECT_EQ(page.value().width, c.expected_width) << c.name;
        EXPECT_EQ(page.value().height, c.expected_height) << c.name;
    }
}

TEST_F(RenderTest, AnnotationsAreDrawn) {
    PageSpec page = testpdf::solid_page(1, 1, 1);
    page.annotation = "0 0 1 rg 0 0 100 100 re f";
    std::string pdf = dir.pdf("annot.pdf", testpdf::doc_of({page}));
    auto rendered = renderer.render_page_png(pdf, 1, 612);
    ASSERT_TRUE(rendered.ok()) << rendered.error();
    auto png = decode_png(data_url_bytes(rendered.value().data_url, kPng));
    const std::uint8_t* inside = png.at(50, 792 - 50);  // the annotation sits in the lower-left corner
    EXPECT_EQ(inside[0], 0);
    EXPECT_EQ(inside[1], 0);
    EXPECT_EQ(inside[2], 255);
    const std::uint8_t* outside = png.at(300, 300);
    EXPECT_EQ(outside[2], 255);
    EXPECT_EQ(outside[0], 255);
}

TEST_F(RenderTest, PageNumbersAndBounds) {
    std::string pdf = dir.pdf("three.pdf", numbered_document(3));
    auto first = renderer.render_page_png(pdf, 0, 200);
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first.value().page, 0u);  // page 0 renders the first page and keeps its number
    auto one = renderer.render_page_png(pdf, 1, 200);
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(first.value().data_url, one.value().data_url);

    // Numbers that would wrap to a valid page if narrowed must stay out of bounds.
    for (std::uint64_t page : {std::uint64_t{4}, std::uint64_t{65537}, (std::uint64_t{1} << 32) + 1,
                               std::numeric_limits<std::uint64_t>::max()}) {
        auto r = renderer.render_page_png(pdf, page, 200);
        ASSERT_FALSE(r.ok()) << page;
        EXPECT_EQ(r.error().rfind("PDFium page " + std::to_string(page) + " out of bounds: ", 0), 0u) << r.error();
        auto bytes = renderer.render_page_png_bytes(pdf, page, 1800);
        ASSERT_FALSE(bytes.ok());
        EXPECT_EQ(bytes.error().rfind("PDFium page " + std::to_string(page) + " out of bounds: ", 0), 0u);
        auto crop = renderer.render_crop_png(pdf, page, {0, 0, 1, 1});
        ASSERT_FALSE(crop.ok());
        EXPECT_EQ(crop.error().rfind("PDFium page " + std::to_string(page) + " out of bounds: ", 0), 0u);
    }
}

TEST_F(RenderTest, OverlargeBitmapsFailAsRenderFailures) {
    // A 1 x 14400 pt strip at 2200 pixels wide would need 69.7 G pixels.
    std::string pdf = dir.pdf("strip.pdf", testpdf::doc_of({testpdf::solid_page(0, 0, 0, 1, 14400)}));
    auto page = renderer.render_page_png(pdf, 1, 2200);
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error().rfind("PDFium render failed: ", 0), 0u) << page.error();
    // The renderer stays usable afterwards.
    std::string ok_pdf = dir.pdf("ok.pdf", testpdf::doc_of({testpdf::solid_page(1, 1, 1)}));
    EXPECT_TRUE(renderer.render_page_png(ok_pdf, 1, 300).ok());
}

TEST(BitmapSize, ScaleRoundingAndRefusals) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float width_pt;
        float height_pt;
        std::uint32_t target;
        std::uint32_t max_height;
        bool ok;
        std::uint32_t width;
        std::uint32_t height;
    };
    const Case cases[] = {
        {"US Letter", 612, 792, 960, 0, true, 960, 1242},
        {"halves round away from zero", 2, 1, 3, 0, true, 3, 2},
        {"too tall for the maximum height", 100, 2000, 320, 520, true, 26, 520},
        {"short enough for the maximum height", 612, 792, 320, 520, true, 320, 414},
        {"a sliver keeps one row", 2000, 0.01f, 100, 0, true, 100, 1},
        {"exactly the pixel limit", 8192, 8192, 8192, 0, true, 8192, 8192},
        {"one row over the pixel limit", 8192, 8193, 8192, 0, false, 0, 0},
        {"not-a-number width", std::nanf(""), 792, 960, 0, false, 0, 0},
        {"infinite height", 612, kInf, 960, 0, false, 0, 0},
        {"zero width", 0, 792, 960, 0, false, 0, 0},
        {"negative height", 612, -792, 960, 0, false, 0, 0},
        {"a scale that overflows", 1e-40f, 792, 2200, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        auto size = pdfium::bitmap_size(c.width_pt, c.height_pt, c.target, c.max_height);
        ASSERT_EQ(size.ok(), c.ok) << c.name;
        if (!c.ok) continue;
        EXPECT_EQ(size.value().width, c.width) << c.name;
        EXPECT_EQ(size.value().height, c.height) << c.name;
    }
}

TEST_F(RenderTest, OcrBytesAreCappedAt2400PixelsHigh) {
    std::string pdf =
        dir.pdf("ocr.pdf", testpdf::doc_of({testpdf::solid_page(1, 0, 0), testpdf::solid_page(1, 1, 1, 100, 2000)}));
    auto letter = renderer.render_page_png_bytes(pdf, 1, 1800);
    ASSERT_TRUE(letter.ok()) << letter.error();
    EXPECT_EQ(letter.value().width, 1800u);
    EXPECT_EQ(letter.value().height, 2329u);  // 792 * 1800 / 612 = 2329.4
    auto decoded = decode_png(letter.value().png);
    EXPECT_EQ(decoded.width, 1800u);
    EXPECT_EQ(decoded.at(10, 10)[0], 255);
    EXPECT_EQ(decoded.at(10, 10)[1], 0);

    auto tall = renderer.render_page_png_bytes(pdf, 2, 1800);
    ASSERT_TRUE(tall.ok()) << tall.error();
    EXPECT_EQ(tall.value().height, 2400u);
    EXPECT_EQ(tall.value().width, 120u);  // 100 * 2400 / 2000
}

TEST_F(RenderTest, FigureCrops) {
    std::string pdf = dir.pdf("crop.pdf", testpdf::doc_of({testpdf::solid_page(0, 0.5, 0)}));
    struct Case {
        const char* name;
        std::array<double, 4> box;
        std::uint32_t width;
        std::uint32_t height;
    };
    // The page renders at 1100 x 1424; padding 16.5 x 21.36 pixels.
    const Case cases[] = {
        {"empty box at the top-left corner", {0, 0, 0, 0}, 33, 42},
        {"whole page", {0, 0, 1, 1}, 1100, 1424},
        {"middle", {0.25, 0.25, 0.5, 0.5}, 583, 754},
        {"beyond the right and bottom borders", {2, 2, 0.5, 0.5}, 1, 1},
        {"negative size", {0.5, 0.5, -1, -1}, 16, 16},
    };
    for (const Case& c : cases) {
        auto url = renderer.render_crop_png(pdf, 1, c.box);
        ASSERT_TRUE(url.ok()) << c.name << ": " << url.error();
        auto png = decode_png(data_url_bytes(url.value(), kPng));
        EXPECT_TRUE(png.has_alpha) << c.name;
        EXPECT_EQ(png.width, c.width) << c.name;
        EXPECT_EQ(png.height, c.height) << c.name;
        EXPECT_EQ(png.at(0, 0)[1], 128) << c.name;
        EXPECT_EQ(png.at(0, 0)[3], 255) << c.name;
    }
    auto nan_box = renderer.render_crop_png(pdf, 1, {std::nan(""), 0, 1, 1});
    ASSERT_FALSE(nan_box.ok());
    EXPECT_EQ(nan_box.error().rfind("PDFium render failed: ", 0), 0u);
}

TEST_F(RenderTest, ThumbnailsSkipZeroRepeatsAndPagesPastTheEnd) {
    std::string pdf = dir.pdf("ten.pdf", numbered_document(10));
    auto thumbs = renderer.render_thumbnails_batch(pdf, {3, 3, 0, 2, 99}, 180);
    ASSERT_TRUE(thumbs.ok()) << thumbs.error();
    ASSERT_EQ(thumbs.value().size(), 2u);
    EXPECT_EQ(thumbs.value()[0].page, 3u);
    EXPECT_EQ(thumbs.value()[1].page, 2u);
    for (const auto& t : thumbs.value()) {
        EXPECT_EQ(t.width, 180u);
        EXPECT_EQ(t.height, 233u);  // 792 * 180 / 612 = 232.9
        auto jpeg = data_url_bytes(t.data_url, kJpeg);
        ASSERT_GT(jpeg.size(), 4u);
        EXPECT_EQ(jpeg[0], 0xFF);
        EXPECT_EQ(jpeg[1], 0xD8);
        EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
        EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);
    }
    EXPECT_NE(thumbs.value()[0].data_url, thumbs.value()[1].data_url);
}

TEST_F(RenderTest, ThumbnailWidthIsClampedAndTallPagesAreNarrowed) {
    std::string pdf =
        dir.pdf("mixed.pdf", testpdf::doc_of({testpdf::solid_page(1, 1, 1), testpdf::solid_page(1, 1, 1, 100, 2000)}));
    struct Case {
        std::uint16_t requested;
        std::uint32_t width;
    };
    for (Case c : {Case{0, 100}, Case{50, 100}, Case{250, 250}, Case{1000, 320}, Case{65535, 320}}) {
        auto thumbs = renderer.render_thumbnails_batch(pdf, {1, 2}, c.requested);
        ASSERT_TRUE(thumbs.ok()) << thumbs.error();
        ASSERT_EQ(thumbs.value().size(), 2u);
        EXPECT_EQ(thumbs.value()[0].width, c.width) << c.requested;
        EXPECT_EQ(thumbs.value()[1].height, 520u) << c.requested;
        EXPECT_EQ(thumbs.value()[1].width, 26u) << c.requested;  // 100 * 520 / 2000
    }
}

TEST_F(RenderTest, ThumbnailBatchesStopAfterFortyEightEntries) {
    std::string pdf = dir.pdf("sixty.pdf", numbered_document(60));
    std::vector<std::uint64_t> pages;
    for (std::uint64_t p = 60; p >= 1; --p) pages.push_back(p);
    auto thumbs = renderer.render_thumbnails_batch(pdf, pages, 100);
    ASSERT_TRUE(thumbs.ok()) << thumbs.error();
    ASSERT_EQ(thumbs.value().size(), 48u);
    for (std::size_t i = 0; i < 48; ++i) EXPECT_EQ(thumbs.value()[i].page, 60 - i);

    // Skipped entries count toward the limit too.
    std::vector<std::uint64_t> padded(47, 0);
    padded.push_back(5);
    padded.push_back(6);
    auto few = renderer.render_thumbnails_batch(pdf, padded, 100);
    ASSERT_TRUE(few.ok());
    ASSERT_EQ(few.value().size(), 1u);
    EXPECT_EQ(few.value()[0].page, 5u);
}

TEST_F(RenderTest, ARenderDoesNotDependOnWhatTheRenderChildDidBefore) {
    // The render child lives from one operation to the next; a page must come out byte for byte as a fresh
    // child draws it, whatever was rendered, thumbnailed or diffed before.
    std::string mixed = dir.pdf("mixed.pdf", testpdf::text_and_image_document(3));
    std::string other = dir.pdf("other.pdf", numbered_document(2));
    auto fresh = PdfiumRenderer(testsupport::library_dir()).render_page_png(mixed, 2, 700);
    ASSERT_TRUE(fresh.ok()) << fresh.error();
    ASSERT_TRUE(renderer.render_page_png(other, 1, 500).ok());
    ASSERT_TRUE(renderer.render_thumbnails_batch(mixed, {1, 3}, 200).ok());
    ASSERT_TRUE(renderer.verify_visual_diff(other, other).ok());
    ASSERT_TRUE(renderer.render_page_png_bytes(other, 2, 900).ok());
    for (int round = 0; round < 2; ++round) {
        auto again = renderer.render_page_png(mixed, 2, 700);
        ASSERT_TRUE(again.ok()) << again.error();
        EXPECT_EQ(again.value().data_url, fresh.value().data_url) << "round " << round;
    }
}

TEST(DataUrl, Base64IsPaddedToWholeQuads) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff", "+/8="},
        {std::string("\0\0\0", 3), "AAAA"},
    };
    for (const auto& [bytes, encoded] : cases) {
        EXPECT_EQ(image_codec::data_url("image/png", {bytes.begin(), bytes.end()}), kPng + encoded) << encoded;
    }
    EXPECT_EQ(image_codec::data_url("image/jpeg", {'f', 'o', 'o'}), std::string(kJpeg) + "Zm9v");
}

TEST_F(RenderTest, RecordsKeepTheirFieldOrder) {
    RenderedPage page{7, 160, 207, "data:image/png;base64,AAAA"};
    EXPECT_EQ(json_compact(to_json(page)),
              R"({"page":7,"width":160,"height":207,"dataUrl":"data:image/png;base64,AAAA"})");
}

TEST_F(RenderTest, TwoThreadsRenderOneAfterTheOther) {
    std::string red = dir.pdf("red.pdf", testpdf::doc_of({testpdf::solid_page(1, 0, 0)}));
    std::string doc = dir.pdf("doc.pdf", numbered_document(4));
    auto expected_red = renderer.render_page_png(red, 1, 300);
    auto expected_thumbs = renderer.render_thumbnails_batch(doc, {1, 2, 3, 4}, 120);
    ASSERT_TRUE(expected_red.ok());
    ASSERT_TRUE(expected_thumbs.ok());
    std::atomic<int> mismatches{0};
    std::thread a([&] {
        for (int i = 0; i < 8; ++i) {
            auto r = renderer.render_page_png(red, 1, 300);
            if (!r.ok() || r.value().data_url != expected_red.value().data_url) ++mismatches;
        }
    });
    std::thread b([&] {
        for (int i = 0; i < 8; ++i) {
            auto r = renderer.render_thumbnails_batch(doc, {1, 2, 3, 4}, 120);
            if (!r.ok() || r.value().size() != 4 || r.value()[3].data_url != expected_thumbs.value()[3].data_url)
                ++mismatches;
            auto count = renderer.page_count(doc);
            if (!count.ok() || count.value() != 4) ++mismatches;
        }
    });
    a.join();
    b.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace ovra

namespace ovra {
namespace {

TEST(OutOfMemory, BecomesARenderFailureWithoutPoisoningTheLock) {
    PoisonableMutex<Unit> lock;
    auto failed = [&]() -> Result<int> {
        auto guard = lock.lock();
        return renderer_internal::failing_on_out_of_memory<int>([]() -> Result<int> { throw std::bad_alloc(); });
    }();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "PDFium render failed: out of memory");
    EXPECT_FALSE(lock.is_poisoned());
    auto fine = renderer_internal::failing_on_out_of_memory<int>([]() -> Result<int> { return 7; });
    EXPECT_EQ(fine.value(), 7);
}

}  // namespace
}  // namespace ovra
