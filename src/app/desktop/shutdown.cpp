#include "shutdown.hpp"

#include <filesystem>
#include <system_error>

#include "app_state.hpp"
#include "dispatcher.hpp"
#include "engine_bridge.hpp"
#include "snapshot_store.hpp"

namespace ovra {

bool wind_down(AppState& state, Dispatcher& dispatcher, std::chrono::milliseconds grace) {
    if (state.batch_cancel) state.batch_cancel->store(true);
    if (state.engine) state.engine->shutdown();
    if (dispatcher.wait_idle_for(grace)) return true;
    if (state.snapshots) {
        std::error_code ec;
        std::filesystem::remove_all(state.snapshots->session_dir(), ec);
    }
    return false;
}

}  // namespace ovra
