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

TEST_F(StoreTest, SessionDirectoryIsPrivateNamedAndRemovedWithTheStore) {
    const std::string session = store_->session_dir();
    const std::regex name(R"(ovra-session-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})");
    EXPECT_TRUE(std::regex_match(fs::path(session).filename().string(), name)) << session;
    EXPECT_EQ(fs::path(session).parent_path(), fs::path(dir_ + "/tmp"));
    struct stat st {};
    ASSERT_EQ(::stat(session.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ASSERT_TRUE(store_->open(source("a.pdf")));
    store_.reset();
    EXPECT_FALSE(fs::exists(session));
}

// Sessions left behind by a crashed or killed run are removed at the next start; live ones, other folders and
// sessions without an owner record stay.
TEST_F(StoreTest, StaleSessionsOfGoneProcessesAreRemoved) {
    const std::string parent = dir_ + "/tmp";
    // A child that exits at once gives a pid that certainly belonged to a process now gone.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    int status = 0;
    ::waitpid(child, &status, 0);

    const auto make_session = [&](const std::string& name, const std::optional<std::string>& owner) {
        fs::create_directories(parent + "/" + name);
        write_file(parent + "/" + name + "/orig-x.pdf", "%PDF copy");
        if (owner) write_file(parent + "/" + name + "/" + std::string(kSessionOwnerFile), *owner);
        return parent + "/" + name;
    };
    const std::string own_record = read_all(store_->session_dir() + "/" + std::string(kSessionOwnerFile));
    const std::string gone = make_session("ovra-session-gone", std::to_string(child) + " 12345\n");
    const std::string reused = make_session("ovra-session-reused", std::to_string(::getpid()) + " 1\n");
    const std::string live = make_session("ovra-session-live", own_record);
    const std::string unowned = make_session("ovra-session-unowned", std::nullopt);
    const std::string other = make_session("someone-else", std::to_string(child) + " 12345\n");

    EXPECT_EQ(SnapshotStore::remove_stale_sessions(parent), 2u);
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_FALSE(fs::exists(reused)) << "a pid now held by another process does not keep the folder";
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(unowned));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(store_->session_dir())) << "this run's own session stays";
}

TEST_F(StoreTest, SessionDirectoryFailureIsReported) {
    const std::string blocker = source("not-a-dir");
    auto created = SnapshotStore::create_in(blocker);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().rfind("Failed creating temp session dir: ", 0), 0u) << created.error();
    EXPECT_NE(created.error().find("(os error "), std::string::npos);
}

TEST_F(StoreTest, EverythingFailsCleanlyBeforeAnyOpen) {
    auto token = store_->current_token();
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error(), "No PDF document is currently open");
    auto exported = store_->export_current(dir_ + "/out.pdf");
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error(), "No PDF document is currently open");
    EXPECT_EQ(store_->undo().error(), "Nothing to undo");
    EXPECT_EQ(store_->redo().error(), "Nothing to redo");
    const HistoryFlags f = store_->undo_redo_flags_with_id();
    expect_flags(f, 0, false, false);
    EXPECT_EQ(f.snapshot_id, "");
    EXPECT_FALSE(store_->original_path());
    EXPECT_FALSE(fs::exists(dir_ + "/out.pdf"));
}

TEST_F(StoreTest, StageOpenRefusesWhatIsNotARegularFile) {
    fs::create_directory(dir_ + "/folder");
    const std::string missing = dir_ + "/missing \"q\".pdf";
    for (const std::string& path : {dir_ + "/folder", missing}) {
        auto staged = store_->stage_open(path);
        ASSERT_FALSE(staged) << path;
        EXPECT_EQ(staged.error(), "PDF file does not exist: " + quoted_path(path));
    }
    EXPECT_TRUE(session_files().empty());
}

TEST_F(StoreTest, OpenCopiesTheFileAndMakesItTheOnlySnapshot) {
    const std::string src = source("a.pdf", "%PDF-1.7 original bytes");
    ::chmod(src.c_str(), 0640);
    auto staged = store_->open(src);
    ASSERT_TRUE(staged) << staged.error();
    EXPECT_TRUE(std::regex_match(fs::path(staged.value()).filename().string(), std::regex("orig-[0-9a-f]{32}\\.pdf")));
    EXPECT_EQ(read_all(staged.value()), "%PDF-1.7 original bytes");
    struct stat st {};
    ASSERT_EQ(::stat(staged.value().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "session copies are private whatever the source's mode";

    auto token = store_->current_token();
    ASSERT_TRUE(token);
    EXPECT_EQ(token.value().path, staged.value());
    EXPECT_EQ(token.value().generation, 1u);
    EXPECT_TRUE(std::regex_match(token.value().id, std::regex("[0-9a-f]{32}")));
    EXPECT_EQ(staged.value().find(token.value().id), std::string::npos) << "id must not be the file's UUID";
    const HistoryFlags f = store_->undo_redo_flags_with_id();
    expect_flags(f, 0, false, false);
    EXPECT_EQ(f.snapshot_id, token.value().id);
    EXPECT_EQ(store_->original_path(), src);
    EXPECT_EQ(store_->open_seq(), 1u);
}

// Sequences of store operations, each step with its expected outcome and resulting flags.
TEST_F(StoreTest, HistorySequences) {
    enum class Op { Open, Edit, Undo, Redo, SaveToken, EditWithSavedToken };
    struct Step {
        Op op;
        std::string error;  // "" when the step succeeds
        std::uint64_t cursor;
        bool can_undo;
        bool can_redo;
    };
    struct Scenario {
        std::string name;
        std::vector<Step> steps;
    };
    const std::string stale(kStaleSession);
    const std::vector<Scenario> scenarios = {
        {"open edit edit undo commit",
         {{Op::Open, "", 0, false, false},
          {Op::Edit, "", 1, true, false},
          {Op::Edit, "", 2, true, false},
          {Op::Undo, "", 1, true, true},
          {Op::Edit, "", 2, true, false},
          {Op::Redo, "Nothing to redo", 2, true, false}}},
        {"token then undo then commit",
         {{Op::Open, "", 0, false, false},
          {Op::Edit, "", 1, true, false},
          {Op::SaveToken, "", 1, true, false},
          {Op::Undo, "", 0, false, true},
          {Op::EditWithSavedToken, stale, 0, false, true}}},
        {"token then undo and redo back then commit",
         {{Op::Open, "", 0, false, false},
          {Op::Edit, "", 1, true, false},
          {Op::SaveToken, "", 1, true, false},
          {Op::Undo, "", 0, false, true},
          {Op::Redo, "", 1, true, false},
          {Op::EditWithSavedToken, "", 2, true, false}}},
        {"token then a newer open at the same cursor",
         {{Op::Open, "", 0, false, false},
          {Op::SaveToken, "", 0, false, false},
          {Op::Open, "", 0, false, false},
          {Op::EditWithSavedToken, stale, 0, false, false}}},
        {"two edits on one token: the first wins",
         {{Op::Open, "", 0, false, false},
          {Op::SaveToken, "", 0, false, false},
          {Op::EditWithSavedToken, "", 1, true, false},
          {Op::EditWithSavedToken, stale, 1, true, false}}},
        {"undo and redo at the ends",
         {{Op::Undo, "Nothing to undo", 0, false, false},
          {Op::Open, "", 0, false, false},
          {Op::Undo, "Nothing to undo", 0, false, false},
          {Op::Redo, "Nothing to redo", 0, false, false},
          {Op::Edit, "", 1, true, false},
          {Op::Undo, "", 0, false, true},
          {Op::Redo, "", 1, true, false}}},
        {"a new open clears the history",
         {{Op::Open, "", 0, false, false},
          {Op::Edit, "", 1, true, false},
          {Op::Edit, "", 2, true, false},
          {Op::Undo, "", 1, true, true},
          {Op::Open, "", 0, false, false},
          {Op::Redo, "Nothing to redo", 0, false, false}}},
    };

    for (const Scenario& sc : scenarios) {
        SCOPED_TRACE(sc.name);
        auto created = SnapshotStore::create_in(dir_ + "/tmp");
        ASSERT_TRUE(created);
        store_ = created.value();
        std::optional<SnapshotToken> saved;
        std::vector<std::string> every_file;
        int index = 0;
        for (const Step& step : sc.steps) {
            SCOPED_TRACE("step " + std::to_string(index++));
            std::string error;
            std::string out;
            switch (step.op) {
                case Op::Open: {
                    auto r = store_->open(source("doc.pdf"));
                    if (r)
                        every_file.push_back(r.value());
                    else
                        error = r.error();
                    break;
                }
                case Op::Edit: {
                    auto t = store_->current_token();
                    ASSERT_TRUE(t);
                    out = output("retag");
                    auto r = store_->commit_if_current(t.value(), out);
                    if (r)
                        every_file.push_back(out);
                    else
                        error = r.error();
                    break;
                }
                case Op::Undo: {
                    auto r = store_->undo();
                    if (!r)
                        error = r.error();
                    else
                        expect_flags(r.value().flags, step.cursor, step.can_undo, step.can_redo);
                    break;
                }
                case Op::Redo: {
                    auto r = store_->redo();
                    if (!r)
                        error = r.error();
                    else
                        expect_flags(r.value().flags, step.cursor, step.can_undo, step.can_redo);
                    break;
                }
                case Op::SaveToken: {
                    auto t = store_->current_token();
                    ASSERT_TRUE(t);
                    saved = t.value();
                    break;
                }
                case Op::EditWithSavedToken: {
                    ASSERT_TRUE(saved);
                    out = output("artifact");
                    auto r = store_->commit_if_current(*saved, out);
                    if (r)
                        every_file.push_back(out);
                    else
                        error = r.error();
                    break;
                }
            }
            EXPECT_EQ(error, step.error);
            if (!error.empty() && !out.empty()) {
                EXPECT_FALSE(fs::exists(out)) << "a refused output stays on disk";
            }
            const HistoryFlags f = store_->undo_redo_flags_with_id();
            expect_flags(f, step.cursor, step.can_undo, step.can_redo);
            auto token = store_->current_token();
            if (token) {
                EXPECT_EQ(token.value().id, f.snapshot_id);
            }
        }
        // Files that ever became snapshots stay readable for the whole run.
        for (const std::string& f : every_file) EXPECT_TRUE(fs::exists(f)) << f;
    }
}

// What a report needs to say which file it describes: the edits since the open, how many were verified
// rewrites, and the export that holds the current snapshot, which follows undo and redo and goes with a new open.
TEST_F(StoreTest, LineageCountsEditsAndVerifiedRewritesAndKnowsTheExportOfTheCurrentSnapshot) {
    EXPECT_EQ(store_->current_lineage().error(), "No PDF document is currently open");
    ASSERT_TRUE(store_->open(source("a.pdf")));
    const auto lineage = [&] {
        auto l = store_->current_lineage();
        EXPECT_TRUE(l) << l.error();
        EXPECT_EQ(l.value().id, store_->undo_redo_flags_with_id().snapshot_id);
        return l.value();
    };
    const auto expect = [&](const char* when, std::uint64_t edits, std::uint64_t verified,
                            std::optional<std::string> exported) {
        SCOPED_TRACE(when);
        const SnapshotLineage l = lineage();
        EXPECT_EQ(l.edits, edits);
        EXPECT_EQ(l.verified_rewrites, verified);
        EXPECT_EQ(l.exported_to, exported);
    };
    expect("as opened", 0, 0, std::nullopt);
    const auto commit = [&](bool verified) {
        ASSERT_TRUE(store_->commit_if_current(store_->current_token().value(), output("e"), verified));
    };
    commit(true);   // a guarded rewrite
    commit(false);  // a structure edit
    commit(true);
    expect("three edits", 3, 2, std::nullopt);

    const std::string dest = dir_ + "/fixed.pdf";
    ASSERT_TRUE(store_->export_current(dest));
    expect("exported", 3, 2, dest);
    ASSERT_TRUE(store_->undo());
    expect("undone past the export", 2, 1, std::nullopt);
    ASSERT_TRUE(store_->redo());
    expect("redone to the export", 3, 2, dest);
    commit(false);
    expect("edited after the export", 4, 2, std::nullopt);

    ASSERT_TRUE(store_->open(source("b.pdf")));
    expect("another file", 0, 0, std::nullopt);
}

TEST_F(StoreTest, CommitReturnsTheNewEntryAndDropsRedoEntries) {
    ASSERT_TRUE(store_->open(source("a.pdf")));
    auto first = store_->current_token().value();
    const std::string out1 = output("retag");
    auto c1 = store_->commit_if_current(first, out1);
    ASSERT_TRUE(c1);
    expect_flags(c1.value(), 1, true, false);
    EXPECT_NE(c1.value().snapshot_id, first.id);
    EXPECT_EQ(out1.find(c1.value().snapshot_id), std::string::npos);
    EXPECT_EQ(store_->current_token().value().path, out1);

    auto undone = store_->undo();
    ASSERT_TRUE(undone);
    EXPECT_EQ(undone.value().path, first.path);
    EXPECT_EQ(undone.value().flags.snapshot_id, first.id);
    auto redone = store_->redo();
    ASSERT_TRUE(redone);
    EXPECT_EQ(redone.value().flags.snapshot_id, c1.value().snapshot_id) << "redo restores the very same snapshot";
    EXPECT_EQ(redone.value().path, out1);
}

TEST_F(StoreTest, OverlappingOpensOnlyTheNewestWins) {
    const std::string a = source("a.pdf", "A");
    const std::string b = source("b.pdf", "B");

    // B takes its number before A activates: A is stale whether or not B ever activates.
    const std::uint64_t seq_a = store_->take_open_seq();
    auto staged_a = store_->stage_open(a);
    ASSERT_TRUE(staged_a);
    const std::uint64_t seq_b = store_->take_open_seq();
    EXPECT_EQ(seq_a, 1u);
    EXPECT_EQ(seq_b, 2u);
    auto act_a = store_->activate_staged_if_latest(seq_a, a, staged_a.value());
    ASSERT_FALSE(act_a);
    EXPECT_EQ(act_a.error(), std::string(kStaleOpen));
    EXPECT_FALSE(fs::exists(staged_a.value())) << "the superseded copy is deleted";
    EXPECT_FALSE(store_->current_token()) << "nothing was opened";

    auto staged_b = store_->stage_open(b);
    ASSERT_TRUE(staged_b);
    ASSERT_TRUE(store_->activate_staged_if_latest(seq_b, b, staged_b.value()));
    EXPECT_EQ(store_->original_path(), b);
    EXPECT_EQ(store_->current_token().value().generation, 1u);

    // C activates before D takes its number; D then replaces C.
    const std::uint64_t seq_c = store_->take_open_seq();
    auto staged_c = store_->stage_open(a);
    ASSERT_TRUE(store_->activate_staged_if_latest(seq_c, a, staged_c.value()));
    EXPECT_EQ(store_->original_path(), a);
    const std::uint64_t seq_d = store_->take_open_seq();
    auto staged_d = store_->stage_open(b);
    ASSERT_TRUE(store_->activate_staged_if_latest(seq_d, b, staged_d.value()));
    EXPECT_EQ(store_->original_path(), b);
    EXPECT_EQ(store_->current_token().value().generation, 3u);
    EXPECT_TRUE(fs::exists(staged_c.value())) << "an activated copy stays on disk";
    expect_flags(store_->undo_redo_flags_with_id(), 0, false, false);
}

// The copy an open analyses can be drawn meanwhile: only the newest open's, and only until that open fails.
TEST_F(StoreTest, StagedCopyIsTheNewestOpensUntilItFails) {
    const std::string a = source("a.pdf", "A");
    const std::string b = source("b.pdf", "B");
    const std::string no_document(kNoDocumentOpen);
    const std::string stale(kStaleOpen);
    EXPECT_EQ(store_->staged_copy(0).error(), no_document);
    EXPECT_EQ(store_->staged_copy(1).error(), no_document) << "no open has taken that number";

    const std::uint64_t seq_a = store_->take_open_seq();
    auto staged_a = store_->stage_open(a);
    ASSERT_TRUE(staged_a);
    EXPECT_EQ(store_->staged_copy(seq_a).error(), no_document) << "not published yet";
    store_->publish_staged(seq_a, a, staged_a.value());
    ASSERT_TRUE(store_->staged_copy(seq_a));
    EXPECT_EQ(store_->staged_copy(seq_a).value().path, staged_a.value());
    EXPECT_EQ(store_->staged_copy(seq_a).value().original_path, a);
    EXPECT_FALSE(store_->current_token()) << "a staged copy is not the document";

    // A newer open outranks it at once, before it has a copy of its own; publishing A again changes nothing.
    const std::uint64_t seq_b = store_->take_open_seq();
    EXPECT_EQ(store_->staged_copy(seq_a).error(), stale);
    EXPECT_EQ(store_->staged_copy(seq_b).error(), no_document);
    store_->publish_staged(seq_a, a, staged_a.value());
    EXPECT_EQ(store_->staged_copy(seq_b).error(), no_document);
    auto staged_b = store_->stage_open(b);
    ASSERT_TRUE(staged_b);
    store_->publish_staged(seq_b, b, staged_b.value());
    EXPECT_EQ(store_->staged_copy(seq_b).value().path, staged_b.value());
    store_->withdraw_staged(seq_a);  // the older open's failure leaves the newer one's copy
    EXPECT_EQ(store_->staged_copy(seq_b).value().path, staged_b.value());

    // Once activated the copy is the document and stays drawable under its open's number.
    ASSERT_TRUE(store_->activate_staged_if_latest(seq_b, b, staged_b.value()));
    EXPECT_EQ(store_->staged_copy(seq_b).value().path, store_->current_token().value().path);

    // A failed open is forgotten; the document open before it stays.
    const std::uint64_t seq_c = store_->take_open_seq();
    auto staged_c = store_->stage_open(a);
    store_->publish_staged(seq_c, a, staged_c.value());
    ASSERT_TRUE(store_->staged_copy(seq_c));
    store_->withdraw_staged(seq_c);
    EXPECT_EQ(store_->staged_copy(seq_c).error(), no_document);
    EXPECT_EQ(store_->original_path(), b);

    store_->poison_for_test();
    EXPECT_EQ(store_->staged_copy(seq_c).error(), std::string(kSnapshotMutexPoisoned));
}

TEST_F(StoreTest, ConcurrentCommitsOnOneTokenHaveExactlyOneWinner) {
    ASSERT_TRUE(store_->open(source("a.pdf")));
    const SnapshotToken token = store_->current_token().value();
    constexpr int kThreads = 8;
    std::vector<std::string> outputs;
    for (int i = 0; i < kThreads; ++i) outputs.push_back(output("retag"));
    std::atomic<int> wins{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            if (store_->commit_if_current(token, outputs[static_cast<size_t>(i)])) ++wins;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wins.load(), 1);
    int remaining = 0;
    for (const auto& o : outputs) remaining += fs::exists(o) ? 1 : 0;
    EXPECT_EQ(remaining, 1);
    expect_flags(store_->undo_redo_flags_with_id(), 1, true, false);
}

TEST_F(StoreTest, PoisonedLockFailsChangesAndGivesFallbacksToQueries) {
    ASSERT_TRUE(store_->open(source("a.pdf")));
    const SnapshotToken token = store_->current_token().value();
    const std::uint64_t seq = store_->take_open_seq();
    auto staged = store_->stage_open(source("b.pdf"));
    ASSERT_TRUE(staged) << "staging takes no lock";
    store_->poison_for_test();

    const std::string poisoned(kSnapshotMutexPoisoned);
    EXPECT_EQ(store_->current_token().error(), poisoned);
    EXPECT_EQ(store_->undo().error(), poisoned);
    EXPECT_EQ(store_->redo().error(), poisoned);
    EXPECT_EQ(store_->export_current(dir_ + "/out.pdf").error(), poisoned);
    EXPECT_EQ(store_->activate_staged_if_latest(seq, "b", staged.value()).error(), poisoned);
    EXPECT_TRUE(fs::exists(staged.value())) << "the staged copy stays";
    const std::string out = output("retag");
    EXPECT_EQ(store_->commit_if_current(token, out).error(), poisoned);
    EXPECT_TRUE(fs::exists(out)) << "the output stays";
    EXPECT_EQ(store_->open(source("c.pdf")).error(), poisoned);
    EXPECT_FALSE(store_->original_path());
    const HistoryFlags f = store_->undo_redo_flags_with_id();
    expect_flags(f, 0, false, false);
    EXPECT_EQ(f.snapshot_id, "");
}

}  // namespace
}  // namespace ovra
