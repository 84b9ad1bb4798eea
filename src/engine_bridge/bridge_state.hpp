// The bridge's private state, shared by its source files.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine_bridge.hpp"
#include "shared_worker.hpp"
#include "worker_process.hpp"

namespace ovra {

using engine_detail::WorkerProcess;

struct EngineBridge::State {
    std::string jar_path;
    PoisonableMutex<std::unique_ptr<WorkerProcess>> worker;  // the bridge lock
    std::atomic<uint64_t> next_request_id{1};
    Handler handler;         // set only for in-process test bridges
    TimeLimits time_limits;  // the table unless a test replaced it
    std::optional<std::string> temp_dir;
    // Set for a lane of spread(): its calls go to the worker the lanes share.
    std::shared_ptr<engine_detail::SharedWorker> shared;

    // Under the bridge lock: page counts the engine reported, by the path it read.
    std::map<std::string, std::uint64_t> page_counts;

    // Lets shutdown() reach the worker while a call holds the bridge lock. `live_pid` is cleared
    // before a worker is reaped, so a kill through it never hits a reused process id.
    std::mutex pid_mutex;
    pid_t live_pid = -1;
    bool shut_down = false;
    // The bridges spread() made, stopped with this one.
    std::vector<std::weak_ptr<EngineBridge>> spread_out;

    bool is_shut_down() {
        std::lock_guard lock(pid_mutex);
        return shut_down;
    }

    // Starts a worker with the launcher chosen anew for this start and registers it for shutdown();
    // fails once the bridge has been shut down.
    Result<std::unique_ptr<WorkerProcess>> start_worker();

    // Forgets the worker's id, then kills and reaps it.
    void drop_worker(std::unique_ptr<WorkerProcess>& slot);

    // Sends one request over the running worker and returns the reply's result as JSON text; runs under
    // the bridge lock.
    Result<std::string> exchange(std::unique_ptr<WorkerProcess>& slot, std::string_view method, const json& params,
                                 std::chrono::milliseconds limit, const std::function<bool()>& abandoned,
                                 const std::string& abandoned_message);

    // The page count of the document a call names, from an earlier analysis or the file's size.
    std::optional<std::uint64_t> pages_for(const json& params) const;
    // Learns page counts from a successful reply.
    void remember_pages(std::string_view method, const json& params, std::string_view result);
};

}  // namespace ovra
