// The commands that answer with a Session write it as JSON text; the tests read it back as a tree.
#pragma once

#include <nlohmann/json.hpp>

#include "common.hpp"
#include "engine_bridge.hpp"

namespace ovra {

inline Result<ordered_json> tree(Result<JsonText> reply) {
    if (!reply) return err(reply.error());
    return ordered_json::parse(reply.value().text);
}

}  // namespace ovra
