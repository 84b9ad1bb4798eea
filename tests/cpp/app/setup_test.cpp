#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../support/temp_dir.hpp"
#include "setup.hpp"
#include "snapshot_store.hpp"

namespace ovra {
namespace {

namespace fs = std::filesystem;

class BuildAppState : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = scratch_.path();
        fs::create_directories(root_ / "pdfium");
        fs::create_directories(root_ / "tmp");
        fs::create_directories(root_ / "empty-resources");
        std::ofstream(root_ / "engine.jar") << "jar";
        std::ofstream(root_ / "pdfium" / "libpdfium.so") << "lib";
        for (const char* name : {"OVRA_ENGINE_JAR", "OVRA_PDFIUM_DIR", "TMPDIR"}) {
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    testsupport::TempDir scratch_{"ovra-setup-test"};
    fs::path root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(BuildAppState, AssemblesTheStateAroundTheGivenQueue) {
    ::setenv("OVRA_ENGINE_JAR", (root_ / "engine.jar").c_str(), 1);
    ::setenv("OVRA_PDFIUM_DIR", (root_ / "pdfium").c_str(), 1);
    auto queue = make_shared_open_queue({"/a.pdf"});
    auto state = build_app_state((root_ / "empty-resources").string(), queue);
    ASSERT_TRUE(state.ok()) << state.error();
    const auto& s = *state.value();
    EXPECT_EQ(s.open_queue, queue);
    ASSERT_TRUE(s.engine && s.renderer && s.snapshots && s.batch_cancel);
    EXPECT_FALSE(s.batch_cancel->load());
    const fs::path session = s.snapshots->session_dir();
    EXPECT_EQ(session.parent_path(), root_ / "tmp");
    EXPECT_TRUE(fs::is_directory(session));
    state.value().reset();
    EXPECT_FALSE(fs::exists(session));  // releasing the state removes the session directory
}

}  // namespace
}  // namespace ovra
