#include "app_config.hpp"

#include <algorithm>

#include "content_security_policy.hpp"
#include "shell_facilities.hpp"
#include "version.hpp"

namespace ovra {

AppConfig build_app_config() {
    AppConfig c;
    c.product_name = "Ovra";
    c.package_name = "ovra";
    c.version = std::string(kOvraVersion);
    c.identifier = "com.halverbrook.ovra";
    c.window = WindowConfig{"index.html", "Ovra", 1440, 900, 1060, 680};
    c.content_security_policy = std::string(kContentSecurityPolicy);
    c.dev_url = "http://localhost:1420/";
    c.granted_facility_groups = {"events", "windows", "application", "dialogs", "updater", "process"};
    c.updater.endpoint = "https://ovra.halverbrook.com/download/latest.json";
    c.updater.public_key =
        "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDQwODkyRDczQjZEODYyMUYKUldRZll0aTJjeTJKUUxSeG9xMnVo"
        "Y2RWUlFIdTVvN1YrTys0RHBobitJNEZGZUNJTDEweGtreU8K";
    return c;
}

bool capability_allows(const AppConfig& config, std::string_view name) {
    const ShellFacilityRow* facility = find_shell_facility(name);
    if (!facility) return false;
    const auto& groups = config.granted_facility_groups;
    return std::find(groups.begin(), groups.end(), facility->group) != groups.end();
}

}  // namespace ovra
