#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include <gtest/gtest.h>

#include "commit.hpp"
#include "files.hpp"
#include "temp_dir.hpp"

namespace ovra::batch_reports {
namespace {

using testsupport::TempDir;
using namespace testfiles;

// Hard links refused as on a file system without them, or across file systems.
int no_links(const char*, const char*) {
    errno = EXDEV;
    return -1;
}

int real_link(const char* a, const char* b) { return ::link(a, b); }

class Commit : public ::testing::TestWithParam<bool> {
protected:
    LinkFunction link() const {
        if (GetParam()) return real_link;
        return no_links;
    }
    std::string temp(const std::string& content) {
        const std::string path = out_.file(".ovra-autofix-" + std::to_string(++temps_) + ".tmp.pdf");
        write(path, content);
        return path;
    }
    TempDir out_{"ovra-commit"};
    int temps_ = 0;
};

TEST_P(Commit, FirstFreeNameInAnEmptyFolder) {
    std::set<std::string> reserved;
    const std::string t = temp("NEW");
    auto r = commit_temp_with(t, out_.path(), "report", "_PDFUA_Fixed", reserved, link());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().path, out_.file("report_PDFUA_Fixed.pdf"));
    EXPECT_FALSE(r.value().nameChanged);
    EXPECT_EQ(read(r.value().path), "NEW");
    EXPECT_FALSE(exists(t)) << "the temporary name is gone";
    EXPECT_EQ(reserved, std::set<std::string>{output_path_key(r.value().path)});
}

TEST_P(Commit, ExistingFilesAreNeverReplaced) {
    write(out_.file("report_PDFUA_Fixed.pdf"), "OLD1");
    write(out_.file("report_PDFUA_Fixed_2.pdf"), "OLD2");
    std::set<std::string> reserved;
    auto r = commit_temp_with(temp("NEW"), out_.path(), "report", "_PDFUA_Fixed", reserved, link());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().path, out_.file("report_PDFUA_Fixed_3.pdf"));
    EXPECT_TRUE(r.value().nameChanged);
    EXPECT_EQ(read(out_.file("report_PDFUA_Fixed.pdf")), "OLD1");
    EXPECT_EQ(read(out_.file("report_PDFUA_Fixed_2.pdf")), "OLD2");
    EXPECT_EQ(read(r.value().path), "NEW");
}

TEST_P(Commit, ReservedKeysAreSkippedWithoutTouchingTheDisk) {
    // An input named like the first candidate, in another letter case: its key is reserved.
    write(out_.file("A_PDFUA_FIXED.pdf"), "INPUT");
    std::set<std::string> reserved{output_path_key(out_.file("A_PDFUA_FIXED.pdf"))};
    auto r = commit_temp_with(temp("NEW"), out_.path(), "a", "_PDFUA_Fixed", reserved, link());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().path, out_.file("a_PDFUA_Fixed_2.pdf"));
    EXPECT_EQ(read(out_.file("A_PDFUA_FIXED.pdf")), "INPUT");

    // Two inputs with one stem in one run: the second copy takes the next name.
    auto second = commit_temp_with(temp("NEW2"), out_.path(), "a", "_PDFUA_Fixed", reserved, link());
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(second.value().path, out_.file("a_PDFUA_Fixed_3.pdf"));
    EXPECT_EQ(reserved.size(), 3u);
}

TEST_P(Commit, AFullNumberedRangeFallsBackToAUuidName) {
    std::set<std::string> reserved;
    for (int n = 1; n <= 9999; ++n) {
        reserved.insert(output_path_key(out_.file(n == 1 ? "s_X.pdf" : "s_X_" + std::to_string(n) + ".pdf")));
    }
    auto r = commit_temp_with(temp("NEW"), out_.path(), "s", "_X", reserved, link());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r.value().nameChanged);
    const std::string name = r.value().path.substr(out_.path().size() + 1);
    ASSERT_EQ(name.size(), std::string("s_X_.pdf").size() + 32) << name;
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 4), 36u) << name;
    EXPECT_EQ(read(r.value().path), "NEW");
}

TEST_P(Commit, AFolderThatCannotBeWrittenFailsNamingTheFirstCandidate) {
    std::set<std::string> reserved;
    const std::string t = temp("NEW");
    const std::string missing = out_.file("no-such-folder");
    auto r = commit_temp_with(t, missing, "a", "_PDFUA_Fixed", reserved, link());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Failed saving fixed copy to " + quoted_path(missing + "/a_PDFUA_Fixed.pdf") + ": " +
                             os_error_text(ENOENT));
    EXPECT_EQ(read(t), "NEW") << "the temporary file stays for the caller";
    EXPECT_TRUE(reserved.empty());
}

INSTANTIATE_TEST_SUITE_P(LinkOrCopy, Commit, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "HardLink" : "CopyFallback"; });

TEST(MoveWithoutOverwrite, TheFallbackCopiesByteForByteAndRefusesAnExistingDestination) {
    TempDir dir("ovra-move");
    std::string content;
    for (int i = 0; i < 20000; ++i) content += static_cast<char>(i * 7 % 256);  // several chunks, NULs included
    write(dir.file("src"), content);
    write(dir.file("taken"), "OLD");
    const auto refused = move_without_overwrite(dir.file("src"), dir.file("taken"), no_links);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, EEXIST);
    EXPECT_EQ(read(dir.file("taken")), "OLD");

    EXPECT_FALSE(move_without_overwrite(dir.file("src"), dir.file("dst"), no_links));
    EXPECT_EQ(read(dir.file("dst")), content);
    EXPECT_FALSE(exists(dir.file("src")));

    // A source that cannot be read leaves nothing at the destination.
    const auto unreadable = move_without_overwrite(dir.file("gone"), dir.file("dst2"), no_links);
    ASSERT_TRUE(unreadable);
    EXPECT_EQ(unreadable->code, ENOENT);
    EXPECT_FALSE(exists(dir.file("dst2")));
}

TEST(OutputPathKey, CanonicalLowerCaseWithSlashes) {
    TempDir dir("ovra-key");
    write(dir.file("Real.pdf"), "x");
    ASSERT_EQ(::symlink(dir.file("Real.pdf").c_str(), dir.file("alias.pdf").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
    // A link, a detour and another letter case all name one file.
    EXPECT_EQ(output_path_key(dir.file("alias.pdf")), output_path_key(dir.file("REAL.pdf")));
    EXPECT_EQ(output_path_key(dir.file("sub/../Real.pdf")), output_path_key(dir.file("real.pdf")));
    EXPECT_EQ(output_path_key("/no/such/ÄB\\C.PDF"), "/no/such/äb/c.pdf");
    EXPECT_EQ(output_path_key("/no/such/\xff.pdf"), "/no/such/\xEF\xBF\xBD.pdf");
    EXPECT_EQ(output_path_key("/no/such/İ.PDF"), "/no/such/i\xCC\x87.pdf")
        << "full mapping: one letter, two characters";
}

}  // namespace
}  // namespace ovra::batch_reports
