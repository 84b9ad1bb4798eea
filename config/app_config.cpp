#include "app_config.hpp"

namespace ovra {

AppConfig build_app_config() {
    AppConfig c;
    c.product_name = "Ovra";
    c.package_name = "ovra";
    c.description = "Ovra \u2014 100% offline native macOS & Windows PDF/UA checker & visual remediator";
    c.version = "1.4.0";
    c.identifier = "com.halverbrook.ovra";
    c.windows.push_back(WindowConfig{"main", "index.html", "Ovra", 1440, 900, 1060, 680});
    c.content_security_policy =
        "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; script-src 'self'";
    c.dev_url = "http://localhost:1420/";
    c.frontend_dist = "../dist";
    c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                      "icons/icon.ico"};
    c.capability_window = "main";
    // The facilities the page may use. Groups without a shell command here are served by the web view
    // itself (paths, events, images, resources, menus) and need nothing from the native side.
    c.capabilities = {
        {"paths", {}},
        {"events", {"shell:frontend_ready"}},
        {"windows", {"shell:set_title", "shell:close_window"}},
        {"web views", {}},
        {"application", {"shell:app_version"}},
        {"images", {}},
        {"resources", {}},
        {"menus and tray", {}},
        {"dialogs", {"shell:message", "shell:open_dialog", "shell:save_dialog"}},
        {"updater", {"shell:check_update", "shell:install_update"}},
        {"process", {"shell:restart"}},
    };
    c.updater.endpoints = {"https://ovra.halverbrook.com/download/latest.json"};
    c.updater.public_key =
        "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDQwODkyRDczQjZEODYyMUYKUldRZll0aTJjeTJKUUxSeG9xMnVo"
        "Y2RWUlFIdTVvN1YrTys0RHBobitJNEZGZUNJTDEweGtreU8K";
    return c;
}

bool capability_allows(const AppConfig& config, const std::string& name) {
    for (const auto& grant : config.capabilities) {
        for (const auto& cmd : grant.shell_commands) {
            if (cmd == name) return true;
        }
    }
    return false;
}

}  // namespace ovra
