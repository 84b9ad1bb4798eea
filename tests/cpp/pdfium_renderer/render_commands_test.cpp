// The render command bodies on a real snapshot store and renderer.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "commands/render_commands.hpp"
#include "snapshot_store.hpp"
#include "test_support.hpp"

namespace ovra {
namespace {

using testsupport::ScratchDir;

class RenderCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto store = SnapshotStore::create_in(dir.file("sessions"));
        ASSERT_TRUE(store.ok()) << store.error();
        state.snapshots = store.value();
        state.renderer = std::make_shared<PdfiumRenderer>(testsupport::library_dir());
    }
    void open(const testpdf::DocSpec& doc) {
        auto opened = state.snapshots->open(dir.pdf("input.pdf", doc));
        ASSERT_TRUE(opened.ok()) << opened.error();
    }
    ScratchDir dir;
    AppState state;
};

TEST_F(RenderCommandsTest, NoDocumentOpenReturnsTheStoreErrorWithoutTouchingTheLibrary) {
    // A renderer that cannot bind would answer with the bind message if it were reached.
    state.renderer = std::make_shared<PdfiumRenderer>(dir.file("no-library-here"));
    const std::string expected(kNoDocumentOpen);
    EXPECT_EQ(render_page(state, 1, std::nullopt).error(), expected);
    EXPECT_EQ(render_thumbnails(state, {1}, std::nullopt).error(), expected);
    EXPECT_EQ(render_figure_crop(state, 1, {0, 0, 1, 1}).error(), expected);
}

// The user opened their own file; the session's private copy means nothing to them.
TEST_F(RenderCommandsTest, FailuresNameTheFileTheUserOpened) {
    const std::string source = dir.file("cut short.pdf");
    {
        std::ofstream out(source, std::ios::binary);
        out << "%PDF-1.7\n1 0 obj\n<<";
    }
    ASSERT_TRUE(state.snapshots->open(source).ok());
    const std::string session = state.snapshots->session_dir();
    for (const auto& error :
         {render_page(state, 1, std::nullopt).error(), render_thumbnails(state, {1}, std::nullopt).error(),
          render_figure_crop(state, 1, {0, 0, 1, 1}).error()}) {
        EXPECT_NE(error.find(quoted_path(source)), std::string::npos) << error;
        EXPECT_EQ(error.find(session), std::string::npos) << error;
    }
}

TEST_F(RenderCommandsTest, PageWidthDefaultAndClamp) {
    open(testpdf::doc_of({testpdf::solid_page(1, 1, 1)}));
    struct Case {
        std::optional<std::uint16_t> width;
        std::uint64_t expected;
    };
    for (Case c : {Case{std::nullopt, 960}, Case{50, 160}, Case{1000, 1000}, Case{5000, 2200}}) {
        auto reply = render_page(state, 0, c.width);
        ASSERT_TRUE(reply.ok()) << reply.error();
        EXPECT_EQ(reply.value()["width"].get<std::uint64_t>(), c.expected);
        EXPECT_EQ(reply.value()["page"].get<std::uint64_t>(), 0u);
    }
    auto reply = render_page(state, 1, std::nullopt);
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(json_compact(reply.value())
                  .rfind(R"({"page":1,"width":960,"height":1242,"dataUrl":"data:image/png;base64,)", 0),
              0u);
    auto missing = render_page(state, 2, std::nullopt);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().rfind("PDFium page 2 out of bounds: ", 0), 0u);
}

TEST_F(RenderCommandsTest, ThumbnailsAndCrops) {
    testpdf::DocSpec ten;
    for (int i = 1; i <= 10; ++i) ten.pages.push_back(testpdf::text_page(i, false));
    open(ten);
    auto thumbs = render_thumbnails(state, {3, 3, 0, 2, 99}, std::nullopt);
    ASSERT_TRUE(thumbs.ok()) << thumbs.error();
    ASSERT_EQ(thumbs.value().size(), 2u);
    EXPECT_EQ(thumbs.value()[0]["page"].get<int>(), 3);
    EXPECT_EQ(thumbs.value()[1]["page"].get<int>(), 2);
    EXPECT_EQ(thumbs.value()[0]["width"].get<int>(), 180);
    auto wide = render_thumbnails(state, {1}, 5000);
    ASSERT_TRUE(wide.ok());
    EXPECT_EQ(wide.value()[0]["width"].get<int>(), 320);

    auto crop = render_figure_crop(state, 1, {0, 0, 0, 0});
    ASSERT_TRUE(crop.ok()) << crop.error();
    auto png =
        testsupport::decode_png(testsupport::data_url_bytes(crop.value().get<std::string>(), "data:image/png;base64,"));
    EXPECT_EQ(png.width, 33u);
    EXPECT_EQ(png.height, 42u);
}

// A render names the view it was asked for under; a later view that leaves its page out drops it before it
// reaches the renderer, an earlier view arriving late changes nothing.
TEST_F(RenderCommandsTest, RendersTheUserScrolledPastAreDroppedBeforeTheyRun) {
    open(testpdf::doc_of({testpdf::solid_page(1, 1, 1), testpdf::solid_page(0, 0, 0), testpdf::solid_page(1, 0, 0)}));
    ASSERT_TRUE(set_pages_in_view(state, "pages", 5, {2, 3}).ok());
    ASSERT_TRUE(set_pages_in_view(state, "pages", 4, {1}).ok());  // made before view 5: ignored
    struct Case {
        std::uint64_t page;
        std::optional<std::uint64_t> view_seq;
        bool rendered;
    };
    for (const Case& c :
         {Case{1, 4, false}, Case{2, 4, true}, Case{1, 5, true}, Case{1, 6, true}, Case{1, std::nullopt, true}}) {
        auto r = render_page(state, c.page, 200, c.view_seq);
        const std::string label =
            std::to_string(c.page) + " under " + (c.view_seq ? std::to_string(*c.view_seq) : "none");
        if (c.rendered) {
            ASSERT_TRUE(r.ok()) << label << ": " << r.error();
            EXPECT_EQ(r.value()["page"].get<std::uint64_t>(), c.page) << label;
        } else {
            ASSERT_FALSE(r.ok()) << label;
            EXPECT_EQ(r.error(), kRenderSuperseded) << label;
        }
    }

    // Thumbnails have a view of their own; pages dropped from a batch are left out of it.
    ASSERT_TRUE(set_pages_in_view(state, "thumbnails", 8, {3}).ok());
    const auto pages_of = [](const Result<ordered_json>& r) {
        std::vector<std::uint64_t> pages;
        for (const auto& t : r.value()) pages.push_back(t["page"].get<std::uint64_t>());
        return pages;
    };
    auto dropped = render_thumbnails(state, {1, 2, 3}, std::nullopt, 7);
    ASSERT_TRUE(dropped.ok()) << dropped.error();
    EXPECT_EQ(pages_of(dropped), std::vector<std::uint64_t>{3});
    auto all = render_thumbnails(state, {3, 0, 1, 3, 9, 2}, std::nullopt, 8);
    ASSERT_TRUE(all.ok()) << all.error();
    EXPECT_EQ(pages_of(all), (std::vector<std::uint64_t>{3, 1, 2}));
    // The page view's later views leave the thumbnails alone.
    ASSERT_TRUE(set_pages_in_view(state, "pages", 9, {}).ok());
    EXPECT_EQ(pages_of(render_thumbnails(state, {3}, std::nullopt, 8)), std::vector<std::uint64_t>{3});

    EXPECT_EQ(set_pages_in_view(state, "rail", 10, {1}).error(),
              R"(invalid value: string "rail", expected "pages" or "thumbnails")");
}

}  // namespace
}  // namespace ovra
