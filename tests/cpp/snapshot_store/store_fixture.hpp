// The snapshot store tests' fixture: a store in a scratch directory per test, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "snapshot_store.hpp"

namespace ovra {

inline std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A scratch directory per test, removed afterwards.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = scratch_.path();
        auto created = SnapshotStore::create_in(dir_ + "/tmp");
        ASSERT_TRUE(created) << created.error();
        store_ = created.value();
    }
    void TearDown() override { store_.reset(); }

    // A source document outside the session directory.
    std::string source(const std::string& name, const std::string& text = "%PDF-1.7 source") {
        const std::string p = dir_ + "/" + name;
        write_file(p, text);
        return p;
    }
    // What an engine would write: a new file in the session directory.
    std::string output(const std::string& label, const std::string& text = "%PDF-1.7 edit") {
        const std::string p = store_->new_snapshot_path(label);
        write_file(p, text);
        return p;
    }
    std::vector<std::string> session_files() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(store_->session_dir())) {
            if (e.path().filename() == kSessionOwnerFile) continue;
            names.push_back(e.path().filename());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    testsupport::TempDir scratch_{"ovra-store-test"};
    std::string dir_;
    std::shared_ptr<SnapshotStore> store_;
};

inline void expect_flags(const HistoryFlags& f, std::uint64_t cursor, bool undo, bool redo) {
    EXPECT_EQ(f.cursor, cursor);
    EXPECT_EQ(f.can_undo, undo);
    EXPECT_EQ(f.can_redo, redo);
}

}  // namespace ovra
