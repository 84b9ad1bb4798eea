// The fixture of the document commands through the real engine and renderer: one engine worker, renderer and
// snapshot store for the whole test program, and a fresh sample for every test.
#pragma once

#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "../pdfium_renderer/scan_writer.hpp"
#include "../support/prerequisite.hpp"
#include "../support/temp_dir.hpp"
#include "document_commands.hpp"
#include "engine_bridge.hpp"
#include "events.hpp"
#include "ocr_commands.hpp"
#include "pdfium_renderer.hpp"
#include "reply_tree.hpp"
#include "snapshot_store.hpp"

namespace ovra {

inline json plain(const ordered_json& value) { return json::parse(value.dump()); }

inline const json& inspection_of(const json& session) { return session.at("analysis").at("inspection"); }

// The analysis without what differs between two runs over the same bytes.
inline json comparable(json analysis) {
    analysis["validation"].erase("durationMs");
    return analysis;
}

inline std::vector<std::string> ids_of(const json& list, const char* key) {
    std::vector<std::string> ids;
    for (const auto& item : list) ids.push_back(item.at(key).get<std::string>());
    return ids;
}

inline bool contains(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

inline std::vector<std::string> reading_ids(const json& inspection) {
    return ids_of(inspection.at("readingOrder"), "nodeId");
}

// The failing checks of an analysis by "{clause}-{testNumber}".
inline std::map<std::string, int> failures_of(const json& session) {
    std::map<std::string, int> out;
    for (const auto& issue : session.at("analysis").at("validation").at("issues")) {
        out[issue.at("clause").get<std::string>() + "-" + std::to_string(issue.at("testNumber").get<int>())] =
            issue.at("failedChecks").get<int>();
    }
    return out;
}

// The first reading-order entry with the given tag (the test fails when there is none).
inline json node_with_tag(const json& inspection, const std::string& tag, std::size_t skip = 0) {
    for (const auto& n : inspection.at("readingOrder")) {
        if (n.at("tag") == tag && skip-- == 0) return n;
    }
    ADD_FAILURE() << "the sample has no <" << tag << "> in its reading order";
    return json::object();
}

// The engine worker, the renderer and the snapshot store are shared by the whole file; every test
// opens a fresh sample, which starts a new history in the same store.
class DocumentCommandsThroughTheEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto jar = EngineBridge::resolve_jar_path(std::nullopt);
        if (!jar) {
            skip_reason_ = new std::string(jar.error());
            return;
        }
        scratch_ = new testsupport::TempDir("ovra-doc-integ");
        state_ = new AppState();
        state_->engine = std::make_shared<EngineBridge>(jar.value());
        auto lib = PdfiumRenderer::resolve_lib_dir(std::nullopt);
        if (lib)
            state_->renderer = std::make_shared<PdfiumRenderer>(lib.value());
        else
            renderer_error_ = new std::string(lib.error());
        auto store = SnapshotStore::create_in(scratch_->path() + "/session");
        if (store)
            state_->snapshots = store.value();
        else
            store_error_ = new std::string(store.error());
    }
    static void TearDownTestSuite() {
        delete state_;  // stops the worker and removes the session directory
        delete scratch_;
        delete skip_reason_;
        delete renderer_error_;
        delete store_error_;
        state_ = nullptr;
        scratch_ = nullptr;
        skip_reason_ = renderer_error_ = store_error_ = nullptr;
    }

    void SetUp() override {
        OVRA_REQUIRE_PREREQUISITE(!skip_reason_,
                                  "no engine jar (" + (skip_reason_ ? *skip_reason_ : "") + "): set OVRA_ENGINE_JAR");
        ASSERT_EQ(renderer_error_, nullptr) << *renderer_error_;
        ASSERT_EQ(store_error_, nullptr) << *store_error_;
        auto sample = tree(create_sample_document(*state_, std::nullopt));
        ASSERT_TRUE(sample) << sample.error();
        sample_ = plain(sample.value());
        ASSERT_EQ(sample_["displayName"], "Syllabus_Fall2026_Sample.pdf");
        ASSERT_EQ(sample_["revision"], 0);
    }

    AppState& state() { return *state_; }
    const json& before() const { return inspection_of(sample_); }
    std::string scratch_file(const std::string& name) const { return scratch_->file(name); }

    std::vector<std::string> session_files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(state_->snapshots->session_dir())) {
            if (e.is_regular_file()) names.push_back(e.path().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // A committed edit: one step further, undoable, no redo, a new snapshot. Returns the reply as json.
    json expect_committed(const Result<ordered_json>& reply) {
        EXPECT_TRUE(reply) << reply.error();
        if (!reply) return json::object();
        json s = plain(reply.value());
        EXPECT_EQ(s["revision"], 1);
        EXPECT_EQ(s["canUndo"], true);
        EXPECT_EQ(s["canRedo"], false);
        EXPECT_NE(s["snapshotId"], sample_["snapshotId"]);
        return s;
    }

    inline static AppState* state_ = nullptr;
    inline static testsupport::TempDir* scratch_ = nullptr;
    inline static std::string* skip_reason_ = nullptr;
    inline static std::string* renderer_error_ = nullptr;
    inline static std::string* store_error_ = nullptr;
    json sample_;
};

}  // namespace ovra
