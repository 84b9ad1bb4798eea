// Which addresses the web view may show and which pages may call the core. Pure, so the rules are
// testable without a display.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ovra {

inline constexpr std::string_view kAppOrigin = "ovra://localhost";

// True for ovra://localhost/... (the embedded front end) and nothing else.
bool is_app_uri(std::string_view uri);

// True for the app's own pages, and for `dev_origin` ("http://localhost:1420/") when it is not empty.
bool navigation_allowed(std::string_view uri, std::string_view dev_origin);

// Local paths of the file URIs in a text/uri-list or a list of URIs; other schemes are skipped.
std::vector<std::string> file_uris_to_paths(const std::vector<std::string>& uris);

}  // namespace ovra
