#include "updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libsoup/soup.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "app_config.hpp"
#include "minisign.hpp"

namespace ovra {

namespace fs = std::filesystem;

namespace {

struct GErrorBox {
    GError* e = nullptr;
    ~GErrorBox() {
        if (e) g_error_free(e);
    }
    std::string text() const { return e ? e->message : "unknown error"; }
};

template <class T>
struct GObjectPtr {
    T* p = nullptr;
    ~GObjectPtr() {
        if (p) g_object_unref(p);
    }
};

std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

// Only HTTPS leaves the machine; plain HTTP is accepted for the loopback interface alone.
Status check_url_allowed(GUri* uri, const std::string& url) {
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    if (scheme && g_ascii_strcasecmp(scheme, "https") == 0 && host && *host) return ok_status();
    if (scheme && g_ascii_strcasecmp(scheme, "http") == 0 && host &&
        (g_strcmp0(host, "127.0.0.1") == 0 || g_ascii_strcasecmp(host, "localhost") == 0 ||
         g_strcmp0(host, "::1") == 0)) {
        return ok_status();
    }
    return err("Refusing to fetch an update over an insecure address: " + url);
}

// Redirects are followed here, one hop at a time, so that every address on the way passes the same check as the
// first: a redirect from HTTPS to plain HTTP is refused instead of followed.
constexpr int kMaxRedirects = 5;

Result<std::string> http_get(const std::string& url, std::size_t cap) {
    GObjectPtr<SoupSession> session{
        soup_session_new_with_options("timeout", 60u, "user-agent", "Ovra-Updater", nullptr)};
    std::string current = url;
    for (int hop = 0;; ++hop) {
        GErrorBox error;
        GUri* uri = g_uri_parse(current.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), &error.e);
        if (!uri) return err("Invalid update address " + current + ": " + error.text());
        std::unique_ptr<GUri, decltype(&g_uri_unref)> uri_guard(uri, g_uri_unref);
        if (auto allowed = check_url_allowed(uri, current); !allowed) return err(allowed.error());

        GObjectPtr<SoupMessage> msg{soup_message_new_from_uri("GET", uri)};
        soup_message_add_flags(msg.p, SOUP_MESSAGE_NO_REDIRECT);
        GObjectPtr<GInputStream> in{soup_session_send(session.p, msg.p, nullptr, &error.e)};
        if (!in.p) return err("Unable to reach " + current + ": " + error.text());
        guint status = soup_message_get_status(msg.p);
        if (SOUP_STATUS_IS_REDIRECTION(status)) {
            const char* location = soup_message_headers_get_one(soup_message_get_response_headers(msg.p), "Location");
            if (!location || !*location) {
                return err("Update server answered " + std::to_string(status) + " for " + current);
            }
            if (hop >= kMaxRedirects) return err("Too many redirects fetching " + url);
            GUri* next = g_uri_parse_relative(uri, location, GUriFlags(SOUP_HTTP_URI_FLAGS), &error.e);
            if (!next) return err("Invalid update address " + std::string(location) + ": " + error.text());
            gchar* next_text = g_uri_to_string(next);
            current = next_text;
            g_free(next_text);
            g_uri_unref(next);
            continue;
        }
        if (status != SOUP_STATUS_OK) {
            return err("Update server answered " + std::to_string(status) + " for " + current);
        }
        std::string body;
        char buf[65536];
        for (;;) {
            gssize n = g_input_stream_read(in.p, buf, sizeof buf, nullptr, &error.e);
            if (n < 0) return err("Download of " + current + " failed: " + error.text());
            if (n == 0) break;
            body.append(buf, static_cast<std::size_t>(n));
            if (body.size() > cap) return err("Download of " + current + " is larger than expected; refused");
        }
        g_input_stream_close(in.p, nullptr, nullptr);
        return body;
    }
}

// The version a signed trusted comment names ("version:1.5.0" among its tab- or space-separated fields).
std::optional<std::string> signed_version(std::string_view trusted_comment) {
    std::size_t i = 0;
    while (i < trusted_comment.size()) {
        const std::size_t end = trusted_comment.find_first_of(" \t", i);
        const std::string_view field = trusted_comment.substr(i, end == std::string_view::npos ? end : end - i);
        if (field.rfind("version:", 0) == 0 && field.size() > 8) return std::string(field.substr(8));
        if (end == std::string_view::npos) break;
        i = end + 1;
    }
    return std::nullopt;
}

std::vector<long long> numeric_parts(std::string_view core) {
    std::vector<long long> parts;
    long long cur = 0;
    bool any = false;
    for (char c : core) {
        if (c >= '0' && c <= '9') {
            if (cur < 1'000'000'000LL) cur = cur * 10 + (c - '0');
            any = true;
        } else if (c == '.') {
            parts.push_back(cur);
            cur = 0;
            any = false;
        } else {
            break;
        }
    }
    if (any || !parts.empty()) parts.push_back(cur);
    return parts;
}

Status write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return err(os_error_text(errno));
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok_status();
}

// Every folder under `root` (and `root` itself) must be writable for the old files to be replaced.
std::optional<std::string> first_unwritable(const fs::path& root) {
    if (::access(root.c_str(), W_OK) != 0) return root.string();
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_symlink()) continue;
        if ((it->is_directory() || it->is_regular_file()) && ::access(it->path().c_str(), W_OK) != 0) {
            return it->path().string();
        }
    }
    if (ec) return root.string();
    return std::nullopt;
}

}  // namespace

UpdateSettings update_settings_from_config(const AppConfig& config, std::string install_dir) {
    UpdateSettings s;
    s.endpoint = env_or("OVRA_UPDATE_ENDPOINT", config.updater.endpoint);
    s.public_key = env_or("OVRA_UPDATE_PUBKEY", config.updater.public_key);
    s.current_version = config.version;
    s.target = std::string("linux-") + build_target_arch();
    s.install_dir = std::move(install_dir);
    s.executable_name = config.package_name;
    return s;
}

int compare_versions(std::string_view a, std::string_view b) {
    auto strip = [](std::string_view v) {
        if (!v.empty() && (v.front() == 'v' || v.front() == 'V')) v.remove_prefix(1);
        return v;
    };
    a = strip(a);
    b = strip(b);
    auto split = [](std::string_view v) {
        auto cut = v.find_first_of("-+");
        std::string_view core = v.substr(0, cut);
        std::string_view pre;
        if (cut != std::string_view::npos && v[cut] == '-') {
            pre = v.substr(cut + 1);
            pre = pre.substr(0, pre.find('+'));
        }
        return std::pair{numeric_parts(core), pre};
    };
    auto [na, pa] = split(a);
    auto [nb, pb] = split(b);
    std::size_t n = std::max(na.size(), nb.size());
    for (std::size_t i = 0; i < n; ++i) {
        long long x = i < na.size() ? na[i] : 0;
        long long y = i < nb.size() ? nb[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    // A pre-release sorts before its release.
    if (pa.empty() != pb.empty()) return pa.empty() ? 1 : -1;
    int c = pa.compare(pb);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

Result<UpdateInfo> parse_update_manifest(std::string_view body, std::string_view current_version,
                                         std::string_view target) {
    json manifest = json::parse(body, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object()) return err("Update manifest is not valid JSON");
    auto version = manifest.find("version");
    if (version == manifest.end() || !version->is_string() || version->get<std::string>().empty()) {
        return err("Update manifest has no version");
    }
    UpdateInfo info;
    info.version = version->get<std::string>();
    if (!info.version.empty() && (info.version[0] == 'v' || info.version[0] == 'V')) info.version.erase(0, 1);
    if (auto notes = manifest.find("notes"); notes != manifest.end() && notes->is_string()) info.notes = *notes;
    if (auto date = manifest.find("pub_date"); date != manifest.end() && date->is_string()) info.date = *date;
    if (compare_versions(info.version, current_version) <= 0) {
        info.available = false;
        return info;
    }
    auto platforms = manifest.find("platforms");
    if (platforms == manifest.end() || !platforms->is_object()) return err("Update manifest lists no platforms");
    auto entry = platforms->find(std::string(target));
    if (entry == platforms->end() || !entry->is_object()) {
        return err("Update " + info.version + " is not available for " + std::string(target));
    }
    auto url = entry->find("url");
    auto signature = entry->find("signature");
    if (url == entry->end() || !url->is_string() || signature == entry->end() || !signature->is_string()) {
        return err("Update manifest entry for " + std::string(target) + " lacks its url or signature");
    }
    info.url = *url;
    info.signature = *signature;
    info.available = true;
    return info;
}

Result<UpdateInfo> check_for_update(const UpdateSettings& settings) {
    if (settings.endpoint.empty()) return err("No update endpoint is configured");
    auto body = http_get(settings.endpoint, settings.max_manifest_bytes);
    if (!body) return err(body.error());
    return parse_update_manifest(body.value(), settings.current_version, settings.target);
}

json update_info_json(const UpdateInfo& info) {
    json out = json::object();
    out["available"] = info.available;
    if (info.available) {
        out["version"] = info.version;
        if (!info.notes.empty()) out["notes"] = info.notes;
        if (!info.date.empty()) out["date"] = info.date;
    }
    return out;
}

Status download_and_install_update(const UpdateSettings& settings, const UpdateInfo& update) {
    if (!update.available) return err("No update is available to install");
    auto key = parse_minisign_public_key(settings.public_key);
    if (!key) return err(key.error());

    fs::path install_dir = fs::path(settings.install_dir);
    std::error_code ec;
    if (!fs::is_regular_file(install_dir / kBundleMarker, ec)) {
        return err(
            "This copy of Ovra was not installed from a release bundle, so it cannot update itself. "
            "Download Ovra " +
            update.version + " from the Ovra website.");
    }
    fs::path parent = install_dir.parent_path();
    if (::access(parent.c_str(), W_OK) != 0) {
        return err("Cannot install the update: " + quoted_path(parent.string()) +
                   " is not writable by this user. Download Ovra " + update.version +
                   " and install it with the rights of the folder's owner.");
    }
    if (auto blocked = first_unwritable(install_dir)) {
        return err("Cannot install the update: " + quoted_path(*blocked) +
                   " is not writable by this user. Download Ovra " + update.version +
                   " and install it with the rights of the folder's owner.");
    }

    auto bundle = http_get(update.url, settings.max_bundle_bytes);
    if (!bundle) return err(bundle.error());
    // Nothing is written before the bytes in memory are proven to be the signed release.
    auto verified = minisign_verify(key.value(), update.signature, bundle.value());
    if (!verified) return err(verified.error());
    // The manifest is not signed; the version is, inside the trusted comment. An old signed bundle offered under
    // a newer manifest version (a rollback) is refused here.
    const auto version = signed_version(verified.value());
    if (!version) return err("The update's signature does not name its version; the update was refused");
    if (compare_versions(*version, update.version) != 0) {
        return err("The update's signature is for version " + *version + ", not " + update.version +
                   "; the update was refused");
    }
    if (compare_versions(*version, settings.current_version) <= 0) {
        return err("The signed update " + *version + " is not newer than the running version " +
                   settings.current_version + "; the update was refused");
    }

    std::string staging_template = (parent / ".ovra-update-XXXXXX").string();
    if (!::mkdtemp(staging_template.data())) {
        return err("Cannot create " + quoted_path(parent.string()) + " staging folder: " + os_error_text(errno));
    }
    fs::path staging = staging_template;
    auto cleanup = [&] { fs::remove_all(staging, ec); };

    fs::path archive = staging / "bundle.tar.gz";
    int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string e = os_error_text(errno);
        cleanup();
        return err("Cannot write the update to " + quoted_path(archive.string()) + ": " + e);
    }
    Status written = write_all(fd, bundle.value());
    if (written && ::fsync(fd) != 0) written = err(os_error_text(errno));
    ::close(fd);
    if (!written) {
        cleanup();
        return err("Cannot write the update to " + quoted_path(archive.string()) + ": " + written.error());
    }

    fs::path unpacked = staging / "new";
    fs::create_directory(unpacked, ec);
    gchar* tar = g_find_program_in_path("tar");
    if (!tar) {
        cleanup();
        return err("Cannot unpack the update: the tar program was not found");
    }
    std::string archive_s = archive.string(), unpacked_s = unpacked.string();
    gchar* argv[] = {tar,
                     const_cast<gchar*>("-xzf"),
                     archive_s.data(),
                     const_cast<gchar*>("-C"),
                     unpacked_s.data(),
                     const_cast<gchar*>("--no-same-owner"),
                     nullptr};
    gint wait_status = 0;
    gchar* tar_err = nullptr;
    GErrorBox error;
    gboolean spawned = g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr,
                                    &tar_err, &wait_status, &error.e);
    g_free(tar);
    std::string tar_message = tar_err ? tar_err : "";
    g_free(tar_err);
    if (!spawned || !g_spawn_check_wait_status(wait_status, nullptr)) {
        cleanup();
        return err("Cannot unpack the update: " + (spawned ? tar_message : error.text()));
    }

    // The archive holds the bundle folder's contents, either at its root or inside one folder.
    fs::path new_root = unpacked;
    if (!fs::is_regular_file(new_root / settings.executable_name, ec)) {
        std::vector<fs::path> children;
        for (auto& child : fs::directory_iterator(unpacked, ec)) children.push_back(child.path());
        if (children.size() == 1 && fs::is_directory(children[0], ec)) new_root = children[0];
    }
    if (!fs::is_regular_file(new_root / settings.executable_name, ec)) {
        cleanup();
        return err("The update bundle does not contain the " + settings.executable_name + " executable");
    }
    if (!fs::exists(new_root / kBundleMarker, ec)) {
        int m = ::open((new_root / kBundleMarker).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (m >= 0) ::close(m);
    }

    fs::path old_dir = staging / "old";
    if (::rename(install_dir.c_str(), old_dir.c_str()) != 0) {
        std::string e = os_error_text(errno);
        cleanup();
        return err("Cannot replace " + quoted_path(install_dir.string()) + ": " + e);
    }
    if (::rename(new_root.c_str(), install_dir.c_str()) != 0) {
        std::string e = os_error_text(errno);
        ::rename(old_dir.c_str(), install_dir.c_str());
        cleanup();
        return err("Cannot replace " + quoted_path(install_dir.string()) + ": " + e);
    }
    cleanup();
    return ok_status();
}

}  // namespace ovra
