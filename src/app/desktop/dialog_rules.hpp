// File-dialog rules that need no toolkit: filters from the page's arguments, case-insensitive
// patterns, and the extension a saved name receives when it lacks one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common.hpp"

namespace ovra {

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot; "*" matches everything
};

// The page's `filters` argument ([{name, extensions: [..]}]); malformed entries are skipped.
std::vector<DialogFilter> dialog_filters_from_args(const json& args);

// A glob matching the extension in any letter case: "pdf" -> "*.[pP][dD][fF]".
std::string case_insensitive_pattern(const std::string& extension);

// The saved path: unchanged when it already ends in one of the chosen filter's extensions (any
// case), else with the filter's first extension appended. No filter: unchanged.
std::string with_default_extension(const std::string& path, const DialogFilter* chosen);

}  // namespace ovra
