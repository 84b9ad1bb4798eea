#include "isolated_render.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>

namespace ovra::renderer_internal {
namespace {

// The child's end of the pipe; -1 in the parent.
int g_child_fd = -1;

// Frame tags from the child: a page was rendered, or the result follows (8-byte length, then the bytes).
// Requests to the child are the length and the bytes alone.
constexpr char kProgress = 'P';
constexpr char kResult = 'R';

// Free heap the child keeps between operations. A page's bitmap, its rows and its PNG are a few tens of MiB;
// handed back to the system after every page, they cost as many page faults again on the next one.
constexpr std::size_t kKeptFreeHeap = std::size_t{96} << 20;

// Bytes of private writable memory the process holds (VmData), which RLIMIT_DATA counts.
std::uint64_t data_bytes_in_use() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmData:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
    }
    return 0;
}

bool read_exact(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool send_frame(int fd, char tag, const std::string& bytes) {
    char header[1 + sizeof(std::uint64_t)];
    header[0] = tag;
    const std::uint64_t size = bytes.size();
    std::memcpy(header + 1, &size, sizeof size);
    return send_all(fd, tag == 0 ? header + 1 : header, tag == 0 ? sizeof size : sizeof header) &&
           send_all(fd, bytes.data(), bytes.size());
}

// The child: answers length-prefixed requests until the parent closes its end.
[[noreturn]] void run_child(int fd, std::uint64_t data_ceiling, RenderServer::Serve serve) {
    // Only its socket stays open: the child must not keep the engine's pipes or any other file alive.
    const int moved = ::fcntl(fd, F_DUPFD, 10);
    ::dup2(moved, 3);
    fd = 3;
    ::syscall(SYS_close_range, 4u, ~0u, 0u);
    g_child_fd = fd;
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_UNBLOCK, &all, nullptr);
    // The heap, anonymous mappings and the library's allocator all count against the data limit, while
    // address space that is only reserved does not.
    const rlimit data{data_ceiling, data_ceiling};
    ::setrlimit(RLIMIT_DATA, &data);
    const rlimit no_core{0, 0};  // no core file for a render that ran into the ceiling
    ::setrlimit(RLIMIT_CORE, &no_core);
    // Large blocks from the heap rather than fresh mappings, and no trimming after each free: the next
    // operation reuses the memory instead of faulting it in again. What is kept is bounded below.
    ::mallopt(M_MMAP_THRESHOLD, 256 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 512 << 20);

    for (;;) {
        std::uint64_t size = 0;
        if (!read_exact(fd, reinterpret_cast<char*>(&size), sizeof size)) ::_exit(0);
        std::string request;
        try {
            request.resize(static_cast<std::size_t>(size));
            if (!read_exact(fd, request.data(), request.size())) ::_exit(0);
            {
                const std::string reply = serve(request);
                if (!send_frame(fd, kResult, reply)) ::_exit(4);
            }
            request = std::string();
            if (::mallinfo2().fordblks > kKeptFreeHeap) ::malloc_trim(0);
        } catch (...) {
            ::_exit(3);
        }
    }
}

std::string signal_name(int sig) {
    const char* text = ::strsignal(sig);
    return "signal " + std::to_string(sig) + (text ? std::string(", ") + text : std::string());
}

std::string seconds_text(std::chrono::milliseconds ms) {
    if (ms.count() % 1000 == 0) {
        const auto s = ms.count() / 1000;
        return std::to_string(s) + (s == 1 ? " second" : " seconds");
    }
    return std::to_string(ms.count()) + " milliseconds";
}

std::string mib_text(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

void note_progress() {
    if (g_child_fd < 0) return;
    (void)send_all(g_child_fd, &kProgress, 1);
}

RenderServer::~RenderServer() { stop(); }

void RenderServer::stop() {
    if (to_child_ >= 0) ::close(to_child_);
    to_child_ = -1;
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
}

Status RenderServer::start(const RenderLimits& limits) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return err("PDFium render failed: could not start the renderer: " + os_error_text(errno));
    const std::uint64_t ceiling = data_bytes_in_use() + limits.memory_bytes;
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int e = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return err("PDFium render failed: could not start the renderer: " + os_error_text(e));
    }
    if (pid == 0) {
        ::close(fds[0]);
        run_child(fds[1], ceiling, serve_);
    }
    ::close(fds[1]);
    pid_ = pid;
    to_child_ = fds[0];
    started_with_ = limits;
    data_ceiling_ = ceiling;
    return ok_status();
}

Result<std::string> RenderServer::call(const RenderLimits& limits, const std::string& request) {
    if (pid_ > 0 && !(started_with_ == limits)) stop();
    // A child that died while idle (killed from outside) is replaced once.
    bool sent = false;
    for (int attempt = 0; attempt < 2 && !sent; ++attempt) {
        if (pid_ < 0) {
            if (auto started = start(limits); !started) return err(started.error());
        }
        sent = send_frame(to_child_, 0, request);
        if (!sent) stop();
    }
    if (!sent) return err("PDFium render failed: the renderer could not be reached");

    enum class End { Done, Closed, TimedOut, ReadError };
    End end = End::Closed;
    // Progress bytes, then the result's tag and length are read into `header`; the result itself is read
    // straight into a string of its announced size, so a page's data URL is not copied on its way in.
    constexpr std::size_t kHeader = 1 + sizeof(std::uint64_t);
    char header[kHeader];
    std::size_t header_bytes = 0;
    bool sized = false;
    std::string payload;
    std::size_t payload_bytes = 0;
    auto deadline = std::chrono::steady_clock::now() + limits.per_page;
    while (end == End::Closed) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            end = End::TimedOut;
            break;
        }
        pollfd p{to_child_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count() + 1, 60'000)));
        if (ready < 0 && errno != EINTR) {
            end = End::ReadError;
            break;
        }
        if (ready <= 0) continue;
        char* into = sized ? payload.data() + payload_bytes : header + header_bytes;
        const std::size_t wanted = sized ? payload.size() - payload_bytes : kHeader - header_bytes;
        const ssize_t n = wanted == 0 ? 0 : ::read(to_child_, into, wanted);
        if (n < 0) {
            if (errno == EINTR) continue;
            end = End::ReadError;
            break;
        }
        if (n == 0 && wanted > 0) break;  // closed before a whole result
        if (sized) {
            payload_bytes += static_cast<std::size_t>(n);
        } else {
            header_bytes += static_cast<std::size_t>(n);
            // Progress bytes restart the clock; the result frame ends the exchange.
            std::size_t progress = 0;
            while (progress < header_bytes && header[progress] == kProgress) ++progress;
            if (progress > 0) {
                deadline = std::chrono::steady_clock::now() + limits.per_page;
                std::memmove(header, header + progress, header_bytes - progress);
                header_bytes -= progress;
            }
            if (header_bytes == 0) continue;
            if (header[0] != kResult) {
                end = End::ReadError;
                break;
            }
            if (header_bytes < kHeader) continue;
            std::uint64_t size = 0;
            std::memcpy(&size, header + 1, sizeof size);
            // A length the child could not have held is a garbled frame, not a reason to allocate.
            if (size > data_ceiling_ || size > payload.max_size()) {
                end = End::ReadError;
                break;
            }
            try {
                payload.resize(static_cast<std::size_t>(size));
            } catch (const std::bad_alloc&) {
                stop();  // the rest of the reply is still in the pipe: this child cannot serve again
                throw;
            }
            sized = true;
        }
        if (!sized || payload_bytes < payload.size()) continue;
        // Nothing may follow the one answer to one request.
        char extra;
        if (::recv(to_child_, &extra, 1, MSG_DONTWAIT | MSG_PEEK) > 0) {
            end = End::ReadError;
            break;
        }
        end = End::Done;
    }
    if (end == End::Done) return payload;

    // The child is of no further use: end it and say why.
    int status = 0;
    if (end != End::Closed) ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    ::close(to_child_);
    to_child_ = -1;
    switch (end) {
        case End::TimedOut:
            return err("PDFium render failed: a page took longer than " + seconds_text(limits.per_page) +
                       " to render and was stopped");
        case End::ReadError:
            return err("PDFium render failed: the renderer's reply could not be read");
        default:
            break;
    }
    if (WIFSIGNALED(status)) {
        return err("PDFium render failed: the renderer stopped (" + signal_name(WTERMSIG(status)) +
                   "); the page may need more than the " + mib_text(limits.memory_bytes) +
                   " of memory a render may use, or the file is damaged");
    }
    return err("PDFium render failed: the renderer stopped without a result (exit status " +
               std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
}

// ---- turns ------------------------------------------------------------------------------------------

bool TurnQueue::first_in_line(const Waiter& w) const {
    for (const Waiter* other : waiting_) {
        if (other->rank < w.rank || (other->rank == w.rank && other->order < w.order)) return false;
    }
    return true;
}

bool TurnQueue::take(const RenderTurn& turn) {
    std::unique_lock lock(mutex_);
    const Waiter me{turn.rank, next_order_++};
    const auto at = waiting_.insert(waiting_.end(), &me);
    for (;;) {
        if (turn.wanted && !turn.wanted()) {
            waiting_.erase(at);
            moved_.notify_all();  // the next in line may be free to go now
            return false;
        }
        if (!busy_ && first_in_line(me)) {
            waiting_.erase(at);
            busy_ = true;
            return true;
        }
        moved_.wait(lock);
    }
}

void TurnQueue::release() {
    std::lock_guard lock(mutex_);
    busy_ = false;
    moved_.notify_all();
}

void TurnQueue::recheck() {
    std::lock_guard lock(mutex_);
    moved_.notify_all();
}

}  // namespace ovra::renderer_internal
