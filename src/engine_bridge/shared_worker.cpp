#include "shared_worker.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

namespace ovra::engine_detail {

namespace {

// The id a reply echoes. The engine writes it first, so the reply is parsed whole only when it does not.
std::optional<std::string> reply_id(const std::string& raw) {
    constexpr std::string_view head = "{\"id\":\"";
    if (raw.compare(0, head.size(), head) == 0) {
        const std::size_t end = raw.find('"', head.size());
        if (end != std::string::npos && end > head.size() &&
            std::all_of(raw.begin() + static_cast<std::ptrdiff_t>(head.size()),
                        raw.begin() + static_cast<std::ptrdiff_t>(end), [](char c) { return c >= '0' && c <= '9'; })) {
            return raw.substr(head.size(), end - head.size());
        }
    }
    try {
        const json reply = json::parse(raw);
        if (reply.is_object()) {
            if (auto it = reply.find("id"); it != reply.end() && it->is_string()) return it->get<std::string>();
        }
    } catch (const json::exception&) {
    }
    return std::nullopt;
}

// How long the reader waits for a line before it simply waits again.
constexpr std::chrono::hours kReaderWait{1};
// How often a call asks whether its caller gave up.
constexpr std::chrono::milliseconds kAbandonCheck{100};

}  // namespace

struct SharedWorker::Pending {
    std::shared_ptr<Run> run;
    std::optional<std::string> reply;   // the reply line
    std::optional<std::string> death;   // the worker died first: why
    bool blameless = false;             // the worker died of something else than this call alone
    std::chrono::milliseconds limit{};  // the time it had, the start allowance included
    bool ignored = false;               // given up: its reply is dropped when it comes
};

struct SharedWorker::Run {
    std::unique_ptr<WorkerProcess> process;
    std::thread reader;
    std::map<std::string, std::shared_ptr<Pending>> pending;  // by id
    bool killed = false;
    bool ended = false;  // the reader has failed every pending call and returned
};

SharedWorker::SharedWorker(std::string java_bin, std::string jar_path, std::optional<std::string> temp_dir,
                           LaunchShape shape, std::chrono::milliseconds start_allowance)
    : java_bin_(std::move(java_bin)),
      jar_path_(std::move(jar_path)),
      temp_dir_(std::move(temp_dir)),
      shape_(shape),
      start_allowance_(start_allowance) {}

SharedWorker::~SharedWorker() {
    std::shared_ptr<Run> run;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        if (run_) kill_locked(*run_);
        run = std::move(run_);
    }
    if (run && run->reader.joinable()) run->reader.join();
    if (run) run->process.reset();
    if (temp_dir_) {
        std::error_code ec;
        std::filesystem::remove_all(*temp_dir_, ec);
    }
}

void SharedWorker::shutdown(const std::string& message) {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    stop_message_ = message;
    if (run_) kill_locked(*run_);
    changed_.notify_all();
}

void SharedWorker::kill_locked(Run& run) {
    if (run.ended || run.killed || !run.process) return;
    // Not reaped here: the id stays the dead worker's until reap_locked, so the kill never reaches another process.
    ::kill(run.process->pid, SIGKILL);
    run.killed = true;
}

void SharedWorker::reap_locked() {
    // The reader marked the run ended under the lock and touches nothing after it.
    if (run_->reader.joinable()) run_->reader.join();
    run_->process.reset();
    run_.reset();
    if (temp_dir_) empty_folder(*temp_dir_);
}

std::optional<std::string> SharedWorker::ensure_running(std::unique_lock<std::mutex>& lock, bool& started) {
    for (;;) {
        if (stopped_) return stop_message_;
        if (run_ && !run_->killed && !run_->ended) return std::nullopt;
        if (!run_) break;
        const auto old = run_;
        changed_.wait(lock, [&] { return old->ended; });
        if (run_ == old) reap_locked();
    }
    if (temp_dir_ && ::mkdir(temp_dir_->c_str(), 0700) != 0 && errno != EEXIST) {
        return "Failed creating the engine's temporary folder " + quoted_path(*temp_dir_) + ": " + os_error_text(errno);
    }
    auto spawned = spawn(java_bin_, jar_path_, temp_dir_, shape_);
    if (!spawned) return spawned.error();
    auto run = std::make_shared<Run>();
    run->process = std::move(spawned).value();
    try {
        run->reader = std::thread(&SharedWorker::read_replies, this, run);
    } catch (const std::system_error& e) {
        return std::string("Failed starting the engine's reader: ") + e.what();
    }
    run_ = std::move(run);
    started = true;
    return std::nullopt;
}

void SharedWorker::read_replies(std::shared_ptr<Run> run) {
    for (;;) {
        auto read = run->process->read_line(std::chrono::steady_clock::now() + kReaderWait);
        std::optional<std::string> death;
        std::string raw;
        if (!read) {
            death = "Failed reading response from ovra-engine: " + read.error();
        } else if (!read.value()) {
            continue;
        } else if (read.value()->empty()) {
            death = exited_message(*run->process);
        } else {
            raw = std::move(*read.value());
        }
        std::lock_guard lock(mutex_);
        if (!death) {
            const auto id = reply_id(raw);
            const auto it = id ? run->pending.find(*id) : run->pending.end();
            if (it != run->pending.end()) {
                if (!it->second->ignored) it->second->reply = std::move(raw);
                run->pending.erase(it);
                changed_.notify_all();
                continue;
            }
            // A line that answers no call under way: the stream is out of step and the worker is not used again.
            death =
                "ovra-engine answered out of step (a reply to no request under way); the engine was restarted, "
                "please try again";
            kill_locked(*run);
        }
        // A worker stopped on purpose (for another call's time, or its heap) brought down no call; one that died
        // by itself may have died of any of the calls it was serving, and only of this one when it was alone.
        const auto waiting = std::count_if(run->pending.begin(), run->pending.end(),
                                           [](const auto& entry) { return !entry.second->ignored; });
        for (auto& [id, pending] : run->pending) {
            pending->death = *death;
            pending->blameless = run->killed || waiting > 1;
        }
        run->pending.clear();
        run->ended = true;
        changed_.notify_all();
        return;
    }
}

SharedWorker::Outcome SharedWorker::attempt(const std::string& line, const std::string& id_text,
                                            std::chrono::milliseconds limit, const std::function<bool()>& abandoned,
                                            bool alone, std::shared_ptr<Pending>& pending) {
    std::unique_lock lock(mutex_);
    if (alone) {
        ++alone_waiting_;
        changed_.wait(lock, [&] { return stopped_ || (sharing_ == 0 && !alone_working_); });
        --alone_waiting_;
    } else {
        changed_.wait(lock, [&] { return stopped_ || (alone_waiting_ == 0 && !alone_working_); });
    }
    if (stopped_) {
        changed_.notify_all();
        return Outcome::stopped;
    }
    if (alone) {
        alone_working_ = true;
    } else {
        ++sharing_;
    }
    struct Leave {
        SharedWorker& self;
        bool alone;
        ~Leave() {
            if (alone) {
                self.alone_working_ = false;
            } else {
                --self.sharing_;
            }
            self.changed_.notify_all();
        }
    } leave{*this, alone};

    pending = std::make_shared<Pending>();
    bool started = false;
    if (auto failure = ensure_running(lock, started)) {
        if (stopped_) return Outcome::stopped;
        pending->death = std::move(*failure);
        return Outcome::died;
    }
    const auto run = run_;
    pending->run = run;
    run->pending[id_text] = pending;
    pending->limit = limit + (started ? start_allowance_ : std::chrono::milliseconds{});
    const auto deadline = std::chrono::steady_clock::now() + pending->limit;

    bool write_timed_out = false;
    if (run->process->write_all(line, deadline, write_timed_out)) {
        // A worker that stopped reading is stuck; one that is gone is reported by its reader, to every call on it.
        if (write_timed_out) {
            pending->ignored = true;
            kill_locked(*run);
            return Outcome::timed_out;
        }
        kill_locked(*run);
    }
    while (!pending->reply && !pending->death) {
        if (stopped_) {
            pending->ignored = true;
            return Outcome::stopped;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            pending->ignored = true;
            kill_locked(*run);
            return Outcome::timed_out;
        }
        if (abandoned) {
            if (abandoned()) {
                pending->ignored = true;
                return Outcome::abandoned;
            }
            changed_.wait_until(lock, std::min(deadline, now + kAbandonCheck));
        } else {
            changed_.wait_until(lock, deadline);
        }
    }
    return pending->reply ? Outcome::replied : Outcome::died;
}

Result<std::string> SharedWorker::call(std::string_view method, const json& params, std::chrono::milliseconds limit,
                                       const std::function<bool()>& abandoned, const std::string& abandoned_message) {
    std::string id_text;
    {
        std::lock_guard lock(mutex_);
        id_text = std::to_string(next_id_++);
    }
    const std::string line = request_line(id_text, method, params);
    bool alone = false;
    for (;;) {
        std::shared_ptr<Pending> pending;
        switch (attempt(line, id_text, limit, abandoned, alone, pending)) {
            case Outcome::replied: {
                std::string raw = std::move(*pending->reply);
                if (!is_valid_utf8(raw)) {
                    return err("Failed reading response from ovra-engine: stream did not contain valid UTF-8");
                }
                auto verdict = read_reply(std::move(raw), id_text);
                if (verdict.drop) {
                    std::lock_guard lock(mutex_);
                    kill_locked(*pending->run);
                }
                return std::move(verdict.result);
            }
            case Outcome::died:
                if (alone || !pending->blameless) return err(std::move(*pending->death));
                alone = true;
                continue;
            case Outcome::timed_out:
                return err(timed_out_message(method, pending->limit));
            case Outcome::abandoned:
                return err(abandoned_message);
            case Outcome::stopped: {
                std::lock_guard lock(mutex_);
                return err(stop_message_);
            }
        }
    }
}

}  // namespace ovra::engine_detail
