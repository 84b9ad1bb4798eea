#include "queue_commands.hpp"

#include <thread>

#include <nlohmann/json.hpp>

#include "engine_bridge.hpp"
#include "external_open_queue.hpp"

namespace ovra {

namespace {
// Every state that setup builds has a queue; a state without one behaves like a broken lock.
PoisonableMutex<ExternalOpenQueue>* queue_of(AppState& state) { return state.open_queue.get(); }

// Starts the engine worker on a thread of its own; a document opened meanwhile waits for it on the
// bridge's lock instead of starting a second one.
void warm_engine_once(AppState& state) {
    if (!state.warm_engine_when_ready || !state.engine || !state.warm_engine_when_ready->exchange(false)) return;
    std::thread([engine = state.engine] { (void)engine->call(engine_method::ping, json::object()); }).detach();
}

}  // namespace

Result<json> peek_pending_open_files(AppState& state) {
    warm_engine_once(state);
    auto* q = queue_of(state);
    if (!q) return err(std::string(kOpenQueueMutexPoisoned));
    return peek_pending_open_files_in(*q);
}

Result<json> ack_pending_open_files(AppState& state, std::uint64_t up_to_id) {
    auto* q = queue_of(state);
    if (!q) return err(std::string(kOpenQueueMutexPoisoned));
    return ack_pending_open_files_in(*q, up_to_id);
}

Result<json> take_pending_open_files(AppState& state) {
    auto* q = queue_of(state);
    if (!q) return err(std::string(kOpenQueueMutexPoisoned));
    return take_pending_open_files_in(*q);
}

}  // namespace ovra
