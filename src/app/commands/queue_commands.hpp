// The front end's side of the external-open queue: peek (which marks the page ready for
// "open-external-pdf" events), acknowledge, and take.
#pragma once

#include <cstdint>

#include "app_state.hpp"
#include "common.hpp"

namespace ovra {

// [{"id", "path"}, ...], front to back; marks the front end ready.
Result<json> peek_pending_open_files(AppState& state);
// Removes items from the front while their id is at most `up_to_id`; null.
Result<json> ack_pending_open_files(AppState& state, std::uint64_t up_to_id);
// Peek, then remove what was returned; the paths only.
Result<json> take_pending_open_files(AppState& state);

}  // namespace ovra
