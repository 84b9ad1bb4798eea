// Work handed to the GTK main thread from any thread, run there in the order it was posted.
#pragma once

#include <functional>

namespace ovra {

// Queues `fn` for the default main context. Items posted from any threads run one after another in
// posting order (one FIFO, drained by a single idle source), so replies and events never overtake
// each other.
void post_to_main_thread(std::function<void()> fn);

}  // namespace ovra
