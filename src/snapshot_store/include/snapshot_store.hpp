// The open document as a history of immutable PDF files in a private per-run directory.
//
// Commands never hold the store's lock across engine calls or renders: they take a SnapshotToken,
// work on the token's file, and hand their output back through commit_if_current, which accepts it
// only if the document and the current snapshot are still the ones the token names. Snapshot files
// that ever became entries stay on disk until the store is destroyed, so a token's path stays
// readable for the whole run.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common.hpp"

namespace ovra {

struct SnapshotEntry {
    std::string id;               // 32 lowercase hex digits; independent of the file name's UUID
    std::string path;             // absolute path inside the session directory
    bool pixel_verified = false;  // its pages were compared with the previous entry's and found identical
};

// The copy an open is analysing, shown before it becomes the document.
struct StagedCopy {
    std::string path;           // the copy in the session directory
    std::string original_path;  // the file the user opened
};

// Where the current snapshot comes from, for a report that must say which file it describes.
struct SnapshotLineage {
    std::string id;                          // the current snapshot's id
    std::uint64_t edits = 0;                 // entries after the file as opened (the cursor)
    std::uint64_t verified_rewrites = 0;     // of those, the ones whose pages were found identical
    std::optional<std::string> exported_to;  // the last export of this very snapshot, as UTF-8 text
};

// The identity of the snapshot that was current when the token was taken.
struct SnapshotToken {
    std::string id;
    std::string path;
    std::uint64_t generation = 0;
};

// Cursor and derived flags; `snapshot_id` is the entry under the cursor ("" when there is none).
struct HistoryFlags {
    std::uint64_t cursor = 0;
    bool can_undo = false;
    bool can_redo = false;
    std::string snapshot_id;
};

// Result of undo and redo: the now current snapshot's path, plus the flags.
struct HistoryMove {
    std::string path;
    HistoryFlags flags;
};

// Fixed message texts, shown to the user as they are. Callers tell the stale ones apart by their
// code (classify_error), never by the rest of the text.
inline constexpr std::string_view kSnapshotMutexPoisoned = "Snapshot mutex poisoned";
inline constexpr std::string_view kNoDocumentOpen = "No PDF document is currently open";
inline constexpr std::string_view kStaleOpen =
    "STALE_OPEN: A newer document open request superseded this one; stale open was discarded.";
inline constexpr std::string_view kStaleSession =
    "STALE_SESSION: Active document or snapshot changed while this operation was running; stale output "
    "was discarded.";
static_assert(classify_error(kStaleOpen) == ErrorCode::stale_open);
static_assert(classify_error(kStaleSession) == ErrorCode::stale_session);
static_assert(!classify_error(kNoDocumentOpen) && !classify_error(kSnapshotMutexPoisoned));

// The file in each session directory that names its owning process ("<pid> <start time>").
inline constexpr std::string_view kSessionOwnerFile = "owner";

class SnapshotStore {
public:
    // Creates the session directory "ovra-session-<hyphenated uuid>" in temp_dir(), mode 0700; fails
    // with "Failed creating temp session dir: {}" (also when the name already exists).
    static Result<std::shared_ptr<SnapshotStore>> create();
    // The same inside `parent` (created with missing ancestors); for tests.
    static Result<std::shared_ptr<SnapshotStore>> create_in(const std::string& parent);
    // Removes the session directories in `parent` that belong to this user and whose owning process is
    // gone (a crash or kill left them behind); returns how many. create() runs it on temp_dir() first.
    // A directory whose owner record is missing or unreadable is left alone.
    static std::size_t remove_stale_sessions(const std::string& parent);

    // Removes the session directory recursively, ignoring errors.
    ~SnapshotStore();
    SnapshotStore(const SnapshotStore&) = delete;
    SnapshotStore& operator=(const SnapshotStore&) = delete;

    const std::string& session_dir() const { return session_dir_; }

    // A fresh path "<session dir>/<label>-<32 hex>.pdf" for an edit's output. Throws only when the
    // system's random source fails.
    std::string new_snapshot_path(std::string_view label) const;

    // ---- opening --------------------------------------------------------------------------------
    // Takes the next open sequence number (the first open gets 1). Call before staging.
    std::uint64_t take_open_seq() { return open_seq_.fetch_add(1) + 1; }
    std::uint64_t open_seq() const { return open_seq_.load(); }

    // Copies `source` (links followed, must be a regular file) to "<session dir>/orig-<hex>.pdf".
    // No lock. Errors: "PDF file does not exist: {quoted}", "Failed copying PDF into working snapshot: {}".
    Result<std::string> stage_open(const std::string& source) const;

    // Makes the staged copy the only snapshot if `seq` is still the newest open sequence number and
    // returns the new snapshot id; otherwise deletes the staged copy and fails with kStaleOpen.
    Result<std::string> activate_staged_if_latest(std::uint64_t seq, const std::string& original_path,
                                                  const std::string& staged_path);

    // Names `staged_path` as the copy open `seq` analyses, so that its pages can be shown before the analysis
    // ends; ignored when a newer open has started.
    void publish_staged(std::uint64_t seq, const std::string& original_path, const std::string& staged_path);
    // Forgets the copy of open `seq`: the open failed and its copy is about to be deleted.
    void withdraw_staged(std::uint64_t seq);
    // The copy of open `seq` while that open is the newest and has not failed (it stays the same file once the
    // open has made it the document). kStaleOpen once a newer open started; kNoDocumentOpen when `seq` named no
    // published copy or its open failed; kSnapshotMutexPoisoned.
    Result<StagedCopy> staged_copy(std::uint64_t seq);

    // stage_open + take_open_seq + activate; returns the staged path (self-test).
    Result<std::string> open(const std::string& source);

    // ---- reading --------------------------------------------------------------------------------
    // The current snapshot, or kNoDocumentOpen / kSnapshotMutexPoisoned.
    Result<SnapshotToken> current_token();
    // The path the user opened; nothing before the first open or when poisoned.
    std::optional<std::string> original_path();
    // (cursor, can undo, can redo, current id); (0, false, false, "") when poisoned.
    HistoryFlags undo_redo_flags_with_id();
    // The current snapshot's lineage, or kNoDocumentOpen / kSnapshotMutexPoisoned.
    Result<SnapshotLineage> current_lineage();

    // ---- changing -------------------------------------------------------------------------------
    // Appends `new_path` after the cursor (dropping the redo entries) if the token still names the
    // current snapshot of the current generation; otherwise deletes `new_path` and fails with
    // kStaleSession. Returns the flags with the new entry's id. `pixel_verified`: the caller compared the new
    // file's pages with the token's and found them identical.
    Result<HistoryFlags> commit_if_current(const SnapshotToken& token, const std::string& new_path,
                                           bool pixel_verified = false);

    // Move the cursor; "Nothing to undo" / "Nothing to redo".
    Result<HistoryMove> undo();
    Result<HistoryMove> redo();

    // Writes the current snapshot to `dest` (used unchanged) through a temporary file beside it,
    // synced and renamed over the destination, so a failed export leaves an existing file intact, and
    // remembers it as that snapshot's export. Returns the destination as UTF-8 text.
    // Error: "Failed exporting PDF to {quoted}: {}".
    Result<std::string> export_current(const std::string& dest);

    // Marks the lock poisoned; for tests of the poisoned paths.
    void poison_for_test();

private:
    struct State {
        std::optional<std::string> original_path;
        std::vector<SnapshotEntry> entries;
        std::uint64_t cursor = 0;
        std::uint64_t generation = 0;
        std::string exported_id;  // the snapshot the last export wrote, and where
        std::string exported_to;
        std::uint64_t staged_seq = 0;  // the open whose copy `staged` names; 0: none
        StagedCopy staged;
    };

    explicit SnapshotStore(std::string session_dir);

    std::string session_dir_;
    PoisonableMutex<State> state_;
    std::atomic<std::uint64_t> open_seq_{0};
};

// Checks that an engine wrote its output: `path` must be a non-empty regular file. Otherwise removes
// whatever regular file is there and fails with
// "Engine reported success but wrote no output file: {quoted}".
Status ensure_engine_output(const std::string& path);

}  // namespace ovra
