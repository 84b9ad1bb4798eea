#include "snapshot_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>

namespace ovra {

namespace {

// Copies the file `src` to `dst`, contents and permission bits; an existing `dst` is refused.
// Returns 0 or the failing code (io_error_text).
int copy_file_exclusive(const std::string& src, const std::string& dst) {
    UniqueFd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) return errno;
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return errno;
    UniqueFd out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_EXCL, 0600));
    if (!out.valid()) return errno;
    if (const int e = copy_fd(in.get(), out.get()); e != 0) return e;
    if (::fchmod(out.get(), st.st_mode & 07777) != 0) return errno;
    return out.close_checked();
}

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

SnapshotStore::~SnapshotStore() {
    std::error_code ec;
    std::filesystem::remove_all(session_dir_, ec);
}

Result<std::shared_ptr<SnapshotStore>> SnapshotStore::create() { return create_in(temp_dir()); }

Result<std::shared_ptr<SnapshotStore>> SnapshotStore::create_in(const std::string& parent) {
    const std::string base = strip_windows_verbatim_prefix(parent);
    std::string dir;
    try {
        dir = base + (base.empty() || base.back() == '/' ? "" : "/") + "ovra-session-" + uuid_v4_hyphenated();
    } catch (const std::exception& e) {
        return err(std::string("Failed creating temp session dir: ") + e.what());
    }
    std::error_code ec;
    std::filesystem::create_directories(base, ec);
    if (ec) return err("Failed creating temp session dir: " + os_error_text(ec.value()));
    // Private to this user, and never an existing directory someone else may have prepared.
    if (::mkdir(dir.c_str(), 0700) != 0) return err("Failed creating temp session dir: " + os_error_text(errno));
    if (::chmod(dir.c_str(), 0700) != 0) {
        const int e = errno;
        ::rmdir(dir.c_str());
        return err("Failed creating temp session dir: " + os_error_text(e));
    }
    return std::shared_ptr<SnapshotStore>(new SnapshotStore(dir));
}

std::string SnapshotStore::new_snapshot_path(std::string_view label) const {
    return session_dir_ + "/" + std::string(label) + "-" + uuid_v4_hex() + ".pdf";
}

Result<std::string> SnapshotStore::stage_open(const std::string& source) const {
    struct stat st {};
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
        if (open_seq_.load() != seq) {
            ::unlink(staged_path.c_str());
            return err(std::string(kStaleOpen));
        }
        std::string id = uuid_v4_hex();  // may throw: the guard then marks the lock poisoned
        if (s.generation != UINT64_MAX) ++s.generation;
        s.original_path = original_path;
        s.entries.clear();  // their files stay: tokens taken earlier may still read them
        s.entries.push_back({id, staged_path});
        s.cursor = 0;
        return id;
    } catch (const std::exception& e) {
        return err(e.what());
    }
}

Result<std::string> SnapshotStore::open(const std::string& source) {
    auto staged = stage_open(source);
    if (!staged) return staged;
    const std::uint64_t seq = take_open_seq();
    auto id = activate_staged_if_latest(seq, source, staged.value());
    if (!id) return err(id.error());
    return staged;
}

Result<SnapshotToken> SnapshotStore::current_token() {
    auto guard = state_.lock();
    if (!guard) return err(std::string(kSnapshotMutexPoisoned));
    const State& s = **guard;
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

Result<HistoryFlags> SnapshotStore::commit_if_current(const SnapshotToken& token, const std::string& new_path) {
    try {
        auto guard = state_.lock();
        if (!guard) return err(std::string(kSnapshotMutexPoisoned));
        State& s = **guard;
        const bool current = s.cursor < s.entries.size() && s.generation == token.generation &&
                             s.entries[s.cursor].id == token.id;
        if (!current) {
            ::unlink(new_path.c_str());
            return err(std::string(kStaleSession));
        }
        std::string id = uuid_v4_hex();  // may throw: the guard then marks the lock poisoned
        // Redo entries leave the list; their files stay on disk.
        s.entries.resize(static_cast<size_t>(s.cursor) + 1);
        s.entries.push_back({std::move(id), new_path});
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
    if (s.cursor + 1 >= s.entries.size()) return err("Nothing to redo");
    ++s.cursor;
    return HistoryMove{s.entries[s.cursor].path, flags_of(s.entries, s.cursor)};
}

Result<std::string> SnapshotStore::export_current(const std::string& dest) {
    auto token = current_token();
    if (!token) return err(token.error());
    // The copy takes the snapshot's permission bits.
    const int e = replace_file_atomically(dest, [&](int out) {
        UniqueFd in(::open(token.value().path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!in.valid()) return errno;
        struct stat st {};
        if (::fstat(in.get(), &st) != 0) return errno;
        if (::fchmod(out, st.st_mode & 07777) != 0) return errno;
        return copy_fd(in.get(), out);
    });
    if (e != 0) return err("Failed exporting PDF to " + quoted_path(dest) + ": " + io_error_text(e));
    return utf8_lossy(dest);
}

void SnapshotStore::poison_for_test() { state_.poison(); }

Status ensure_engine_output(const std::string& path) {
    struct stat st {};
    const bool present = ::lstat(path.c_str(), &st) == 0;
    if (present && S_ISREG(st.st_mode) && st.st_size > 0) return ok_status();
    if (present && S_ISREG(st.st_mode)) ::unlink(path.c_str());
    return err("Engine reported success but wrote no output file: " + quoted_path(path));
}

}  // namespace ovra
