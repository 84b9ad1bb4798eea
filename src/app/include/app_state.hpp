// The one managed state record handed to every command.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "common.hpp"

namespace ovra {

class EngineBridge;
class PdfiumRenderer;
class SnapshotStore;
struct ExternalOpenQueue;
namespace batch_reports {
struct ScanRecord;
}

struct AppState {
    std::shared_ptr<EngineBridge> engine;
    std::shared_ptr<PdfiumRenderer> renderer;
    std::shared_ptr<SnapshotStore> snapshots;
    std::shared_ptr<std::atomic<bool>> batch_cancel = std::make_shared<std::atomic<bool>>(false);
    // Set while a batch job runs: one job at a time.
    std::shared_ptr<std::atomic<bool>> batch_running = std::make_shared<std::atomic<bool>>(false);
    // What each scan of this run found, by the folder its report names: a report sent back by the
    // page must name one of these folders, and only the files its scan found are worked on.
    using ScanRecords = std::map<std::string, std::shared_ptr<const batch_reports::ScanRecord>>;
    std::shared_ptr<PoisonableMutex<ScanRecords>> scanned_folders = std::make_shared<PoisonableMutex<ScanRecords>>();
    std::shared_ptr<PoisonableMutex<ExternalOpenQueue>> open_queue;
    // Set by an application that wants its engine started in the background once the page has loaded
    // (its first look at the open queue), so that the first document does not pay the engine's cold start.
    std::shared_ptr<std::atomic<bool>> warm_engine_when_ready;
};

}  // namespace ovra
