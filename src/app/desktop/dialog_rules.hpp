// File-dialog rules that need no toolkit: filters from the page's arguments, case-insensitive
// patterns, and the extension a saved name receives when it lacks one.
#pragma once

#include <functional>
#include <map>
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

// The folder each folder question was last answered with, for this run of the application. A
// question is the dialog's title: "choose the folder to scan" and "choose where the fixed copies
// go" each start where the user last answered them. Only answers the user gave are kept; the page
// names a question, never a folder.
class FolderMemory {
public:
    void remember(const std::string& question, const std::string& folder);
    // Where a dialog asking `question` starts: its last answer while that is still a folder
    // (`is_folder` tells), else `fallback`.
    std::string start_folder(const std::string& question, const std::function<bool(const std::string&)>& is_folder,
                             const std::string& fallback) const;

private:
    std::map<std::string, std::string> last_;
};

}  // namespace ovra
