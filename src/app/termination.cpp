#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "engine_bridge.hpp"
#include "setup.hpp"
#include "snapshot_store.hpp"

namespace ovra {

namespace {

constexpr int kWatchedSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr std::size_t kWatchedCount = sizeof kWatchedSignals / sizeof kWatchedSignals[0];

// The pipe's writing end while a watch lives: the handler only writes the signal's number to it, the one
// thing a handler can do safely whatever thread it interrupts.
std::atomic<int> g_signal_pipe{-1};

extern "C" void forward_signal(int signal) {
    const int saved = errno;
    const int fd = g_signal_pipe.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

struct TerminationWatch::State {
    Handler handler;
    int read_fd = -1;
    int write_fd = -1;
    struct sigaction previous[kWatchedCount] = {};
    bool installed = false;
    std::atomic<int> first{0};
    std::thread thread;
};

TerminationWatch::TerminationWatch(Handler on_signal) : state_(std::make_unique<State>()) {
    state_->handler = std::move(on_signal);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;  // the signals keep their former handling
    state_->read_fd = fds[0];
    state_->write_fd = fds[1];
    // A full pipe drops the signal rather than block the handler.
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    g_signal_pipe.store(fds[1]);
    State* state = state_.get();
    state_->thread = std::thread([state] {
        int count = 0;
        for (;;) {
            unsigned char byte = 0;
            const ssize_t n = ::read(state->read_fd, &byte, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || byte == 0) return;  // 0: the watch is going
            int expected = 0;
            state->first.compare_exchange_strong(expected, byte);
            state->handler(byte, ++count);
        }
    });
    struct sigaction action {};
    action.sa_handler = forward_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kWatchedCount; ++i) ::sigaction(kWatchedSignals[i], &action, &state_->previous[i]);
    state_->installed = true;
}

TerminationWatch::~TerminationWatch() {
    if (state_->installed) {
        for (std::size_t i = 0; i < kWatchedCount; ++i) ::sigaction(kWatchedSignals[i], &state_->previous[i], nullptr);
    }
    if (state_->write_fd >= 0) {
        g_signal_pipe.store(-1);
        // After any signal still in the pipe, so its handler runs first.
        const unsigned char stop = 0;
        while (::write(state_->write_fd, &stop, 1) < 0 && (errno == EINTR || errno == EAGAIN)) {
            std::this_thread::yield();  // a full pipe: the watcher is draining it
        }
    }
    if (state_->thread.joinable()) state_->thread.join();
    if (state_->read_fd >= 0) ::close(state_->read_fd);
    if (state_->write_fd >= 0) ::close(state_->write_fd);
}

std::optional<int> TerminationWatch::first_signal() const {
    const int first = state_->first.load();
    if (first == 0) return std::nullopt;
    return first;
}

void end_by_signal(int signal) {
    std::fflush(nullptr);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);  // a signal whose default action does not end the process
}

void stop_background_work(AppState& state) {
    if (state.batch_cancel) state.batch_cancel->store(true);
    if (state.engine) state.engine->shutdown();
}

void remove_session_folder(const std::string& dir) {
    // The state's own teardown may be removing the same folder on another thread; remove_all gives up at the
    // first entry the other one took, so it is asked again until the folder is gone.
    std::error_code ec;
    for (int attempt = 0; attempt < 5 && std::filesystem::exists(dir, ec); ++attempt) {
        std::filesystem::remove_all(dir, ec);
    }
}

void remove_session_files(AppState& state) {
    if (state.snapshots) remove_session_folder(state.snapshots->session_dir());
}

}  // namespace ovra
