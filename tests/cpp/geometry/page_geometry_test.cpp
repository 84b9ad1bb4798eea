// The engine's page sizes must describe the page pdfium draws: for every page, the aspect ratio of
// widthPt x heightPt must match the size of pdfium's render at a fixed width, to within a pixel of
// rounding. Covers the PDF/UA-1 corpus and generated pages with crop boxes and rotations; on the
// generated pages the normBox of a filled rectangle must also frame the pixels pdfium paints for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "../pdfium_renderer/test_support.hpp"
#include "../support/prerequisite.hpp"
#include "engine_bridge.hpp"
#include "pdfium_renderer.hpp"

namespace ovra {
namespace {

constexpr std::uint16_t kRenderWidth = 200;

// One bridge and one renderer for the whole run; the JVM start and the veraPDF set-up dominate.
class PageGeometryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto jar = EngineBridge::resolve_jar_path(std::nullopt);
        if (jar.ok())
            bridge_ = std::make_unique<EngineBridge>(jar.value());
        else
            skip_reason_ = jar.error();
        auto lib = PdfiumRenderer::resolve_lib_dir(std::nullopt);
        if (lib.ok())
            renderer_ = std::make_unique<PdfiumRenderer>(lib.value());
        else
            skip_reason_ = lib.error();
    }
    static void TearDownTestSuite() {
        bridge_.reset();
        renderer_.reset();
    }
    void SetUp() override { OVRA_REQUIRE_PREREQUISITE(bridge_ && renderer_, skip_reason_); }

    // Analyzes `path` and checks every page's size against pdfium's render of it.
    static void expect_sizes_match(const std::string& path, const std::string& label, json* inspection_out = nullptr) {
        SCOPED_TRACE(label);
        auto reply = bridge_->call("analyze", json{{"path", path}, {"flavour", "ua1"}});
        ASSERT_TRUE(reply.ok()) << reply.error();
        const json& inspection = reply.value().at("inspection");
        if (inspection_out) *inspection_out = inspection;
        auto count = renderer_->page_count(path);
        ASSERT_TRUE(count.ok()) << count.error();
        ASSERT_EQ(inspection.at("pageCount").get<std::uint32_t>(), count.value());
        ASSERT_TRUE(inspection.contains("pageSizes"));
        const json& sizes = inspection.at("pageSizes");
        ASSERT_EQ(sizes.size(), count.value());
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const json& size = sizes[i];
            ASSERT_EQ(size.at("page").get<std::uint64_t>(), i + 1);
            const double width_pt = size.at("widthPt").get<double>();
            const double height_pt = size.at("heightPt").get<double>();
            ASSERT_GT(width_pt, 0) << "page " << i + 1;
            ASSERT_GT(height_pt, 0) << "page " << i + 1;
            auto render = renderer_->render_page_png(path, i + 1, kRenderWidth);
            ASSERT_TRUE(render.ok()) << render.error();
            EXPECT_EQ(render.value().width, kRenderWidth) << "page " << i + 1;
            const double expected_height = kRenderWidth * height_pt / width_pt;
            EXPECT_LE(std::fabs(static_cast<double>(render.value().height) - std::max(expected_height, 1.0)), 1.0)
                << "page " << i + 1 << ": engine " << width_pt << " x " << height_pt << " pt, pdfium "
                << render.value().width << " x " << render.value().height << " px";
        }
    }

    static std::unique_ptr<EngineBridge> bridge_;
    static std::unique_ptr<PdfiumRenderer> renderer_;
    static std::string skip_reason_;
};

std::unique_ptr<EngineBridge> PageGeometryTest::bridge_;
std::unique_ptr<PdfiumRenderer> PageGeometryTest::renderer_;
std::string PageGeometryTest::skip_reason_;

TEST_F(PageGeometryTest, CorpusPagesMatchPdfium) {
    const std::filesystem::path corpus = testsupport::pdf_ua1_corpus();
    std::error_code ec;
    OVRA_REQUIRE_PREREQUISITE(std::filesystem::is_directory(corpus, ec), "no test corpus at " + corpus.string());
    std::vector<std::string> files;
    for (auto it = std::filesystem::recursive_directory_iterator(corpus, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec) && it->path().extension() == ".pdf") files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) expect_sizes_match(file, file);
}

// A page dictionary's box and rotation entries, written as they are.
struct PageCase {
    const char* name;
    const char* entries;
    const char* parent_entries = "";     // entries of the page tree node
    const char* rect = "100 150 80 40";  // x y w h of the blue rectangle, inside the visible area
};

// The pixel bounds [x0, y0, x1, y1) of the clearly blue pixels of a render.
std::array<double, 4> blue_bounds(const testsupport::DecodedPng& png) {
    std::array<double, 4> b{1e9, 1e9, -1, -1};
    for (std::uint32_t y = 0; y < png.height; ++y)
        for (std::uint32_t x = 0; x < png.width; ++x) {
            const std::uint8_t* p = png.at(x, y);
            if (p[0] < 128 && p[1] < 128 && p[2] > 200) {
                b[0] = std::min(b[0], static_cast<double>(x));
                b[1] = std::min(b[1], static_cast<double>(y));
                b[2] = std::max(b[2], static_cast<double>(x + 1));
                b[3] = std::max(b[3], static_cast<double>(y + 1));
            }
        }
    return b;
}

TEST_F(PageGeometryTest, CroppedAndRotatedPagesMatchPdfium) {
    const std::vector<PageCase> cases = {
        {"plain portrait", "/MediaBox [0 0 612 792]"},
        {"crop box offset", "/MediaBox [0 0 612 792] /CropBox [50 100 350 300]"},
        {"crop box, rotate 90", "/MediaBox [0 0 612 792] /CropBox [50 100 350 300] /Rotate 90"},
        {"crop box, rotate 270", "/MediaBox [0 0 612 792] /CropBox [10 20 210 620] /Rotate 270"},
        {"crop box past the media box", "/MediaBox [0 0 400 400] /CropBox [200 -100 700 300] /Rotate 180", "",
         "250 150 80 40"},
        {"inverted media box", "/MediaBox [612 792 0 0] /Rotate 90"},
        {"negative rotation", "/MediaBox [0 0 300 500] /Rotate -90"},
        {"rotation past a full turn", "/MediaBox [0 0 300 500] /Rotate 450"},
        {"empty crop box", "/MediaBox [0 0 300 500] /CropBox [0 0 0 0] /Rotate 90"},
        {"media box at an offset", "/MediaBox [-100 -200 200 300] /Rotate 90"},
        {"rotation off a quarter turn", "/MediaBox [0 0 300 500] /Rotate 135"},
        {"rotation written as a real", "/MediaBox [0 0 300 500] /Rotate 90.0"},
        {"no media box", "/CropBox [0 0 200 100]", "", "20 20 80 40"},
        {"media box of five numbers", "/MediaBox [0 0 300 500 7]"},
        {"media box of three numbers", "/MediaBox [0 0 300]"},
        {"inherited rotation", "/MediaBox [0 0 300 500]", "/Rotate 90"},
        {"non-number rotation over an inherited one", "/MediaBox [0 0 300 500] /Rotate /Ninety", "/Rotate 90"},
        {"inherited boxes", "", "/MediaBox [0 0 500 400] /CropBox [100 50 400 350] /Rotate 270"},
    };
    testsupport::TempDir dir("ovra-geometry");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const PageCase& c = cases[i];
        testpdf::PdfBuilder b;
        const int catalog = b.reserve();
        const int pages = b.reserve();
        const int content = b.add_stream("", std::string("0 0 1 rg ") + c.rect + " re f");
        const int page = b.add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R " + c.entries +
                               " /Resources << >> /Contents " + std::to_string(content) + " 0 R >>");
        b.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 " + c.parent_entries + " >>");
        b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
        const std::string path = dir.file("case" + std::to_string(i) + ".pdf");
        testpdf::write_file(path, b.finish(catalog));
        json inspection;
        expect_sizes_match(path, c.name, &inspection);
        if (HasFatalFailure()) return;

        SCOPED_TRACE(c.name);
        // The document is untagged, so the rectangle is its one untagged item.
        ASSERT_TRUE(inspection.contains("untaggedItems"));
        ASSERT_EQ(inspection.at("untaggedItems").size(), 1u);
        const json& box = inspection.at("untaggedItems")[0].at("normBox");
        ASSERT_EQ(box.size(), 4u);
        auto render = renderer_->render_page_png_bytes(path, 1, kRenderWidth);
        ASSERT_TRUE(render.ok()) << render.error();
        const testsupport::DecodedPng png = testsupport::decode_png(render.value().png);
        const auto painted = blue_bounds(png);
        const double W = png.width;
        const double H = png.height;
        const std::array<double, 4> expected{box[0].get<double>() * W, box[1].get<double>() * H,
                                             (box[0].get<double>() + box[2].get<double>()) * W,
                                             (box[1].get<double>() + box[3].get<double>()) * H};
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_NEAR(painted[k], expected[k], 1.5) << "edge " << k << " of normBox " << box.dump();
    }
}

}  // namespace
}  // namespace ovra
