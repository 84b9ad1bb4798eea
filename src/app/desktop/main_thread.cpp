#include "main_thread.hpp"

#include <glib.h>

#include <deque>
#include <mutex>

namespace ovra {

namespace {

std::mutex g_mutex;
std::deque<std::function<void()>> g_queue;
bool g_scheduled = false;

gboolean drain(gpointer) {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        batch.swap(g_queue);
        g_scheduled = false;
    }
    for (auto& fn : batch) {
        try {
            fn();
        } catch (...) {
            // A failed delivery must not take the main loop down.
        }
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

void post_to_main_thread(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_queue.push_back(std::move(fn));
    if (!g_scheduled) {
        g_scheduled = true;
        // An idle source, never an immediate call: a post made while a batch runs must queue behind it.
        g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
    }
}

}  // namespace ovra
