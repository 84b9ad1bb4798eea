// Commands that talk to the engine directly.
#pragma once

#include "app_state.hpp"

namespace ovra {

// engine_ping: the engine's "ping" result, unchanged.
Result<json> engine_ping(AppState& state);

}  // namespace ovra
