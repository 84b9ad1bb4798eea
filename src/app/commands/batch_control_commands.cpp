#include "batch_control_commands.hpp"

#include <nlohmann/json.hpp>

namespace ovra {

Result<json> cancel_batch_job(AppState& state) {
    if (state.batch_cancel) state.batch_cancel->store(true);
    return json(nullptr);
}

}  // namespace ovra
