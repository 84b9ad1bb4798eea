// The document commands' fixture: a store in a scratch folder, a fake engine and the real renderer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "document_commands.hpp"
#include "fake_engine.hpp"
#include "pdf_fixtures.hpp"
#include "pdfium_renderer.hpp"
#include "reply_tree.hpp"
#include "snapshot_store.hpp"

namespace ovra {

// Each test gets a scratch folder, a snapshot store, the fake engine's bridge and a PDFium
// renderer built from the test's PDFium folder.
class DocumentCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = scratch_.path();
        // The store lives under "tmp". User files written directly in dir_ therefore sit outside
        // the session folder, and session_files does not count them.
        auto store = SnapshotStore::create_in(dir_ + "/tmp");
        ASSERT_TRUE(store) << store.error();
        state_.snapshots = store.value();
        state_.engine = engine_.bridge();
        state_.renderer = std::make_shared<PdfiumRenderer>(OVRA_TEST_PDFIUM_DIR);
    }
    // Drops the shared store, engine and renderer handles before the fixture's members are
    // destroyed.
    void TearDown() override { state_ = AppState{}; }

    // By default the file holds one blank page. Writing to an existing name replaces its bytes.
    std::string user_file(const std::string& name, const std::string& bytes = testing::make_pdf({""})) {
        const std::string p = dir_ + "/" + name;
        testing::write_file(p, bytes);
        return p;
    }
    // Opens a blank one-page document and returns its Session.
    ordered_json open(const std::string& name = "Report.pdf") {
        auto r = tree(open_document(state_, user_file(name), std::nullopt));
        EXPECT_TRUE(r) << r.error();
        // On failure it records the error and returns an empty tree, so the caller's later checks
        // fail too.
        return r ? r.value() : ordered_json();
    }
    std::vector<std::string> session_files() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(state_.snapshots->session_dir())) {
            // The store's owner file is always present and is not a document copy, so it is
            // skipped.
            if (e.path().filename() == kSessionOwnerFile) continue;
            names.push_back(e.path().filename());
        }
        // Sorted, so two listings compare equal whatever order the directory walk takes.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Gives the current snapshot id together with the undo and redo flags.
    HistoryFlags flags() { return state_.snapshots->undo_redo_flags_with_id(); }

    testsupport::TempDir scratch_{"ovra-doc-test"};
    std::string dir_;
    // The fake engine; each test sets its handlers, held calls and recorded calls through engine_.
    testing::FakeEngine engine_;
    AppState state_;
};

}  // namespace ovra
