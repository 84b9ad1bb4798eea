#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../support/temp_dir.hpp"
#include "startup.hpp"

namespace ovra {
namespace {

namespace fs = std::filesystem;

TEST(StartupFlags, Table) {
    struct Case {
        std::vector<std::string> argv;
        StartupFlags flags;
    } cases[] = {
        {{"ovra"}, {}},
        {{"ovra", "--self-test"}, {true, false, std::nullopt}},
        {{"ovra", "--strict-packaged", "--self-test", "--self-test"}, {true, true, std::nullopt}},
        {{"ovra", "--self-test-report", "/r1.json", "--self-test-report", "/r2.json", "--self-test"},
         {true, false, "/r2.json"}},
        // The value after the report flag is never read as a flag.
        {{"ovra", "--self-test-report", "--self-test"}, {false, false, "--self-test"}},
        {{"ovra", "--self-test", "--self-test-report"}, {true, false, std::nullopt}},
        {{"ovra", "--self-test=1", "--SELF-TEST", "-self-test", "--strict-packaged=yes"}, {}},
        // Argument 0 is never a flag.
        {{"--self-test"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv.back());
        EXPECT_EQ(parse_startup_flags(c.argv), c.flags);
    }
}

TEST(PdfExtension, Table) {
    struct Case {
        const char* path;
        bool pdf;
    } cases[] = {
        {"/a/b.pdf", true}, {"b.PDF", true},      {"b.PdF", true},        {"x.tar.pdf", true},
        {".pdf", false},    {"/a/.pdf", false},   {"b.pdfx", false},      {"b.pd", false},
        {"b", false},       {"/a/b.pdf/", false}, {"..", false},          {"/", false},
        {"", false},        {"a/..pdf", true},    {"b.p\xC3\xA4", false},  // three bytes, but not "pdf"
    };
    for (const auto& c : cases) EXPECT_EQ(has_pdf_extension(c.path), c.pdf) << c.path;
}

class ExtractPaths : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = scratch_.path();
        fs::create_directories(dir_ / "folder.pdf");
        std::ofstream(dir_ / "Report.PDF") << "%PDF-1.7";
        std::ofstream(dir_ / "a.pdf") << "%PDF-1.7";
        std::ofstream(dir_ / "notes.pdfx") << "x";
        std::ofstream(dir_ / "-dash.pdf") << "x";
        fs::create_symlink(dir_ / "a.pdf", dir_ / "link.pdf");
        fs::create_symlink(dir_ / "missing.pdf", dir_ / "dangling.pdf");
    }
    testsupport::TempDir scratch_{"ovra-startup-test"};
    fs::path dir_;
};

TEST_F(ExtractPaths, KeepsExistingPdfFilesInArgumentOrder) {
    const std::string d = dir_.string();
    const std::vector<std::string> argv = {
        d + "/a.pdf",  // argument 0, the program, is never a document
        "Report.PDF",         d + "/a.pdf", "missing.pdf", "folder.pdf",   ".pdf",  "notes.pdfx", "-dash.pdf",
        "--self-test-report", d + "/a.pdf", "link.pdf",    "dangling.pdf", "a.pdf", "",           "--self-test"};
    EXPECT_EQ(extract_pdf_paths_from_argv(argv, d),
              (std::vector<std::string>{d + "/Report.PDF", d + "/a.pdf", d + "/link.pdf", d + "/a.pdf"}));
}

TEST_F(ExtractPaths, WithoutWorkingDirectoryRelativePathsStayRelative) {
    const auto old = fs::current_path();
    fs::current_path(dir_);
    const auto paths = extract_pdf_paths_from_argv({"ovra", "a.pdf", "./Report.PDF"}, std::nullopt);
    fs::current_path(old);
    EXPECT_EQ(paths, (std::vector<std::string>{"a.pdf", "./Report.PDF"}));
}

TEST_F(ExtractPaths, DotComponentsAreJoinedLiterally) {
    const std::string d = dir_.string();
    EXPECT_EQ(extract_pdf_paths_from_argv({"ovra", "../" + dir_.filename().string() + "/a.pdf"}, d),
              (std::vector<std::string>{d + "/../" + dir_.filename().string() + "/a.pdf"}));
    EXPECT_EQ(extract_pdf_paths_from_argv({"ovra", "a.pdf"}, d + "/"), (std::vector<std::string>{d + "/a.pdf"}));
}

}  // namespace
}  // namespace ovra
