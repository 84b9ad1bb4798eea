#include "snapshot_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "../support/temp_dir.hpp"
#include "store_fixture.hpp"

namespace ovra {
namespace {

namespace fs = std::filesystem;

TEST_F(StoreTest, ExportWritesTheCurrentSnapshotAndReplacesAnExistingFile) {
    const std::string src = source("a.pdf", "%PDF current bytes");
    ::chmod(src.c_str(), 0604);
    ASSERT_TRUE(store_->open(src));
    const std::string dest = dir_ + "/exported.pdf";
    write_file(dest, "old contents that are longer than the new ones");

    auto first = store_->export_current(dest);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first.value(), dest);
    EXPECT_EQ(read_all(dest), "%PDF current bytes");
    struct stat st {};
    ASSERT_EQ(::stat(dest.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << "an existing destination keeps its own mode";

    auto second = store_->export_current(dest);
    ASSERT_TRUE(second);
    EXPECT_EQ(read_all(dest), "%PDF current bytes");

    // Only the destination is left behind: no temporary files.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.pdf", "exported.pdf", "tmp"}));
    expect_flags(store_->undo_redo_flags_with_id(), 0, false, false);
}

// The exported file's mode never comes from the source: a new file gets the default mode under the umask,
// an existing one keeps its mode, and set-id bits are never handed on.
TEST_F(StoreTest, ExportModesFollowTheUmaskOrTheExistingFile) {
    struct Case {
        const char* name;
        mode_t source_mode;
        std::optional<mode_t> existing_mode;
        mode_t expected;
    };
    const Case cases[] = {
        {"world-writable source, new file", 0666, std::nullopt, 0644},
        {"set-id source, new file", 06777, std::nullopt, 0644},
        {"private source, new file", 0600, std::nullopt, 0644},
        {"any source over a private file", 0666, 0600, 0600},
        {"any source over a group-readable file", 0600, 0640, 0640},
    };
    const mode_t old_umask = ::umask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = source("mode-src.pdf", "%PDF mode");
        ASSERT_EQ(::chmod(src.c_str(), c.source_mode), 0);
        ASSERT_TRUE(store_->open(src));
        const std::string dest = dir_ + "/mode-out.pdf";
        ::unlink(dest.c_str());
        if (c.existing_mode) {
            write_file(dest, "old");
            ASSERT_EQ(::chmod(dest.c_str(), *c.existing_mode), 0);
        }
        auto r = store_->export_current(dest);
        ASSERT_TRUE(r) << r.error();
        struct stat st {};
        ASSERT_EQ(::stat(dest.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected);
        ::chmod(src.c_str(), 0600);
    }
    ::umask(old_umask);
}

TEST_F(StoreTest, ExportThroughALinkReplacesTheLinkedFile) {
    ASSERT_TRUE(store_->open(source("a.pdf", "NEW")));
    const std::string target = source("target.pdf", "OLD");
    const std::string link = dir_ + "/link.pdf";
    fs::create_symlink(target, link);
    ASSERT_TRUE(store_->export_current(link));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_all(target), "NEW");
}

TEST_F(StoreTest, FailedExportsNameTheDestinationAndKeepWhatWasThere) {
    ASSERT_TRUE(store_->open(source("a.pdf")));
    struct Case {
        std::string name;
        std::string dest;
        std::string os_error;
    };
    fs::create_directory(dir_ + "/a-folder");
    const std::vector<Case> cases = {
        {"missing folder", dir_ + "/no/such/dir/out.pdf", os_error_text(ENOENT)},
        {"destination is a folder", dir_ + "/a-folder", os_error_text(EISDIR)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = store_->export_current(c.dest);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Failed exporting PDF to " + quoted_path(c.dest) + ": " + c.os_error);
    }
    EXPECT_TRUE(fs::is_directory(dir_ + "/a-folder"));
    EXPECT_TRUE(fs::is_empty(dir_ + "/a-folder"));
}

TEST_F(StoreTest, AnExportThatFailsMidwayLeavesTheExistingFileIntact) {
    ASSERT_TRUE(store_->open(source("a.pdf", "NEW")));
    // The copy fails after the destination was chosen: its snapshot has vanished.
    fs::remove(store_->current_token().value().path);
    const std::string dest = source("keep.pdf", "OLD");
    auto r = store_->export_current(dest);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed exporting PDF to " + quoted_path(dest) + ": " + os_error_text(ENOENT));
    EXPECT_EQ(read_all(dest), "OLD");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.pdf", "keep.pdf", "tmp"})) << "no temporary file is left";
}

TEST_F(StoreTest, ExportOverAReadOnlyFileFailsAndKeepsIt) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write read-only files; the refusal cannot be observed";
    ASSERT_TRUE(store_->open(source("a.pdf", "NEW")));
    const std::string dest = source("locked.pdf", "OLD");
    ::chmod(dest.c_str(), 0444);
    auto r = store_->export_current(dest);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed exporting PDF to " + quoted_path(dest) + ": " + os_error_text(EACCES));
    EXPECT_EQ(read_all(dest), "OLD");
}

TEST_F(StoreTest, EngineOutputMustBeANonEmptyRegularFile) {
    const std::string good = output("retag", "%PDF");
    EXPECT_TRUE(ensure_engine_output(good));

    const std::string empty = output("retag", "");
    const std::string missing = store_->new_snapshot_path("retag");
    const std::string folder = store_->new_snapshot_path("retag");
    fs::create_directory(folder);
    for (const std::string& p : {empty, missing, folder}) {
        auto r = ensure_engine_output(p);
        ASSERT_FALSE(r) << p;
        EXPECT_EQ(r.error(), "Engine reported success but wrote no output file: " + quoted_path(p));
    }
    EXPECT_FALSE(fs::exists(empty)) << "an empty output is removed";
    EXPECT_TRUE(fs::is_directory(folder));
}

}  // namespace
}  // namespace ovra
