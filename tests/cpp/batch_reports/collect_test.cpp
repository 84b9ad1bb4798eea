#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "batch_reports.hpp"
#include "temp_dir.hpp"

namespace ovra::batch_reports {
namespace {

using testsupport::TempDir;

void touch(const std::string& path) { std::ofstream(path) << "%PDF-1.7\n"; }

void make_dir(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }

void make_link(const std::string& target, const std::string& path) {
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

// A tree with every kind of entry the walk tells apart.
class CollectTree : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string r = root_.path();
        for (const char* name : {"a.PDF", "b.Pdf", "B.pdf", ".pdf", "x.pdfx", "x.pd", "\xff\xfe.pdf"}) {
            touch(r + "/" + name);
        }
        make_dir(r + "/y.pdf");  // a folder with a PDF's name
        touch(r + "/y.pdf/inner.pdf");
        make_dir(r + "/sub");
        touch(r + "/sub/c.pdf");
        make_dir(r + "/sub/deeper");
        touch(r + "/sub/deeper/d.pdf");
        make_link("..", r + "/sub/back");        // a cycle through the parent
        make_link(r, r + "/loop");               // a cycle to the root itself
        make_link("sub", r + "/sub_again");      // a second way into a folder: not a cycle
        make_link("missing.pdf", r + "/z.pdf");  // a broken link
        touch(other_.file("e.pdf"));
        make_link(other_.path(), r + "/linked");  // a folder elsewhere
    }

    std::vector<std::string> relative(const std::vector<std::string>& paths) const {
        std::vector<std::string> out;
        for (const auto& p : paths) out.push_back(p.substr(root_.path().size() + 1));
        return out;
    }

    TempDir root_{"ovra-collect"};
    TempDir other_{"ovra-collect-other"};
};

TEST_F(CollectTree, RecursiveWalkIsDepthFirstInByteOrderAndStopsAtCycles) {
    std::vector<std::string> out;
    collect_pdfs(root_.path(), root_.path(), true, out, kScanLimit);
    const std::vector<std::string> expected = {
        "B.pdf",           "a.PDF",
        "b.Pdf",           "linked/e.pdf",
        "sub/c.pdf",       "sub/deeper/d.pdf",
        "sub_again/c.pdf", "sub_again/deeper/d.pdf",
        "y.pdf/inner.pdf", "z.pdf",
        "\xff\xfe.pdf",
    };
    EXPECT_EQ(relative(out), expected);
}

TEST_F(CollectTree, FlatWalkTakesOnlyTheFolderItself) {
    std::vector<std::string> out;
    collect_pdfs(root_.path(), root_.path(), false, out, kScanLimit);
    const std::vector<std::string> expected = {"B.pdf", "a.PDF", "b.Pdf", "z.pdf", "\xff\xfe.pdf"};
    EXPECT_EQ(relative(out), expected);
}

TEST_F(CollectTree, ALimitCutsTheWalkAndAFullListIsLeftAlone) {
    std::vector<std::string> out;
    collect_pdfs(root_.path(), root_.path(), true, out, 5);
    const std::vector<std::string> expected = {"B.pdf", "a.PDF", "b.Pdf", "linked/e.pdf", "sub/c.pdf"};
    EXPECT_EQ(relative(out), expected);
    collect_pdfs(root_.path(), root_.path(), true, out, 5);
    EXPECT_EQ(out.size(), 5u);
}

TEST(Collect, AMissingFolderAddsNothing) {
    std::vector<std::string> out;
    collect_pdfs("/nonexistent-ovra-folder", "/nonexistent-ovra-folder", true, out, kScanLimit);
    EXPECT_TRUE(out.empty());
}

TEST(Collect, SixHundredFilesGiveTheFirstFiveHundredOfTheWalk) {
    TempDir root("ovra-collect-many");
    make_dir(root.file("a"));
    char name[32];
    for (int i = 0; i < 300; ++i) {
        std::snprintf(name, sizeof name, "a/f%03d.pdf", i);
        touch(root.file(name));
        std::snprintf(name, sizeof name, "b%03d.pdf", i);
        touch(root.file(name));
    }
    std::vector<std::string> out;
    collect_pdfs(root.path(), root.path(), true, out, kScanLimit);
    ASSERT_EQ(out.size(), 500u);
    EXPECT_EQ(out[0], root.file("a/f000.pdf"));
    EXPECT_EQ(out[299], root.file("a/f299.pdf"));
    EXPECT_EQ(out[300], root.file("b000.pdf"));
    EXPECT_EQ(out[499], root.file("b199.pdf"));
}

}  // namespace
}  // namespace ovra::batch_reports
