#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "command_args.hpp"

namespace ovra {
namespace {

using Paths = std::vector<std::vector<std::string>>;

TEST(StrictParse, RecordsEveryDuplicateWithItsPath) {
    struct Case {
        const char* text;
        Paths duplicates;
    } cases[] = {
        {R"({"a":1,"b":2})", {}},
        {R"({"a":1,"a":2})", {{"a"}}},
        {R"({"a":{"x":1,"x":2}})", {{"a", "x"}}},
        {R"({"a":[{"x":1},{"x":2}]})", {}},  // same key in two elements is fine
        {R"({"a":[{"x":1,"y":0,"x":2}]})", {{"a", "x"}}},
        {R"({"a":{"b":{"c":1,"c":1}},"d":1,"d":1})", {{"a", "b", "c"}, {"d"}}},
        {R"([{"k":1,"k":2}])", {{"k"}}},
        {R"({"":1,"":2})", {{""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_json_recording_duplicates(c.text).duplicate_keys, c.duplicates);
    }
    EXPECT_THROW(parse_json_recording_duplicates("{\"a\":"), json::parse_error);
    EXPECT_THROW(parse_json_recording_duplicates("[1e400]"), json::exception);
}

TEST(ValueDescriptions, NameWhatWasFound) {
    struct Case {
        json value;
        const char* text;
    } cases[] = {
        {nullptr, "null"},
        {true, "boolean `true`"},
        {-3, "integer `-3`"},
        {json(18446744073709551615ull), "integer `18446744073709551615`"},
        {0.5, "floating point `0.5`"},
        {"q\"", "string \"q\\\"\""},
        {json::array(), "sequence"},
        {json::object(), "map"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(c.value), c.text);
    // Long strings are cut on a character boundary.
    const std::string long_text = describe(json(std::string(79, 'a') + "\xC3\xA9zzz"));
    EXPECT_EQ(long_text, "string \"" + std::string(79, 'a') + "\"…");
}

TEST(CommandArgs, UnreadDuplicateFailsAtFinish) {
    const json args = json::parse(R"({"a":"x"})");
    CommandArgs ok("cmd", args, {});
    EXPECT_EQ(ok.text("a"), "x");
    EXPECT_NO_THROW(ok.finish());

    CommandArgs dup("cmd", args, Paths{{"z", "inner"}});
    EXPECT_EQ(dup.text("a"), "x");
    try {
        dup.finish();
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.message(), "invalid args `z` for command `cmd`: duplicate field `inner`");
    }
}

}  // namespace
}  // namespace ovra
