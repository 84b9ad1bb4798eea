// The one managed state record handed to every command.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common.hpp"

namespace ovra {

class EngineBridge;
class PdfiumRenderer;
class SnapshotStore;
struct ExternalOpenQueue;
namespace batch_reports {
struct ScanRecord;
}

// The pages the front end shows, as it last said (set_pages_in_view), one list for the page view and one
// for the thumbnail rail. A render asked for under an earlier view is dropped before it reaches the renderer
// once a later view no longer shows its page.
class PagesInView {
public:
    enum class Area { pages = 0, thumbnails = 1 };
    // Takes a view unless one with a later number came first.
    void set(Area area, std::uint64_t seq, std::vector<std::uint64_t> pages);
    // Whether a render of `page` asked for under view `seq` is still wanted (one that names no view is).
    bool wanted(Area area, std::optional<std::uint64_t> seq, std::uint64_t page) const;

private:
    struct View {
        bool known = false;
        std::uint64_t seq = 0;
        std::set<std::uint64_t> pages;
    };
    mutable std::mutex mutex_;
    View views_[2];
};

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
    std::shared_ptr<PagesInView> pages_in_view = std::make_shared<PagesInView>();
    // Set by an application that wants its engine started in the background once the page has loaded
    // (its first look at the open queue), so that the first document does not pay the engine's cold start.
    std::shared_ptr<std::atomic<bool>> warm_engine_when_ready;
};

}  // namespace ovra
