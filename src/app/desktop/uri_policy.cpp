#include "uri_policy.hpp"

#include <glib.h>

namespace ovra {

namespace {

bool has_origin_prefix(std::string_view uri, std::string_view origin) {
    while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
    if (origin.empty() || uri.size() <= origin.size() || uri.substr(0, origin.size()) != origin) return false;
    // The origin must end exactly here: "ovra://localhost.evil/" and "ovra://localhost:1@x/" differ.
    return uri[origin.size()] == '/';
}

}  // namespace

bool is_app_uri(std::string_view uri) { return has_origin_prefix(uri, kAppOrigin); }

bool navigation_allowed(std::string_view uri, std::string_view dev_origin) {
    if (is_app_uri(uri)) return true;
    return !dev_origin.empty() && has_origin_prefix(uri, dev_origin);
}

std::vector<std::string> file_uris_to_paths(const std::vector<std::string>& uris) {
    std::vector<std::string> paths;
    for (const auto& uri : uris) {
        if (uri.empty() || uri[0] == '#') continue;
        gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
        if (!path) continue;
        paths.emplace_back(path);
        g_free(path);
    }
    return paths;
}

}  // namespace ovra
