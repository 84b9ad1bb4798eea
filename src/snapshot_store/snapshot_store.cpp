/*
 * Keeps the open document's history as a list of PDF files in a private session directory, with a
 * cursor and a generation counter held under a lock that can be poisoned. An open copies the file
 * without the lock (stage_open), takes a sequence number, then activate_staged_if_latest replaces
 * the history and bumps the generation only if no newer open has begun. An edit takes a token from
 * current_token, works without the lock, and commit_if_current appends its output only while the
 * cursor entry's id and the generation still match the token; otherwise the output is deleted.
 * Undo and redo only move the cursor and no history file is deleted while the store lives; the
 * destructor removes the whole directory, and create() first sweeps session directories whose
 * owning process, identified by pid and start time, is gone.
 */
#include "snapshot_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

namespace ovra {

namespace {

// Copies the file `src` to a new file `dst` (an existing `dst` is refused), private to this user
// whatever the source's mode. Returns 0 or the failing code (io_error_text).
int copy_file_exclusive(const std::string& src, const std::string& dst) {
    UniqueFd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) return errno;
    // O_EXCL refuses any existing name, a planted link included, and the new file gets mode 0600
    // whatever the source's mode.
    UniqueFd out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_EXCL, 0600));
    if (!out.valid()) return errno;
    if (const int e = copy_fd(in.get(), out.get()); e != 0) return e;
    return out.close_checked();
}

constexpr std::string_view kSessionPrefix = "ovra-session-";

// The kernel's start time of process `pid` (clock ticks since boot), or nullopt when it is gone.
std::optional<unsigned long long> process_start_time(long pid) {
    // The stat file vanishes with the process, so getline fails and the result is nullopt.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    // The command name may hold spaces and parentheses: fields are counted after the last ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    // Fields 3..21 precede the start time, field 22.
    for (int i = 3; i <= 21; ++i) {
        if (!(fields >> field)) return std::nullopt;
    }
    unsigned long long start = 0;
    if (!(fields >> start)) return std::nullopt;
    return start;
}

// "<pid> <start time>": enough to tell a live owner from a recycled pid.
std::string owner_record() {
    const long pid = static_cast<long>(::getpid());
    // When the process's own stat cannot be read, the record holds a start time of 0.
    return std::to_string(pid) + " " + std::to_string(process_start_time(pid).value_or(0)) + "\n";
}

// True when the record names a process that no longer runs (or a different process under a reused pid).
bool owner_is_gone(const std::string& record) {
    std::istringstream in(record);
    long pid = 0;
    unsigned long long start = 0;
    // A record that does not parse, or names no positive pid, counts as not gone, so its directory
    // is kept.
    if (!(in >> pid >> start) || pid <= 0) return false;
    const auto now = process_start_time(pid);
    // The same pid with a different start time means the pid was reused by another process.
    return !now || *now != start;
}

// Example: 3 entries with cursor 2 give can_undo without can_redo; with no entries, snapshot_id
// stays empty.
HistoryFlags flags_of(const std::vector<SnapshotEntry>& entries, std::uint64_t cursor) {
    HistoryFlags f;
    f.cursor = cursor;
    f.can_undo = cursor > 0;
    f.can_redo = cursor + 1 < entries.size();
    if (cursor < entries.size()) f.snapshot_id = entries[cursor].id;
    return f;
}

}  // namespace

SnapshotStore::SnapshotStore(std::string session_dir) : session_dir_(std::move(session_dir)) {}

// The error_code overload keeps the destructor from throwing.
SnapshotStore::~SnapshotStore() {
    std::error_code ec;
    std::filesystem::remove_all(session_dir_, ec);
}

Result<std::shared_ptr<SnapshotStore>> SnapshotStore::create() {
    // The sweep runs before this run's directory exists, so it cannot remove it.
    remove_stale_sessions(temp_dir());
    return create_in(temp_dir());
}

Result<std::shared_ptr<SnapshotStore>> SnapshotStore::create_in(const std::string& parent) {
    const std::string base = strip_windows_verbatim_prefix(parent);
    std::string dir;
    try {
        // The uuid call may throw, which is reported as a creation failure; a slash is added only
        // when base lacks one, and an empty base yields a relative name.
        dir = base + (base.empty() || base.back() == '/' ? "" : "/") + "ovra-session-" + uuid_v4_hyphenated();
    } catch (const std::exception& e) {
        return err(std::string("Failed creating temp session dir: ") + e.what());
    }
    std::error_code ec;
    // An existing parent is not an error for create_directories.
    std::filesystem::create_directories(base, ec);
    if (ec) return err("Failed creating temp session dir: " + os_error_text(ec.value()));
    // Private to this user, and never an existing directory someone else may have prepared.
    if (::mkdir(dir.c_str(), 0700) != 0) return err("Failed creating temp session dir: " + os_error_text(errno));
    // mkdir's mode is narrowed by the umask; chmod sets exactly 0700, and on failure the new
    // directory is removed again.
    if (::chmod(dir.c_str(), 0700) != 0) {
        const int e = errno;
        ::rmdir(dir.c_str());
        return err("Failed creating temp session dir: " + os_error_text(e));
    }
    {
        // Write errors are not checked; a missing or empty record only makes later sweeps leave
        // this directory alone.
        std::ofstream owner(dir + "/" + std::string(kSessionOwnerFile), std::ios::binary | std::ios::trunc);
        owner << owner_record();
    }
    // The constructor is private, so make_shared cannot reach it.
    return std::shared_ptr<SnapshotStore>(new SnapshotStore(dir));
}

std::size_t SnapshotStore::remove_stale_sessions(const std::string& parent) {
    std::size_t removed = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(parent, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // rfind at position 0 tests whether the name starts with the prefix.
        if (name.rfind(kSessionPrefix, 0) != 0) continue;
        const std::string dir = it->path().string();
        struct stat st {};
        // Only real directories of this user: never follow a link someone else planted.
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
        std::ifstream in(dir + "/" + std::string(kSessionOwnerFile), std::ios::binary);
        std::stringstream record;
        record << in.rdbuf();
        // An owner file that cannot be opened leaves `in` failed, and the directory is kept.
        if (!in || !owner_is_gone(record.str())) continue;
        std::error_code rm;
        std::filesystem::remove_all(dir, rm);
        // Only a removal that fully succeeded is counted.
        if (!rm) ++removed;
    }
    return removed;
}

std::string SnapshotStore::new_snapshot_path(std::string_view label) const {
    return session_dir_ + "/" + std::string(label) + "-" + uuid_v4_hex() + ".pdf";
}

Result<std::string> SnapshotStore::stage_open(const std::string& source) const {
    struct stat st {};
    // stat follows links, so a link to a regular file is accepted; a directory or a missing path
    // gets the "does not exist" message.
    if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return err("PDF file does not exist: " + quoted_path(source));
    }
    std::string staged;
    try {
        staged = new_snapshot_path("orig");
    } catch (const std::exception& e) {
        return err(std::string("Failed copying PDF into working snapshot: ") + e.what());
    }
    if (const int e = copy_file_exclusive(source, staged); e != 0) {
        return err("Failed copying PDF into working snapshot: " + io_error_text(e));
    }
    return staged;
}

Result<std::string> SnapshotStore::activate_staged_if_latest(std::uint64_t seq, const std::string& original_path,
                                                             const std::string& staged_path) {
    try {
        auto guard = state_.lock();
        if (!guard) return err(std::string(kSnapshotMutexPoisoned));
        State& s = **guard;
        // Checked under the lock, so two opens cannot both win; the losing open's copy is deleted
        // here.
        if (open_seq_.load() != seq) {
            ::unlink(staged_path.c_str());
            return err(std::string(kStaleOpen));
        }
        std::string id = uuid_v4_hex();  // may throw: the guard then marks the lock poisoned
        // The generation saturates instead of wrapping back to 0.
        if (s.generation != UINT64_MAX) ++s.generation;
        s.original_path = original_path;
        s.entries.clear();  // their files stay: tokens taken earlier may still read them
        s.entries.push_back({id, staged_path});
        // The export record belonged to the previous document's snapshots.
        s.exported_id.clear();
        s.exported_to.clear();
        s.cursor = 0;
        return id;
    } catch (const std::exception& e) {
        return err(e.what());
    }
}

void SnapshotStore::publish_staged(std::uint64_t seq, const std::string& original_path,
                                   const std::string& staged_path) {
    auto guard = state_.lock();
    // Ignored silently when the lock is poisoned or a newer open has started.
    if (!guard || open_seq_.load() != seq) return;
    (**guard).staged_seq = seq;
    (**guard).staged = StagedCopy{staged_path, original_path};
}

void SnapshotStore::withdraw_staged(std::uint64_t seq) {
    auto guard = state_.lock();
    // Only the matching open's copy is cleared, so a later open's published copy survives.
    if (!guard || (**guard).staged_seq != seq) return;
    (**guard).staged_seq = 0;
    (**guard).staged = StagedCopy{};
}

Result<StagedCopy> SnapshotStore::staged_copy(std::uint64_t seq) {
    auto guard = state_.lock();
    if (!guard) return err(std::string(kSnapshotMutexPoisoned));
    // A seq that was never issued (0 or beyond the counter) is reported as no document, before the
    // stale check.
    if (seq == 0 || seq > open_seq_.load()) return err(std::string(kNoDocumentOpen));
    if (open_seq_.load() != seq) return err(std::string(kStaleOpen));
    const State& s = **guard;
    // activate does not clear staged_seq, so the copy is still returned after it becomes the
    // document.
    if (s.staged_seq != seq) return err(std::string(kNoDocumentOpen));
    return s.staged;
}

Result<std::string> SnapshotStore::open(const std::string& source) {
    auto staged = stage_open(source);
    // A failed stage returns before a sequence number is taken.
    if (!staged) return staged;
    const std::uint64_t seq = take_open_seq();
    auto id = activate_staged_if_latest(seq, source, staged.value());
    // On a stale open, activate has already deleted the staged copy.
    if (!id) return err(id.error());
    return staged;
}

Result<SnapshotToken> SnapshotStore::current_token() {
    auto guard = state_.lock();
    if (!guard) return err(std::string(kSnapshotMutexPoisoned));
    const State& s = **guard;
    // With a non-empty history the cursor is always inside it, so this fires only before the first
    // open.
    if (s.cursor >= s.entries.size()) return err(std::string(kNoDocumentOpen));
    const SnapshotEntry& e = s.entries[s.cursor];
    return SnapshotToken{e.id, e.path, s.generation};
}

std::optional<std::string> SnapshotStore::original_path() {
    auto guard = state_.lock();
    if (!guard) return std::nullopt;
    return (*guard)->original_path;
}

HistoryFlags SnapshotStore::undo_redo_flags_with_id() {
    auto guard = state_.lock();
    if (!guard) return HistoryFlags{};
    return flags_of((*guard)->entries, (*guard)->cursor);
}

Result<SnapshotLineage> SnapshotStore::current_lineage() {
    auto guard = state_.lock();
    if (!guard) return err(std::string(kSnapshotMutexPoisoned));
    const State& s = **guard;
    if (s.cursor >= s.entries.size()) return err(std::string(kNoDocumentOpen));
    SnapshotLineage lineage;
    lineage.id = s.entries[s.cursor].id;
    lineage.edits = s.cursor;
    // Entry 0 is the file as opened, so counting starts at 1: with cursor 3 and entries 1 and 3
    // verified, edits is 3 and verified_rewrites is 2.
    for (std::uint64_t i = 1; i <= s.cursor; ++i) lineage.verified_rewrites += s.entries[i].pixel_verified ? 1U : 0U;
    // The emptiness test keeps an empty id from matching when nothing has been exported.
    if (!s.exported_id.empty() && s.exported_id == lineage.id) lineage.exported_to = s.exported_to;
    return lineage;
}

Result<HistoryFlags> SnapshotStore::commit_if_current(const SnapshotToken& token, const std::string& new_path,
                                                      bool pixel_verified) {
    try {
        auto guard = state_.lock();
        if (!guard) return err(std::string(kSnapshotMutexPoisoned));
        State& s = **guard;
        const bool current =
            s.cursor < s.entries.size() && s.generation == token.generation && s.entries[s.cursor].id == token.id;
        if (!current) {
            ::unlink(new_path.c_str());
            return err(std::string(kStaleSession));
        }
        // The id is made before the list changes, so a throw leaves the entries intact.
        std::string id = uuid_v4_hex();  // may throw: the guard then marks the lock poisoned
        // Redo entries leave the list; their files stay on disk.
        s.entries.resize(static_cast<size_t>(s.cursor) + 1);
        s.entries.push_back({std::move(id), new_path, pixel_verified});
        s.cursor = s.entries.size() - 1;
        return flags_of(s.entries, s.cursor);
    } catch (const std::exception& e) {
        return err(e.what());
    }
}

Result<HistoryMove> SnapshotStore::undo() {
    auto guard = state_.lock();
    if (!guard) return err(std::string(kSnapshotMutexPoisoned));
    State& s = **guard;
    if (s.cursor == 0 || s.entries.empty()) return err("Nothing to undo");
    --s.cursor;
    return HistoryMove{s.entries[s.cursor].path, flags_of(s.entries, s.cursor)};
}

Result<HistoryMove> SnapshotStore::redo() {
    auto guard = state_.lock();
    if (!guard) return err(std::string(kSnapshotMutexPoisoned));
    State& s = **guard;
    // With no entries, 0 + 1 >= 0, so redo fails as well.
    if (s.cursor + 1 >= s.entries.size()) return err("Nothing to redo");
    ++s.cursor;
    return HistoryMove{s.entries[s.cursor].path, flags_of(s.entries, s.cursor)};
}

Result<std::string> SnapshotStore::export_current(const std::string& dest) {
    // The lock is released during the copy, so commits and undos can proceed meanwhile.
    auto token = current_token();
    if (!token) return err(token.error());
    const int e = replace_file_atomically(dest, [&](int out) {
        UniqueFd in(::open(token.value().path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!in.valid()) return errno;
        return copy_fd(in.get(), out);
    });
    if (e != 0) return err("Failed exporting PDF to " + quoted_path(dest) + ": " + io_error_text(e));
    // When the lock is poisoned, the export still succeeds but is not recorded.
    if (auto guard = state_.lock()) {
        // Of the snapshot that was written, even if another became current meanwhile.
        (*guard)->exported_id = token.value().id;
        (*guard)->exported_to = utf8_lossy(dest);
    }
    return utf8_lossy(dest);
}

void SnapshotStore::poison_for_test() { state_.poison(); }

Status ensure_engine_output(const std::string& path) {
    struct stat st {};
    // lstat treats a link as not a regular file, so a link counts as no output and is left in
    // place.
    const bool present = ::lstat(path.c_str(), &st) == 0;
    if (present && S_ISREG(st.st_mode) && st.st_size > 0) return ok_status();
    // Only an empty regular file is removed; other kinds of file are left alone.
    if (present && S_ISREG(st.st_mode)) ::unlink(path.c_str());
    return err("Engine reported success but wrote no output file: " + quoted_path(path));
}

}  // namespace ovra
