// Update check and installation: the release manifest over HTTPS, the bundle's minisign signature
// checked on the downloaded bytes before anything touches the disk, and an in-place swap of the
// installed folder only where the user may write it. Blocking; never call on the GTK main thread.
#pragma once

#include <cstddef>
#include <string>

#include "common.hpp"

namespace ovra {

struct AppConfig;

struct UpdateSettings {
    std::string endpoint;    // the release manifest's address
    std::string public_key;  // minisign public key (base64 of the key file)
    std::string current_version;
    std::string target;       // manifest platform key, "linux-x86_64"
    std::string install_dir;  // the folder holding the running executable
    std::string executable_name = "ovra";
    std::size_t max_manifest_bytes = 1 << 20;
    std::size_t max_bundle_bytes = std::size_t{1} << 30;
};

// Settings from the packaged configuration; OVRA_UPDATE_ENDPOINT and OVRA_UPDATE_PUBKEY override the
// endpoint and the key when set and non-empty.
UpdateSettings update_settings_from_config(const AppConfig& config, std::string install_dir);

struct UpdateInfo {
    bool available = false;
    std::string version;
    std::string notes;
    std::string date;
    std::string url;
    std::string signature;
};

// <0, 0, >0 as a is older than, equal to or newer than b ("1.4.0", "v1.10.2", "2.0.0-beta.1").
int compare_versions(std::string_view a, std::string_view b);

// Reads a manifest {"version", "notes"?, "pub_date"?, "platforms": {target: {"url", "signature"}}}.
Result<UpdateInfo> parse_update_manifest(std::string_view body, std::string_view current_version,
                                         std::string_view target);

// Fetches and reads the manifest.
Result<UpdateInfo> check_for_update(const UpdateSettings& settings);

// Downloads the bundle, verifies it and replaces the installed folder with its contents.
Status download_and_install_update(const UpdateSettings& settings, const UpdateInfo& update);

// The reply value of the check as the page reads it: {available, version?, notes?, date?}.
json update_info_json(const UpdateInfo& info);

}  // namespace ovra
