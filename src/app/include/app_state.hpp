// The one managed state record handed to every command.
#pragma once

#include <atomic>
#include <memory>
#include <set>
#include <string>

#include "common.hpp"

namespace ovra {

class EngineBridge;
class PdfiumRenderer;
class SnapshotStore;
struct ExternalOpenQueue;

struct AppState {
    std::shared_ptr<EngineBridge> engine;
    std::shared_ptr<PdfiumRenderer> renderer;
    std::shared_ptr<SnapshotStore> snapshots;
    std::shared_ptr<std::atomic<bool>> batch_cancel = std::make_shared<std::atomic<bool>>(false);
    // Set while a batch job runs: one job at a time.
    std::shared_ptr<std::atomic<bool>> batch_running = std::make_shared<std::atomic<bool>>(false);
    // The folders scanned in this run, as their reports name them: a report sent back by the page
    // must name one of them.
    std::shared_ptr<PoisonableMutex<std::set<std::string>>> scanned_folders =
        std::make_shared<PoisonableMutex<std::set<std::string>>>();
    std::shared_ptr<PoisonableMutex<ExternalOpenQueue>> open_queue;
    // Set by an application that wants its engine started in the background once the page has loaded
    // (its first look at the open queue), so that the first document does not pay the engine's cold start.
    std::shared_ptr<std::atomic<bool>> warm_engine_when_ready;
};

}  // namespace ovra
