// PDFs that reach the application from outside the window (command line, a second launch, the
// operating system's open requests), waiting until the front end takes them.
//
// The front end pulls with peek (which marks it ready) and acknowledges what it opened; once it is
// ready, every newly queued item is also announced with "open-external-pdf". Items stay queued until
// acknowledged, so a lost event costs nothing.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common.hpp"

namespace ovra {

class EventSink;

inline constexpr std::string_view kOpenQueueMutexPoisoned = "External open queue mutex poisoned";
inline constexpr std::string_view kOpenExternalPdfEvent = "open-external-pdf";

struct ExternalOpenItem {
    std::uint64_t id = 0;  // 1 for the first item ever queued, never reused
    std::string path;

    bool operator==(const ExternalOpenItem&) const = default;
};

// {"id": n, "path": "..."} in this order.
ordered_json to_json(const ExternalOpenItem& item);

struct ExternalOpenQueue {
    std::deque<ExternalOpenItem> items;  // oldest first; ids increase front to back
    std::uint64_t last_id = 0;
    bool frontend_ready = false;  // the page has peeked since the window was last created

    // Ids 1..n in list order, not ready.
    static ExternalOpenQueue from_initial(const std::vector<std::string>& paths);

    // Appends one path with the next id and returns the new item.
    const ExternalOpenItem& push(std::string path);
    // Marks the front end ready and returns copies of all items, front to back.
    std::vector<ExternalOpenItem> peek_and_mark_ready();
    // Removes items from the front while their id is at most `up_to_id`.
    void ack(std::uint64_t up_to_id);
    // peek_and_mark_ready, then removes what it returned; returns the paths.
    std::vector<std::string> take();
};

using SharedOpenQueue = std::shared_ptr<PoisonableMutex<ExternalOpenQueue>>;

SharedOpenQueue make_shared_open_queue(const std::vector<std::string>& initial_paths);

// ---- the hand-over of paths from outside (OS open request, second launch) ----------------------

// Queues the paths with new ids, in order, and returns the items to announce: all of them when the
// front end is ready, none otherwise. On a poisoned lock nothing is queued and nothing returned.
// The lock is released before returning; announce afterwards.
std::vector<ExternalOpenItem> queue_external_paths(PoisonableMutex<ExternalOpenQueue>& queue,
                                                   const std::vector<std::string>& paths);

// Emits "open-external-pdf" for each item, in order.
void announce_open_items(EventSink& events, const std::vector<ExternalOpenItem>& items);

// A new window is about to be built: its page has not peeked yet. Leaves the flag as it is when the
// lock is poisoned.
void reset_frontend_ready(PoisonableMutex<ExternalOpenQueue>& queue);

// ---- the three queue commands' work (the lock is held for the whole of each) -------------------

Result<json> peek_pending_open_files_in(PoisonableMutex<ExternalOpenQueue>& queue);
Result<json> ack_pending_open_files_in(PoisonableMutex<ExternalOpenQueue>& queue, std::uint64_t up_to_id);
Result<json> take_pending_open_files_in(PoisonableMutex<ExternalOpenQueue>& queue);

}  // namespace ovra
