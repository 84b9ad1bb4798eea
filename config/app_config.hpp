// The configuration compiled into the executable: identity, the one window, the page's content
// security policy, what the page may ask of the shell, and the update settings.
#pragma once

#include <string>
#include <vector>

namespace ovra {

struct WindowConfig {
    std::string label;
    std::string url;  // entry page, relative to the embedded assets
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
};

// One facility group of the page's capability and the shell commands ("shell:" names) it grants.
struct CapabilityGrant {
    std::string facility;
    std::vector<std::string> shell_commands;
};

struct UpdaterConfig {
    // Defaults; OVRA_UPDATE_ENDPOINT and OVRA_UPDATE_PUBKEY replace them at run time.
    std::vector<std::string> endpoints;
    std::string public_key;  // base64 of a two-line minisign public-key file
};

struct AppConfig {
    std::string product_name;
    std::string package_name;
    std::string description;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    std::string content_security_policy;
    std::string dev_url;  // development builds only
    std::string frontend_dist;
    std::vector<std::string> bundle_icons;
    std::string capability_window;  // the window label the capability applies to
    std::vector<CapabilityGrant> capabilities;
    UpdaterConfig updater;
};

// Builds the record. Large enough that it is built on a thread with a generous stack.
AppConfig build_app_config();

// True when the page of the capability's window may call the shell command `name` ("shell:..." form).
bool capability_allows(const AppConfig& config, const std::string& name);

}  // namespace ovra
