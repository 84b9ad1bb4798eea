#include "engine_commands.hpp"

#include "engine_bridge.hpp"

namespace ovra {

Result<json> engine_ping(AppState& state) { return state.engine->call("ping", json::object()); }

}  // namespace ovra
