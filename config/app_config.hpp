// The configuration compiled into the desktop program: identity, the window, the page's content
// security policy, which shell facilities the page may use, and the update settings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ovra {

struct WindowConfig {
    std::string url;  // entry page, relative to the embedded assets
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
};

struct UpdaterConfig {
    // Defaults; OVRA_UPDATE_ENDPOINT and OVRA_UPDATE_PUBKEY replace them at run time.
    std::string endpoint;
    std::string public_key;  // base64 of a two-line minisign public-key file
};

struct AppConfig {
    std::string product_name;  // shown in the About box and as the default dialog title
    std::string package_name;  // the executable's and the themed icon's name
    std::string version;
    std::string identifier;  // the application id: single-instance name and data folders
    WindowConfig window;
    std::string content_security_policy;
    std::string dev_url;  // development builds only
    // The facility groups (see shell_facilities.hpp) the page may call.
    std::vector<std::string> granted_facility_groups;
    UpdaterConfig updater;
};

AppConfig build_app_config();

// True when the page may call the shell facility `name` ("shell:..." form): a known facility whose
// group the configuration grants.
bool capability_allows(const AppConfig& config, std::string_view name);

}  // namespace ovra
