// Control of the running batch job.
#pragma once

#include "app_state.hpp"
#include "common.hpp"

namespace ovra {

// Asks every running batch job to stop before its next file; null. Each batch job clears the flag
// when it starts.
Result<json> cancel_batch_job(AppState& state);

}  // namespace ovra
