#include "shutdown.hpp"

#include "app_state.hpp"
#include "dispatcher.hpp"
#include "setup.hpp"

namespace ovra {

bool wind_down(AppState& state, Dispatcher& dispatcher, std::chrono::milliseconds grace) {
    stop_background_work(state);
    if (dispatcher.wait_idle_for(grace)) return true;
    remove_session_files(state);
    return false;
}

}  // namespace ovra
