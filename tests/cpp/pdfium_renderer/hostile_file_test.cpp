// Files that would exhaust memory or never finish: every renderer operation fails with a message and the
// process carries on, its own memory untouched.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "isolated_render.hpp"
#include "test_support.hpp"

namespace ovra {
namespace {

using testsupport::ScratchDir;

// Inflates to 512 MiB of blanks; decoded in-process, pdfium would hold about twice that.
constexpr std::uint64_t kBombBytes = 512ull << 20;

std::uint64_t peak_rss_bytes() {
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    return static_cast<std::uint64_t>(self.ru_maxrss) * 1024;
}

class HostileFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { bomb_bytes_ = new std::string(testpdf::decompression_bomb(kBombBytes)); }
    static void TearDownTestSuite() { delete bomb_bytes_; }
    void SetUp() override {
        bomb_ = dir.file("bomb.pdf");
        testpdf::write_file(bomb_, *bomb_bytes_);
        plain_ = dir.pdf("plain.pdf", testpdf::doc_of({testpdf::solid_page(0, 0, 1)}));
    }
    static std::string* bomb_bytes_;
    ScratchDir dir;
    std::string bomb_, plain_;
    PdfiumRenderer renderer{testsupport::library_dir()};
};
std::string* HostileFileTest::bomb_bytes_ = nullptr;

// Each operation on the bomb, reduced to its error text ("" when it succeeded).
std::vector<std::pair<const char*, std::function<std::string()>>> operations(PdfiumRenderer& r, const std::string& bomb,
                                                                             const std::string& plain) {
    auto error_of = [](const auto& result) { return result.ok() ? std::string() : result.error(); };
    return {
        {"page", [&, error_of] { return error_of(r.render_page_png(bomb, 1, 1275)); }},
        {"OCR page", [&, error_of] { return error_of(r.render_page_png_bytes(bomb, 1, 1275)); }},
        {"crop",
         [&, error_of] {
             return error_of(r.render_crop_png(bomb, 1, {0.1, 0.1, 0.5, 0.5}));
         }},
        {"thumbnails", [&, error_of] { return error_of(r.render_thumbnails_batch(bomb, {1}, 200)); }},
        {"visual diff", [&, error_of] { return error_of(r.verify_visual_diff(plain, bomb)); }},
    };
}

TEST_F(HostileFileTest, MemoryCeilingFailsEachOperationAndTheProcessCarriesOn) {
    renderer.set_limits_for_testing(128ull << 20, std::chrono::minutes(5));
    for (const auto& [name, run] : operations(renderer, bomb_, plain_)) {
        const std::string error = run();
        EXPECT_EQ(error.rfind("PDFium render failed: the renderer stopped (signal ", 0), 0u) << name << ": " << error;
        EXPECT_NE(error.find("more than the 128 MiB of memory a render may use"), std::string::npos)
            << name << ": " << error;
    }
    // The inflated stream never lived in this process.
    EXPECT_LT(peak_rss_bytes(), kBombBytes / 2);
    // The same renderer goes on with an ordinary file.
    auto fine = renderer.render_page_png(plain_, 1, 600);
    ASSERT_TRUE(fine.ok()) << fine.error();
    EXPECT_EQ(fine.value().width, 600u);
}

TEST_F(HostileFileTest, TimeLimitStopsARenderThatRunsOn) {
    // Inflating hundreds of megabytes takes far longer than this limit.
    renderer.set_limits_for_testing(4ull << 30, std::chrono::milliseconds(20));
    auto r = renderer.render_page_png(bomb_, 1, 1275);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "PDFium render failed: a page took longer than 20 milliseconds to render and was stopped");
}

TEST_F(HostileFileTest, GuardDiscardsARewriteThatCannotBeRendered) {
    renderer.set_limits_for_testing(128ull << 20, std::chrono::minutes(5));
    auto r = renderer.enforce_zero_pixel_diff(plain_, bomb_, "Auto-Fix");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("Auto-Fix aborted: 150 DPI visual safety verification failed (PDFium render failed: "
                              "the renderer stopped",
                              0),
              0u)
        << r.error();
    EXPECT_FALSE(std::filesystem::exists(bomb_));
}

// A server whose behaviour each request names.
std::string test_serve(const std::string& request) {
    using renderer_internal::encode_result;
    if (request == "pages") {
        // Larger than a socket buffer holds, with bytes that look like frame tags.
        std::vector<RenderedPage> pages = {{3, 10, 20, std::string(1 << 20, 'P') + "R"}, {0, 1, 1, ""}};
        return encode_result<std::vector<RenderedPage>>(pages);
    }
    if (request == "pid") return encode_result<std::uint32_t>(static_cast<std::uint32_t>(::getpid()));
    if (request == "fail") return encode_result<std::uint32_t>(err("no"));
    if (request == "bad_alloc")
        return renderer_internal::serve_operation<std::uint32_t>(
            []() -> Result<std::uint32_t> { throw std::bad_alloc(); });
    if (request == "forged_length") {
        // A result header announcing more bytes than the child could ever hold, written on the child's socket.
        char header[1 + sizeof(std::uint64_t)] = {'R'};
        const std::uint64_t size = std::uint64_t{1} << 62;
        std::memcpy(header + 1, &size, sizeof size);
        if (::write(3, header, sizeof header) != static_cast<ssize_t>(sizeof header)) ::_exit(8);
        ::pause();
    }
    if (request == "abort") std::abort();
    if (request == "exit") ::_exit(9);
    if (request == "hang") ::pause();
    return "not a result";
}

TEST(RenderServer, OneChildServesUntilItFailsAndFailuresAreNamed) {
    renderer_internal::RenderServer server(&test_serve);
    const renderer_internal::RenderLimits limits{256ull << 20, std::chrono::seconds(30)};
    auto pid_of = [&] { return renderer_internal::decode_result<std::uint32_t>(server.call(limits, "pid")).value(); };

    auto many = renderer_internal::decode_result<std::vector<RenderedPage>>(server.call(limits, "pages"));
    ASSERT_TRUE(many.ok()) << many.error();
    ASSERT_EQ(many.value().size(), 2u);
    EXPECT_EQ(many.value()[0].data_url, std::string(1 << 20, 'P') + "R");
    EXPECT_EQ(many.value()[0].height, 20u);
    const auto first = pid_of();
    EXPECT_NE(first, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(pid_of(), first);  // the same child answers again

    struct Case {
        const char* request;
        std::string error;  // a prefix when it ends with '*'
        bool replaced;      // a new child serves the next request
    };
    const Case cases[] = {
        {"fail", "no", false},
        {"bad_alloc", "PDFium render failed: out of memory", false},
        {"junk", "PDFium render failed: the renderer's reply was cut short", false},
        {"forged_length", "PDFium render failed: the renderer's reply could not be read", true},
        {"abort", "PDFium render failed: the renderer stopped (signal 6*", true},
        {"exit", "PDFium render failed: the renderer stopped without a result (exit status 9)", true},
    };
    for (const Case& c : cases) {
        const auto before = pid_of();
        auto r = renderer_internal::decode_result<std::uint32_t>(server.call(limits, c.request));
        ASSERT_FALSE(r.ok()) << c.request;
        if (c.error.back() == '*')
            EXPECT_EQ(r.error().rfind(c.error.substr(0, c.error.size() - 1), 0), 0u) << r.error();
        else
            EXPECT_EQ(r.error(), c.error) << c.request;
        EXPECT_EQ(pid_of() != before, c.replaced) << c.request;
    }

    // A hung child is killed at the limit; changed limits start a new child.
    const renderer_internal::RenderLimits short_limits{256ull << 20, std::chrono::milliseconds(50)};
    auto hung = renderer_internal::decode_result<std::uint32_t>(server.call(short_limits, "hang"));
    EXPECT_EQ(hung.error(), "PDFium render failed: a page took longer than 50 milliseconds to render and was stopped");
    const auto after_hang = pid_of();
    EXPECT_EQ(server.child_pid(), static_cast<int>(after_hang));
    // A child killed from outside while idle is replaced on the next call.
    ::kill(static_cast<pid_t>(after_hang), SIGKILL);
    ::usleep(50 * 1000);
    EXPECT_NE(pid_of(), after_hang);
}

}  // namespace
}  // namespace ovra
