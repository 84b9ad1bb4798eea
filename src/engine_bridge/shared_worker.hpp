// One engine worker serving several calls at once: each request carries an id, and a reader thread hands every
// reply to the call whose id it echoes, in whatever order they finish.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common.hpp"
#include "worker_process.hpp"

namespace ovra::engine_detail {

class SharedWorker {
public:
    // Starts `java_bin` on `jar_path` with `shape` on the first call; a call that starts it gets `start_allowance`
    // more time. The temporary folder is emptied whenever a worker is replaced and removed with this object.
    SharedWorker(std::string java_bin, std::string jar_path, std::optional<std::string> temp_dir, LaunchShape shape,
                 std::chrono::milliseconds start_allowance);
    ~SharedWorker();
    SharedWorker(const SharedWorker&) = delete;
    SharedWorker& operator=(const SharedWorker&) = delete;

    // One call, answered beside the others under way. A call that passes `limit` stops the worker and fails with
    // the time-out message. When the worker dies under several calls, each of them is sent once more on a fresh
    // worker with no other call beside it, so only the call that brought it down fails; a call alone on a worker
    // that dies fails with its exit message. `abandoned` (asked every tenth of a second) gives up the call
    // without stopping the worker; its reply is ignored when it comes.
    Result<std::string> call(std::string_view method, const json& params, std::chrono::milliseconds limit,
                             const std::function<bool()>& abandoned, const std::string& abandoned_message);

    // Stops the worker for good: calls under way and later ones fail with `message`.
    void shutdown(const std::string& message);

private:
    struct Pending;
    struct Run;
    enum class Outcome { replied, died, timed_out, abandoned, stopped };

    // One attempt of a call; `alone` keeps every other call off the worker meanwhile.
    Outcome attempt(const std::string& line, const std::string& id_text, std::chrono::milliseconds limit,
                    const std::function<bool()>& abandoned, bool alone, std::shared_ptr<Pending>& pending);
    // Under the lock: a running worker, started (after the dead one is reaped) if need be; an error text when
    // none can be started. `started` is set when this call started it.
    std::optional<std::string> ensure_running(std::unique_lock<std::mutex>& lock, bool& started);
    void read_replies(std::shared_ptr<Run> run);
    // Under the lock: kills the worker of `run`; its reader then fails what is still pending on it.
    void kill_locked(Run& run);
    void reap_locked();

    const std::string java_bin_;
    const std::string jar_path_;
    const std::optional<std::string> temp_dir_;
    const LaunchShape shape_;
    const std::chrono::milliseconds start_allowance_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<Run> run_;
    std::uint64_t next_id_ = 1;
    bool stopped_ = false;
    std::string stop_message_;
    // Calls on the worker now, and whether one that must be alone is waiting or working: it waits for the others
    // to finish, and no new call starts before it is done.
    std::size_t sharing_ = 0;
    std::size_t alone_waiting_ = 0;
    bool alone_working_ = false;
};

}  // namespace ovra::engine_detail
