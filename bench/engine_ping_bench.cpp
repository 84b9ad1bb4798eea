// Cold start of an engine worker and the warm round trip of "ping", through the real bridge.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "engine_bridge.hpp"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    auto jar = ovra::EngineBridge::resolve_jar_path(std::nullopt);
    if (!jar) {
        std::fprintf(stderr, "%s\n", jar.error().c_str());
        return 1;
    }
    using clock = std::chrono::steady_clock;
    const auto ms = [](clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };

    std::vector<double> cold;
    for (int k = 0; k < 5; ++k) {
        ovra::EngineBridge bridge(jar.value());
        const auto t0 = clock::now();
        auto r = bridge.call(ovra::engine_method::ping, ovra::json::object());
        if (!r) {
            std::fprintf(stderr, "%s\n", r.error().c_str());
            return 1;
        }
        cold.push_back(ms(clock::now() - t0));
    }
    ovra::EngineBridge bridge(jar.value());
    (void)bridge.call(ovra::engine_method::ping, ovra::json::object());
    std::vector<double> warm;
    for (int k = 0; k < rounds; ++k) {
        const auto t0 = clock::now();
        (void)bridge.call(ovra::engine_method::ping, ovra::json::object());
        warm.push_back(ms(clock::now() - t0));
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("engine worker cold start (spawn + first ping), median of %zu: %.1f ms\n", cold.size(), median(cold));
    std::printf("engine ping warm round trip, median of %d: %.3f ms\n", rounds, median(warm));
    return 0;
}
