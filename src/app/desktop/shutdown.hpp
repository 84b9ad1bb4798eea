// The end of the application after its event loop: nothing the user can no longer see may keep the
// process alive, and nothing of the session may stay behind.
#pragma once

#include <chrono>

namespace ovra {

struct AppState;
class Dispatcher;

// Cancels batch jobs and stops the engine worker (calls blocked on it return at once), then gives
// the commands still running `grace` to reply. Returns true when they all did: the state may then be
// released normally (which removes the session directory and reaps the worker). Returns false when
// a command is still busy (a long render or recognition): the session directory has then been
// removed already, and the caller ends the process without waiting for it (_exit).
bool wind_down(AppState& state, Dispatcher& dispatcher, std::chrono::milliseconds grace);

}  // namespace ovra
