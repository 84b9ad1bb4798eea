// Waiting in tests for something another process or thread does: the condition is polled until it
// holds or a generous limit passes, so a loaded machine waits longer and an idle one hardly at all.
#pragma once

#include <chrono>
#include <thread>

namespace ovra::testsupport {

// True as soon as `condition()` is; false when it still is not after `limit`.
template <class Condition>
bool eventually(Condition&& condition, std::chrono::milliseconds limit = std::chrono::seconds(20),
                std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

}  // namespace ovra::testsupport
