#include "commands/engine_commands.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine_bridge.hpp"

namespace ovra {
namespace {

TEST(EnginePing, SendsPingWithAnEmptyObjectAndReturnsTheResultUnchanged) {
    std::vector<std::string> sent;
    AppState state;
    state.engine = EngineBridge::with_handler([&](const std::string& method, const json& params) -> Result<json> {
        sent.push_back(method + " " + json_compact(params));
        return json{{"engine", "ovra-engine"}, {"locale", "en-US"}, {"extra", {1, 2}}};
    });
    auto r = engine_ping(state);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(json_compact(r.value()), R"({"engine":"ovra-engine","extra":[1,2],"locale":"en-US"})");
    EXPECT_EQ(sent, std::vector<std::string>{"ping {}"});

    state.engine = EngineBridge::with_handler(
        [](const std::string&, const json&) -> Result<json> { return err("ovra-engine worker exited unexpectedly"); });
    auto failed = engine_ping(state);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "ovra-engine worker exited unexpectedly");
}

}  // namespace
}  // namespace ovra
