#include "worker_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace ovra::engine_detail {

namespace {

constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kDrainChunk = 2048;

void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Java takes its file-name encoding from the locale: without a UTF-8 locale, non-ASCII paths fail.
bool inherited_locale_is_utf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0') {
            std::string s(v);
            for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
        }
    }
    return false;
}

std::vector<std::string> worker_environment() {
    std::vector<std::string> env;
    const bool utf8 = inherited_locale_is_utf8();
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        if (!utf8 && std::strncmp(*e, "LC_ALL=", 7) == 0) continue;
        env.emplace_back(*e);
    }
    if (!utf8) env.emplace_back("LC_ALL=C.UTF-8");
    return env;
}

void drain_stderr(int fd, std::shared_ptr<StderrTail> tail) {
    std::array<char, kDrainChunk> buf{};
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;  // an undrained worker would block after 64 KiB
        if (n <= 0) break;
        const std::string chunk = utf8_lossy(std::string_view(buf.data(), static_cast<size_t>(n)));
        if (auto guard = tail->lock()) append_to_tail(**guard, chunk);
    }
    ::close(fd);
}

// How often a wait asks whether its caller gave up.
constexpr std::int64_t kGiveUpCheckMs = 100;

// Waits until `fd` is ready for `events`, the deadline passes or `give_up` says so; false unless ready.
bool wait_ready(int fd, short events, WorkerProcess::Deadline deadline, const std::function<bool()>& give_up = {}) {
    for (;;) {
        if (give_up && give_up()) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        const std::int64_t slice = give_up ? kGiveUpCheckMs : 60'000;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count() + 1, slice)));
        if (n > 0) return true;  // ready, or an error the next read or write reports
        if (n < 0 && errno != EINTR) return true;
    }
}

}  // namespace

std::optional<std::string> class_archive_for(const std::string& jar_path) {
    // The build writes it beside the jar itself, which the jar path may reach through a link.
    char* real = ::realpath(jar_path.c_str(), nullptr);
    if (real == nullptr) return std::nullopt;
    std::string archive(real);
    std::free(real);
    constexpr std::string_view kJar = ".jar";
    if (!archive.ends_with(kJar)) return std::nullopt;
    archive.replace(archive.size() - kJar.size(), kJar.size(), ".jsa");
    struct stat st {};
    if (::stat(archive.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return std::nullopt;
    return archive;
}

void append_to_tail(std::string& tail, std::string_view chunk) {
    tail.append(chunk);
    if (tail.size() <= kTailLimit) return;
    size_t start = tail.size() - kTailLimit;
    while (start < tail.size() && (static_cast<unsigned char>(tail[start]) & 0xC0) == 0x80) ++start;
    tail.erase(0, start);
}

WorkerProcess::~WorkerProcess() {
    if (pid > 0 && !reaped) {
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        reaped = true;
    }
    close_fd(stdin_fd);
    close_fd(stdout_fd);
}

std::optional<std::string> WorkerProcess::write_all(std::string_view bytes, Deadline deadline, bool& timed_out) {
    timed_out = false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(stdin_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!wait_ready(stdin_fd, POLLOUT, deadline)) {
                    timed_out = true;
                    return std::string("the worker stopped reading its requests");
                }
                continue;
            }
            return os_error_text(errno);
        }
        done += static_cast<size_t>(n);
    }
    return std::nullopt;
}

Result<std::optional<std::string>> WorkerProcess::read_line(Deadline deadline, const std::function<bool()>& give_up) {
    // Bytes before `scanned` hold no line feed: a reply of tens of megabytes is searched once, not once
    // per chunk read.
    size_t scanned = 0;
    for (;;) {
        const size_t nl = read_buffer.find('\n', scanned);
        if (nl != std::string::npos) {
            // A reply that fills the buffer (the usual case) is handed over rather than copied, so no
            // second copy of it is made and the worker does not keep its capacity.
            if (nl + 1 == read_buffer.size()) return std::optional<std::string>(std::exchange(read_buffer, {}));
            std::string line = read_buffer.substr(0, nl + 1);
            read_buffer.erase(0, nl + 1);
            return std::optional<std::string>(std::move(line));
        }
        scanned = read_buffer.size();
        if (!wait_ready(stdout_fd, POLLIN, deadline, give_up)) return std::optional<std::string>();
        read_buffer.resize(scanned + kReadChunk);
        const ssize_t n = ::read(stdout_fd, read_buffer.data() + scanned, kReadChunk);
        read_buffer.resize(scanned + static_cast<size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return err(os_error_text(errno));
        }
        if (n == 0) return std::optional<std::string>(std::exchange(read_buffer, {}));
    }
}

Result<std::unique_ptr<WorkerProcess>> spawn(const std::string& java_bin, const std::string& jar_path,
                                             const std::optional<std::string>& temp_dir, const LaunchShape& shape) {
    // The parallel collector: its young collections are short on this allocation-heavy work and its own
    // bookkeeping is small. A GC time goal of 1/(1+4) keeps the heap near the live data instead of growing it
    // for throughput, and the first class-metadata threshold is set above what validation and inspection load,
    // so the first request does not pay a full collection for it. A folder scan's worker stops every document
    // under way for each collection: its goal of 1/(1+19) lets the heap grow to a third as many collections.
    std::vector<std::string> args = {
        java_bin,
        "-Xmx" + std::to_string(shape.heap_mib) + "m",
        "-XX:+UseParallelGC",
        shape.threads > 0 ? "-XX:GCTimeRatio=19" : "-XX:GCTimeRatio=4",
        "-XX:MetaspaceSize=64m",
        "-Djava.awt.headless=true",
        "-Dfile.encoding=UTF-8",
        "-Dstdout.encoding=UTF-8",
        "-Dstdin.encoding=UTF-8",
        "-Duser.language=en",
        "-Duser.country=US",
        // The JVM's own warnings (such as an archive that no longer matches the jar) go to standard error: on
        // standard output they would be read as replies.
        "-Xlog:disable",
        "-Xlog:all=warning:stderr",
    };
    if (auto archive = class_archive_for(jar_path)) {
        args.insert(args.end() - 2, "-XX:SharedArchiveFile=" + *archive);
    }
    args.insert(args.end(), {"-jar", jar_path, "--daemon"});
    // Decoded fonts and other copies of the user's documents stay in a private folder, and the JVM's
    // performance counters stay out of the shared /tmp.
    if (temp_dir) args.insert(args.begin() + 2, {"-Djava.io.tmpdir=" + *temp_dir, "-XX:-UsePerfData"});
    // A folder scan's worker runs many short analyses: only the quick compiler, whose code is ready within the
    // first files, instead of the optimising one, whose compile threads would compete with the analyses for the
    // processors (and double the processor time of a scan of a few hundred files).
    if (shape.threads > 0) {
        args.insert(args.begin() + 2, "-XX:TieredStopAtLevel=1");
        args.insert(args.end(), {"--threads", std::to_string(shape.threads)});
    }
    const auto spawn_error = [&](int code) {
        return err("Failed to spawn ovra-engine JVM (" + quoted_path(java_bin) + " -jar " + quoted_path(jar_path) +
                   "): " + os_error_text(code));
    };

    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) return spawn_error(errno);
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
        const int e = errno;
        ::close(in_pipe[0]);
        ::close(in_pipe[1]);
        return spawn_error(e);
    }
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        const int e = errno;
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) ::close(fd);
        return spawn_error(e);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the child's copies only.
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);

    std::vector<std::string> env = worker_environment();
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const bool search_path = java_bin.find('/') == std::string::npos;
    const int rc = search_path ? ::posix_spawnp(&pid, java_bin.c_str(), &actions, nullptr, argv.data(), envp.data())
                               : ::posix_spawn(&pid, java_bin.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (rc != 0) {
        ::close(in_pipe[1]);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        return spawn_error(rc);
    }

    auto worker = std::make_unique<WorkerProcess>();
    worker->pid = pid;
    worker->stdin_fd = in_pipe[1];
    // Writes wait through poll, so a worker that stops reading cannot hold a call past its time limit.
    ::fcntl(in_pipe[1], F_SETFL, ::fcntl(in_pipe[1], F_GETFL) | O_NONBLOCK);
    worker->stdout_fd = out_pipe[0];
    worker->stderr_tail = std::make_shared<StderrTail>();
    try {
        std::thread(drain_stderr, err_pipe[0], worker->stderr_tail).detach();
    } catch (const std::system_error&) {
        // Without a drain thread the worker runs without a tail; closing the pipe keeps it from
        // blocking on a full stderr.
        ::close(err_pipe[0]);
    }
    return worker;
}

}  // namespace ovra::engine_detail
