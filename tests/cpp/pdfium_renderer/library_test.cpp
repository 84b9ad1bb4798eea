// Finding and binding the library, loading documents and the operation frame's failures.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "renderer_internal.hpp"
#include "test_support.hpp"

namespace ovra {
namespace {

using testsupport::ScratchDir;

void touch(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "not really a library";
}

class EnvVar {
public:
    EnvVar(const char* name, const std::string& value) : name_(name) {
        if (const char* old = getenv(name)) old_ = std::string(old);
        setenv(name, value.c_str(), 1);
    }
    ~EnvVar() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(LibraryLocation, EnvironmentDirectoryComesFirst) {
    ScratchDir dir;
    touch(dir.file("env/libpdfium.so"));
    touch(dir.file("res/pdfium/libpdfium.so"));
    EnvVar env("OVRA_PDFIUM_DIR", dir.file("env"));
    auto found = PdfiumRenderer::resolve_lib_dir(dir.file("res"));
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(found.value(), dir.file("env"));
}

TEST(LibraryLocation, CandidatesInOrderAndAMissingLibraryIsPassedOver) {
    ScratchDir dir;
    touch(dir.file("res/libs/pdfium/lib/libpdfium.so"));
    std::filesystem::create_directories(dir.file("res/pdfium/libpdfium.so"));  // a folder, not a file
    EnvVar env("OVRA_PDFIUM_DIR", dir.file("empty"));
    auto candidates = renderer_internal::library_dir_candidates(dir.file("res"), false);
    ASSERT_GE(candidates.size(), 4u);
    EXPECT_EQ(candidates[0], dir.file("empty"));
    EXPECT_EQ(candidates[1], dir.file("res/pdfium"));
    EXPECT_EQ(candidates[2], dir.file("res/resources/pdfium"));
    EXPECT_EQ(candidates[3], dir.file("res/libs/pdfium/lib"));
    // Then the development tree (lib before bin), then the working directory.
    const std::string source = std::string(OVRA_SOURCE_DIR) + "/resources/libs/pdfium/";
    const std::string cwd = std::filesystem::current_path().string();
    ASSERT_EQ(candidates.size(), 8u);
    EXPECT_EQ(candidates[4], source + "lib");
    EXPECT_EQ(candidates[5], source + "bin");
    EXPECT_EQ(candidates[6], cwd + "/resources/libs/pdfium/lib");
    EXPECT_EQ(candidates[7], cwd + "/libs/pdfium/lib");
    auto found = PdfiumRenderer::resolve_lib_dir(dir.file("res"));
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(found.value(), dir.file("res/libs/pdfium/lib"));

    // A bundle looks only in the environment's folder and its own resources: a library left in the
    // working directory or the build machine's source tree is never loaded.
    const std::vector<std::string> bundled = {dir.file("empty"), dir.file("res/pdfium"),
                                              dir.file("res/resources/pdfium"), dir.file("res/libs/pdfium/lib")};
    EXPECT_EQ(renderer_internal::library_dir_candidates(dir.file("res"), true), bundled);
}

TEST(LibraryLocation, AnEnvironmentValueThatIsNotUtf8CountsAsUnset) {
    ScratchDir dir;
    EnvVar env("OVRA_PDFIUM_DIR", dir.file("bad\xff"));
    auto candidates = renderer_internal::library_dir_candidates(dir.file("res"), false);
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(candidates[0], dir.file("res/pdfium"));
}

TEST(LibraryLocation, NotFoundListsEveryCandidate) {
    ScratchDir dir;
    auto found = renderer_internal::pick_library_dir({dir.file("a"), dir.file("b\"c")});
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error(), "Could not find libpdfium.so in any candidate directory: [" + quoted_path(dir.file("a")) +
                                 ", " + quoted_path(dir.file("b\"c")) + "]");
}

TEST(LibraryBinding, UnusableLibrariesFailWithTheBindMessage) {
    ScratchDir dir;
    std::string pdf = dir.pdf("one.pdf", testpdf::doc_of({testpdf::solid_page(1, 1, 1)}));
    touch(dir.file("garbage/libpdfium.so"));
    struct Case {
        const char* name;
        std::string lib_dir;
    };
    const Case cases[] = {
        {"missing directory", dir.file("nowhere")},
        {"not a shared library", dir.file("garbage")},
        {"a function missing", OVRA_TEST_STUB_PDFIUM_DIR},
    };
    for (const Case& c : cases) {
        PdfiumRenderer renderer(c.lib_dir);
        auto count = renderer.page_count(pdf);
        ASSERT_FALSE(count.ok()) << c.name;
        // The second attempt, by bare name, is what the message reports.
        EXPECT_EQ(count.error().rfind("Failed to bind PDFium library (" + quoted_path(c.lib_dir) + "): ", 0), 0u)
            << c.name << ": " << count.error();
        EXPECT_NE(count.error().find("libpdfium.so"), std::string::npos) << count.error();
        // Every operation reports the same failure.
        EXPECT_EQ(renderer.render_page_png(pdf, 1, 300).error(), count.error());
        EXPECT_EQ(renderer.verify_visual_diff(pdf, pdf).error(), count.error());
    }
}

class DocumentLoadTest : public ::testing::Test {
protected:
    ScratchDir dir;
    PdfiumRenderer renderer{testsupport::library_dir()};
};

TEST_F(DocumentLoadTest, PageCounts) {
    EXPECT_EQ(renderer
                  .page_count(
                      dir.pdf("three.pdf", testpdf::doc_of({testpdf::solid_page(1, 1, 1), testpdf::solid_page(1, 1, 1),
                                                            testpdf::solid_page(1, 1, 1)})))
                  .value(),
              3u);
    EXPECT_EQ(renderer.page_count(dir.pdf("none.pdf", testpdf::DocSpec{})).value(), 0u);
}

TEST_F(DocumentLoadTest, BadFilesFailWithPurposeAndPath) {
    std::string good = testpdf::build_pdf(testpdf::doc_of({testpdf::solid_page(1, 1, 1)}));
    testpdf::write_file(dir.file("text.pdf"), "Just some text, not a PDF at all.\n");
    testpdf::write_file(dir.file("empty.pdf"), "");
    testpdf::write_file(dir.file("truncated.pdf"), good.substr(0, 12));
    testpdf::DocSpec encrypted = testpdf::doc_of({testpdf::solid_page(1, 1, 1)});
    encrypted.extra_object =
        "<< /Filter /Standard /V 1 /R 2 /P -4 /O <" + std::string(64, 'A') + "> /U <" + std::string(64, '7') + "> >>";
    encrypted.trailer_extra = "/ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]";
    std::string locked = dir.pdf("locked.pdf", encrypted);
    std::filesystem::create_directories(dir.file("folder.pdf"));

    struct Case {
        std::string path;
        std::string expected_prefix;
        std::string expected_suffix;
    };
    const std::string missing = dir.file("missing.pdf");
    const Case cases[] = {
        {missing, "Failed to read PDF for page count (" + quoted_path(missing) + "): ", "(os error 2)"},
        {dir.file("folder.pdf"),
         "Failed to read PDF for page count (" + quoted_path(dir.file("folder.pdf")) + "): ", "(os error 21)"},
        {dir.file("text.pdf"), "PDFium failed to open for page count (" + quoted_path(dir.file("text.pdf")) + "): ",
         "format error: file not in PDF format or corrupted"},
        {dir.file("empty.pdf"), "PDFium failed to open for page count (" + quoted_path(dir.file("empty.pdf")) + "): ",
         "format error: file not in PDF format or corrupted"},
        {dir.file("truncated.pdf"),
         "PDFium failed to open for page count (" + quoted_path(dir.file("truncated.pdf")) + "): ",
         "format error: file not in PDF format or corrupted"},
        {locked, "PDFium failed to open for page count (" + quoted_path(locked) + "): ",
         "password error: password required or incorrect password"},
    };
    for (const Case& c : cases) {
        auto count = renderer.page_count(c.path);
        ASSERT_FALSE(count.ok()) << c.path;
        EXPECT_EQ(count.error().rfind(c.expected_prefix, 0), 0u) << count.error();
        ASSERT_GE(count.error().size(), c.expected_suffix.size());
        EXPECT_EQ(count.error().substr(count.error().size() - c.expected_suffix.size()), c.expected_suffix)
            << count.error();
    }
    // Each operation names its own purpose.
    EXPECT_EQ(renderer.render_page_png(locked, 1, 300).error().rfind("PDFium failed to open for page render (", 0), 0u);
    EXPECT_EQ(renderer.render_page_png_bytes(locked, 1, 300).error().rfind("PDFium failed to open for OCR (", 0), 0u);
    EXPECT_EQ(
        renderer.render_crop_png(locked, 1, {0, 0, 1, 1}).error().rfind("PDFium failed to open for figure crop (", 0),
        0u);
    EXPECT_EQ(
        renderer.render_thumbnails_batch(locked, {1}, 100).error().rfind("PDFium failed to open for thumbnails (", 0),
        0u);
    std::string fine = dir.pdf("fine.pdf", testpdf::doc_of({testpdf::solid_page(1, 1, 1)}));
    EXPECT_EQ(renderer.verify_visual_diff(locked, fine).error().rfind("PDFium failed to open before (", 0), 0u);
    EXPECT_EQ(renderer.verify_visual_diff(fine, locked).error().rfind("PDFium failed to open after (", 0), 0u);
}

TEST_F(DocumentLoadTest, ZeroPageDocumentsHaveNoPagesToRender) {
    std::string none = dir.pdf("none.pdf", testpdf::DocSpec{});
    auto page = renderer.render_page_png(none, 0, 300);
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error().rfind("PDFium page 0 out of bounds: ", 0), 0u) << page.error();
    auto thumbs = renderer.render_thumbnails_batch(none, {1, 2}, 100);
    ASSERT_TRUE(thumbs.ok());
    EXPECT_TRUE(thumbs.value().empty());
}

// A page tree whose second kid is the tree itself: the second page it counts cannot be found. Every operation says
// the page tree is damaged (the library itself reports no error), and the first page still renders.
TEST_F(DocumentLoadTest, APageLostInALoopOfThePageTreeIsNamedAsADamagedTree) {
    testpdf::PdfBuilder b;
    const int catalog = b.reserve();
    const int tree = b.reserve();
    const int content = b.add_stream("", "0 0 1 rg 0 0 612 792 re f");
    const int page = b.add("<< /Type /Page /Parent " + std::to_string(tree) +
                           " 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(content) + " 0 R >>");
    b.set(tree,
          "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R " + std::to_string(tree) + " 0 R] /Count 2 >>");
    b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
    const std::string loop = dir.file("loop.pdf");
    testpdf::write_file(loop, b.finish(catalog));
    const std::string copy = dir.file("loop-copy.pdf");
    testpdf::write_file(copy, b.finish(catalog));

    const std::string damaged = "page 2 cannot be read: the file's page tree is damaged";
    EXPECT_EQ(renderer.render_page_png(loop, 2, 300).error(), "PDFium " + damaged);
    EXPECT_EQ(renderer.render_page_png_bytes(loop, 2, 300).error(), "PDFium " + damaged);
    EXPECT_EQ(renderer.render_crop_png(loop, 2, {0, 0, 1, 1}).error(), "PDFium " + damaged);
    EXPECT_EQ(renderer.render_thumbnails_batch(loop, {1, 2}, 100).error(), "PDFium thumbnail " + damaged);
    EXPECT_EQ(renderer.verify_visual_diff(loop, copy).error(), damaged);
    EXPECT_TRUE(renderer.render_page_png(loop, 1, 300).ok());
    EXPECT_EQ(renderer.render_page_png(loop, 3, 300).error(),
              "PDFium page 3 out of bounds: page index 2 is outside the document's 2 page(s)");
}

TEST_F(DocumentLoadTest, PoisonedLockFailsEveryOperation) {
    std::string pdf = dir.pdf("one.pdf", testpdf::doc_of({testpdf::solid_page(1, 1, 1)}));
    renderer.poison_lock_for_testing();
    const std::string poisoned = "PDFium mutex poisoned";
    EXPECT_EQ(renderer.page_count(pdf).error(), poisoned);
    EXPECT_EQ(renderer.render_page_png(pdf, 1, 300).error(), poisoned);
    EXPECT_EQ(renderer.render_page_png_bytes(pdf, 1, 300).error(), poisoned);
    EXPECT_EQ(renderer.render_crop_png(pdf, 1, {0, 0, 1, 1}).error(), poisoned);
    EXPECT_EQ(renderer.render_thumbnails_batch(pdf, {1}, 100).error(), poisoned);
    EXPECT_EQ(renderer.verify_visual_diff(pdf, pdf).error(), poisoned);
}

}  // namespace
}  // namespace ovra
