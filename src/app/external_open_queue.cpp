#include "external_open_queue.hpp"

#include <nlohmann/json.hpp>

#include "events.hpp"

namespace ovra {

ordered_json to_json(const ExternalOpenItem& item) {
    ordered_json j = ordered_json::object();
    j["id"] = item.id;
    j["path"] = item.path;
    return j;
}

ExternalOpenQueue ExternalOpenQueue::from_initial(const std::vector<std::string>& paths) {
    ExternalOpenQueue q;
    for (const auto& p : paths) q.push(p);
    return q;
}

const ExternalOpenItem& ExternalOpenQueue::push(std::string path) {
    ++last_id;
    items.push_back(ExternalOpenItem{last_id, std::move(path)});
    return items.back();
}

std::vector<ExternalOpenItem> ExternalOpenQueue::peek_and_mark_ready() {
    frontend_ready = true;
    return {items.begin(), items.end()};
}

void ExternalOpenQueue::ack(std::uint64_t up_to_id) {
    while (!items.empty() && items.front().id <= up_to_id) items.pop_front();
}

std::vector<std::string> ExternalOpenQueue::take() {
    auto taken = peek_and_mark_ready();
    if (!taken.empty()) ack(taken.back().id);
    std::vector<std::string> paths;
    paths.reserve(taken.size());
    for (auto& item : taken) paths.push_back(std::move(item.path));
    return paths;
}

SharedOpenQueue make_shared_open_queue(const std::vector<std::string>& initial_paths) {
    return std::make_shared<PoisonableMutex<ExternalOpenQueue>>(ExternalOpenQueue::from_initial(initial_paths));
}

std::vector<ExternalOpenItem> queue_external_paths(PoisonableMutex<ExternalOpenQueue>& queue,
                                                   const std::vector<std::string>& paths) {
    std::vector<ExternalOpenItem> to_announce;
    auto guard = queue.lock();
    if (!guard) return to_announce;  // poisoned: the paths are dropped
    for (const auto& path : paths) {
        const ExternalOpenItem& item = (*guard)->push(path);
        if ((*guard)->frontend_ready) to_announce.push_back(item);
    }
    return to_announce;
}

void announce_open_items(EventSink& events, const std::vector<ExternalOpenItem>& items) {
    for (const auto& item : items) events.emit(kOpenExternalPdfEvent, to_json(item));
}

void reset_frontend_ready(PoisonableMutex<ExternalOpenQueue>& queue) {
    if (auto guard = queue.lock()) (*guard)->frontend_ready = false;
}

Result<json> peek_pending_open_files_in(PoisonableMutex<ExternalOpenQueue>& queue) {
    auto guard = queue.lock();
    if (!guard) return err(std::string(kOpenQueueMutexPoisoned));
    json out = json::array();
    for (const auto& item : (*guard)->peek_and_mark_ready()) out.push_back(json{{"id", item.id}, {"path", item.path}});
    return out;
}

Result<json> ack_pending_open_files_in(PoisonableMutex<ExternalOpenQueue>& queue, std::uint64_t up_to_id) {
    auto guard = queue.lock();
    if (!guard) return err(std::string(kOpenQueueMutexPoisoned));
    (*guard)->ack(up_to_id);
    return json(nullptr);
}

Result<json> take_pending_open_files_in(PoisonableMutex<ExternalOpenQueue>& queue) {
    auto guard = queue.lock();
    if (!guard) return err(std::string(kOpenQueueMutexPoisoned));
    return json((*guard)->take());
}

}  // namespace ovra
