#include "engine_commands.hpp"

#include <nlohmann/json.hpp>

#include "engine_bridge.hpp"

namespace ovra {

Result<json> engine_ping(AppState& state) { return state.engine->call(engine_method::ping, json::object()); }

}  // namespace ovra
