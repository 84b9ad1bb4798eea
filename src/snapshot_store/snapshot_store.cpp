#include "snapshot_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

namespace ovra {

namespace {

// Closes a descriptor on every path out of a function.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the close error (which can carry a delayed write error).
    int close_checked() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// Copies everything from `in` to `out`; returns 0 or the errno of the failing call.
int copy_fd(int in, int out) {
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        size_t done = 0;
        while (done < static_cast<size_t>(n)) {
            const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n) - done);
            if (w < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            done += static_cast<size_t>(w);
        }
    }
}

// Copies the file `src` to `dst` (created, or truncated when it exists); `exclusive` refuses an existing `dst`.
// A new file gets `create_mode` under the umask, never the source's bits: a world-writable or set-id source must
// not hand those bits to a copy. `exact_mode`, when not -1, is applied as it is (an existing file's own mode).
// Returns 0 or an errno; `sync` forces the data to disk.
int copy_file(const std::string& src, const std::string& dst, bool exclusive, bool sync, mode_t create_mode,
              int exact_mode = -1) {
    Fd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return errno;
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    Fd out(::open(dst.c_str(), flags, create_mode));
    if (out.get() < 0) return errno;
    if (const int e = copy_fd(in.get(), out.get()); e != 0) return e;
    if (exact_mode >= 0 && ::fchmod(out.get(), static_cast<mode_t>(exact_mode)) != 0) return errno;
    if (sync && ::fsync(out.get()) != 0) return errno;
    return out.close_checked();
}

std::string parent_dir(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Best-effort flush of a directory entry change (a rename) to disk.
void sync_dir(const std::string& dir) {
    Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.get() >= 0) ::fsync(d.get());
}

constexpr std::string_view kSessionPrefix = "ovra-session-";

// The kernel's start time of process `pid` (clock ticks since boot), or nullopt when it is gone.
std::optional<unsigned long long> process_start_time(long pid) {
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
    return std::to_string(pid) + " " + std::to_string(process_start_time(pid).value_or(0)) + "\n";
}

// True when the record names a process that no longer runs (or a different process under a reused pid).
bool owner_is_gone(const std::string& record) {
    std::istringstream in(record);
    long pid = 0;
    unsigned long long start = 0;
    if (!(in >> pid >> start) || pid <= 0) return false;
    const auto now = process_start_time(pid);
    return !now || *now != start;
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

Result<std::shared_ptr<SnapshotStore>> SnapshotStore::create() {
    remove_stale_sessions(temp_dir());
    return create_in(temp_dir());
}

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
    {
        std::ofstream owner(dir + "/" + std::string(kSessionOwnerFile), std::ios::binary | std::ios::trunc);
        owner << owner_record();
    }
    return std::shared_ptr<SnapshotStore>(new SnapshotStore(dir));
}

std::size_t SnapshotStore::remove_stale_sessions(const std::string& parent) {
    std::size_t removed = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(parent, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(kSessionPrefix, 0) != 0) continue;
        const std::string dir = it->path().string();
        struct stat st {};
        // Only real directories of this user: never follow a link someone else planted.
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
        std::ifstream in(dir + "/" + std::string(kSessionOwnerFile), std::ios::binary);
        std::stringstream record;
        record << in.rdbuf();
        if (!in || !owner_is_gone(record.str())) continue;
        std::error_code rm;
        std::filesystem::remove_all(dir, rm);
        if (!rm) ++removed;
    }
    return removed;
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
    if (const int e = copy_file(source, staged, /*exclusive=*/true, /*sync=*/false, 0600); e != 0) {
        return err("Failed copying PDF into working snapshot: " + os_error_text(e));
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
    const auto fail = [&](int e) { return err("Failed exporting PDF to " + quoted_path(dest) + ": " + os_error_text(e)); };

    // A link chosen as the destination keeps pointing where it did: the file it names is replaced.
    std::string target = dest;
    struct stat lst {};
    if (::lstat(dest.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (char* real = ::realpath(dest.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }

    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // Directories fail here with the system's text; devices and pipes are written in place.
        if (const int e = copy_file(token.value().path, target, /*exclusive=*/false, /*sync=*/false, 0666); e != 0) {
            return fail(e);
        }
        return utf8_lossy(dest);
    }
    if (exists) {
        // The existing file must be one we may write, as an in-place write would require.
        Fd probe(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        if (probe.get() < 0) return fail(errno);
    }

    const std::string dir = parent_dir(target);
    std::string temp;
    try {
        temp = dir + "/.ovra-export-" + uuid_v4_hex() + ".tmp";
    } catch (const std::exception&) {
        return fail(EIO);
    }
    // A new destination gets the default mode under the umask; an existing one keeps its own.
    const int keep_mode = exists ? static_cast<int>(st.st_mode & 07777) : -1;
    if (const int e = copy_file(token.value().path, temp, /*exclusive=*/true, /*sync=*/true, 0666, keep_mode);
        e != 0) {
        if (e != EEXIST) ::unlink(temp.c_str());
        return fail(e);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        return fail(e);
    }
    sync_dir(dir);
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
