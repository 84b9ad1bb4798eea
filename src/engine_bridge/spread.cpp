// The folder scan's lanes: bridges that share one worker serving several calls at once, and how many of
// them a machine holds.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge_state.hpp"

namespace ovra {

// Takes MemAvailable from /proc/meminfo (given in KiB, so times 1024); with no such file or key,
// available stays 0 and the width falls to 1.
std::size_t EngineBridge::spread_width() {
    std::uint64_t available = 0;
    std::ifstream meminfo("/proc/meminfo");
    // Each line reads as key, number and unit; the rest of the line is skipped so the next key
    // starts a line.
    for (std::string key; meminfo >> key;) {
        std::uint64_t kib = 0;
        meminfo >> kib;
        meminfo.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        if (key == "MemAvailable:") available = kib * 1024;
    }
    return spread_width(std::thread::hardware_concurrency(), available);
}

std::vector<std::shared_ptr<EngineBridge>> EngineBridge::spread(std::size_t count, std::size_t heap_mib) {
    // With a handler, this bridge is its own single lane, held by an aliasing pointer that owns
    // nothing, so the caller must keep this bridge alive.
    if (state_->handler) return {std::shared_ptr<EngineBridge>(std::shared_ptr<void>(), this)};
    TimeLimits limits;
    std::optional<std::string> temp_dir;
    {
        auto guard = state_->worker.lock_ignoring_poison();
        limits = state_->time_limits;
        temp_dir = state_->temp_dir;
    }
    count = std::max<std::size_t>(count, 1);
    // A folder of its own: a replaced worker's leftovers are cleared while the document's worker works on.
    auto shared = std::make_shared<engine_detail::SharedWorker>(
        engine_detail::java_bin_for(state_->jar_path, running_from_bundle()),
        strip_windows_verbatim_prefix(state_->jar_path), temp_dir ? std::optional(*temp_dir + "-spread") : std::nullopt,
        engine_detail::LaunchShape{heap_mib, count},
        limits ? std::chrono::milliseconds{} : std::chrono::milliseconds(kStartAllowance));
    std::vector<std::shared_ptr<EngineBridge>> bridges;
    // Every lane gets the same SharedWorker, launched to serve `count` requests at once.
    for (std::size_t i = 0; i < count; ++i) {
        auto bridge = std::make_shared<EngineBridge>(state_->jar_path);
        bridge->state_->time_limits = limits;
        bridge->state_->shared = shared;
        bridges.push_back(std::move(bridge));
    }
    std::lock_guard lock(state_->pid_mutex);
    // Expired lanes are dropped so the list does not grow with each scan.
    std::erase_if(state_->spread_out, [](const std::weak_ptr<EngineBridge>& w) { return w.expired(); });
    for (const auto& bridge : bridges) {
        // Lanes made after shutdown are shut down before they are returned.
        if (state_->shut_down) bridge->shutdown();
        state_->spread_out.push_back(bridge);
    }
    return bridges;
}

std::size_t EngineBridge::spread_width(unsigned cores, std::uint64_t available_bytes) {
    static_assert(kCoreBytes + kSpreadWorkerBytes <= kSpreadBudget);
    const std::uint64_t by_heap = (std::uint64_t{kSpreadHeapMib} << 20) / kSpreadLaneBytes;
    const std::uint64_t by_memory = available_bytes / 2 / kSpreadLaneBytes;
    // The smallest of cores, heap lanes and half the available memory's lanes, but at least 1:
    // with 0 cores reported or 0 bytes available, the result is 1.
    return static_cast<std::size_t>(std::max<std::uint64_t>(1, std::min({std::uint64_t{cores}, by_heap, by_memory})));
}

}  // namespace ovra
