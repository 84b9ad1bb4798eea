#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app_config.hpp"
#include "minisign.hpp"
#include "updater.hpp"

using namespace ovra;
namespace fs = std::filesystem;

namespace {

// A minisign key pair made for the test.
struct TestKey {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    unsigned char id[8];

    TestKey() {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk, sk);
        randombytes_buf(id, sizeof id);
    }

    std::string public_key_config() const {
        std::string line = "Ed";
        line.append(reinterpret_cast<const char*>(id), 8);
        line.append(reinterpret_cast<const char*>(pk), 32);
        std::string file = "untrusted comment: minisign public key: TEST\n" + base64_encode(line) + "\n";
        return base64_encode(file);
    }

    // The signature file of `data`; `algorithm` "ED" (prehashed) or "Ed" (legacy, unhashed).
    std::string sign(std::string_view data, std::string trusted = "timestamp:1\tfile:bundle.tar.gz\tversion:1.5.0",
                     const char* algorithm = "ED") const {
        unsigned char hash[64];
        crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                           0);
        unsigned char sig[64];
        if (std::string_view(algorithm) == "ED") {
            crypto_sign_detached(sig, nullptr, hash, sizeof hash, sk);
        } else {
            crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk);
        }
        std::string sig_line = algorithm;
        sig_line.append(reinterpret_cast<const char*>(id), 8);
        sig_line.append(reinterpret_cast<const char*>(sig), 64);
        std::string global_input(reinterpret_cast<const char*>(sig), 64);
        global_input += trusted;
        unsigned char global[64];
        crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_input.data()),
                             global_input.size(), sk);
        std::string file = "untrusted comment: signature from test key\n" + base64_encode(sig_line) +
                           "\ntrusted comment: " + trusted + "\n" +
                           base64_encode(std::string(reinterpret_cast<const char*>(global), 64)) + "\n";
        return base64_encode(file);
    }
};

// A loopback HTTP server on its own thread and main context.
class LoopbackServer {
public:
    LoopbackServer() {
        std::mutex m;
        std::condition_variable cv;
        bool ready = false;
        thread_ = std::thread([&] {
            context_ = g_main_context_new();
            g_main_context_push_thread_default(context_);
            server_ = soup_server_new(nullptr, nullptr);
            soup_server_add_handler(server_, nullptr, &LoopbackServer::handle, this, nullptr);
            GError* error = nullptr;
            soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
            GSList* uris = soup_server_get_uris(server_);
            port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
            g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
            loop_ = g_main_loop_new(context_, FALSE);
            {
                std::lock_guard<std::mutex> lock(m);
                ready = true;
            }
            cv.notify_all();
            g_main_loop_run(loop_);
            g_object_unref(server_);
            g_main_loop_unref(loop_);
            g_main_context_pop_thread_default(context_);
            g_main_context_unref(context_);
        });
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return ready; });
    }
    ~LoopbackServer() {
        g_main_context_invoke(
            context_,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
        thread_.join();
    }

    void serve(const std::string& path, std::string body) {
        std::lock_guard<std::mutex> lock(mutex_);
        routes_[path] = std::move(body);
    }
    // Answers `path` with a 302 to `location`.
    void redirect(const std::string& path, std::string location) {
        std::lock_guard<std::mutex> lock(mutex_);
        redirects_[path] = std::move(location);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
        auto* self = static_cast<LoopbackServer*>(data);
        std::lock_guard<std::mutex> lock(self->mutex_);
        if (auto r = self->redirects_.find(path); r != self->redirects_.end()) {
            soup_server_message_set_redirect(msg, 302, r->second.c_str());
            return;
        }
        auto it = self->routes_.find(path);
        if (it == self->routes_.end()) {
            soup_server_message_set_status(msg, 404, nullptr);
            return;
        }
        soup_server_message_set_status(msg, 200, nullptr);
        soup_server_message_set_response(msg, "application/octet-stream", SOUP_MEMORY_COPY, it->second.data(),
                                         it->second.size());
    }

    std::thread thread_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    SoupServer* server_ = nullptr;
    int port_ = 0;
    std::mutex mutex_;
    std::map<std::string, std::string> routes_;
    std::map<std::string, std::string> redirects_;
};

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_text(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string manifest(const std::string& version, const std::string& url, const std::string& signature) {
    json m = {{"version", version},
              {"notes", "Fixes \"quoted\" things\nand more \u00fc"},
              {"pub_date", "2026-12-01T10:00:00Z"},
              {"platforms",
               {{"linux-x86_64", {{"url", url}, {"signature", signature}}},
                {"linux-aarch64", {{"url", url}, {"signature", signature}}}}}};
    return m.dump();
}

class TempDir {
public:
    TempDir() {
        std::string t = (fs::temp_directory_path() / "ovra-updater-test-XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

}  // namespace

TEST(Minisign, VerifiesOnlyTheSignedBytesAndComment) {
    TestKey key, other;
    auto pk = parse_minisign_public_key(key.public_key_config());
    ASSERT_TRUE(pk.ok()) << pk.error();
    const std::string data = "bundle bytes \x00\x01\x02";

    auto good = minisign_verify(pk.value(), key.sign(data), data);
    ASSERT_TRUE(good.ok()) << good.error();
    EXPECT_EQ(good.value(), "timestamp:1\tfile:bundle.tar.gz\tversion:1.5.0");

    struct Case {
        const char* name;
        std::string signature;
        std::string data;
        const char* error_part;
    };
    std::string tampered_comment = *base64_decode(key.sign(data));
    tampered_comment.replace(tampered_comment.find("timestamp:1"), 11, "timestamp:2");
    // The other key signs under the first key's id, so only the signature itself can tell them apart.
    std::memcpy(other.id, key.id, 8);
    const Case cases[] = {
        {"changed data", key.sign(data), data + "x", "does not match"},
        {"other key", other.sign(data), data, "does not match"},
        {"altered trusted comment", base64_encode(tampered_comment), data, "trusted comment"},
        {"legacy unhashed form", key.sign(data, "t", "Ed"), data, "unsupported algorithm"},
        {"not a signature", base64_encode("hello"), data, "not a minisign signature"},
        {"empty", "", data, "not a minisign signature"},
    };
    for (const auto& c : cases) {
        auto r = minisign_verify(pk.value(), c.signature, c.data);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.name << ": " << r.error();
    }

    TestKey third;
    auto r = minisign_verify(pk.value(), third.sign(data), data);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("different key"), std::string::npos);
}

TEST(Minisign, PublicKeyForms) {
    TestKey key;
    std::string config = key.public_key_config();
    std::string file = *base64_decode(config);
    std::string line = file.substr(file.find('\n') + 1);
    for (const std::string& form : {config, file, line}) EXPECT_TRUE(parse_minisign_public_key(form).ok());
    for (const std::string& bad : {std::string(), std::string("abc"), base64_encode("untrusted comment: x\n")}) {
        EXPECT_FALSE(parse_minisign_public_key(bad).ok());
    }
}

TEST(UpdateVersions, CompareLikeReleases) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"1.4.0", "1.4.0", 0},        {"1.4.1", "1.4.0", 1},  {"1.10.0", "1.9.9", 1},
        {"v1.5.0", "1.4.0", 1},       {"1.4", "1.4.0", 0},    {"2.0.0-beta.1", "2.0.0", -1},
        {"2.0.0-beta.1", "1.4.0", 1}, {"1.3.9", "1.4.0", -1}, {"garbage", "1.4.0", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(UpdateManifest, ReadsTheEntryForThisPlatform) {
    std::string body = manifest("1.5.0", "https://example.com/b.tar.gz", "SIG");
    auto info = parse_update_manifest(body, "1.4.0", "linux-x86_64");
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_TRUE(info.value().available);
    EXPECT_EQ(info.value().version, "1.5.0");
    EXPECT_EQ(info.value().url, "https://example.com/b.tar.gz");
    EXPECT_EQ(info.value().signature, "SIG");
    EXPECT_EQ(update_info_json(info.value()), (json{{"available", true},
                                                    {"version", "1.5.0"},
                                                    {"notes", "Fixes \"quoted\" things\nand more \u00fc"},
                                                    {"date", "2026-12-01T10:00:00Z"}}));

    struct Case {
        const char* name;
        std::string body;
        bool ok;
        bool available;
    };
    const Case cases[] = {
        {"same version", manifest("1.4.0", "u", "s"), true, false},
        {"older version", manifest("1.3.2", "u", "s"), true, false},
        {"not json", "<html>", false, false},
        {"no version", R"({"platforms":{}})", false, false},
        {"no entry for platform", R"({"version":"9.0.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})",
         false, false},
        {"entry without signature", R"({"version":"9.0.0","platforms":{"linux-x86_64":{"url":"u"}}})", false, false},
    };
    for (const auto& c : cases) {
        auto r = parse_update_manifest(c.body, "1.4.0", "linux-x86_64");
        EXPECT_EQ(r.ok(), c.ok) << c.name;
        if (r.ok()) {
            EXPECT_EQ(r.value().available, c.available) << c.name;
            EXPECT_EQ(update_info_json(r.value()), (json{{"available", false}})) << c.name;
        }
    }
}

TEST(UpdateSettings, EnvironmentOverridesTheDefaults) {
    AppConfig config = build_app_config();
    ::unsetenv("OVRA_UPDATE_ENDPOINT");
    ::unsetenv("OVRA_UPDATE_PUBKEY");
    auto defaults = update_settings_from_config(config, "/opt/ovra");
    EXPECT_EQ(defaults.endpoint, config.updater.endpoint);
    EXPECT_EQ(defaults.public_key, config.updater.public_key);
    EXPECT_EQ(defaults.current_version, config.version);
    EXPECT_EQ(defaults.install_dir, "/opt/ovra");
    ::setenv("OVRA_UPDATE_ENDPOINT", "http://127.0.0.1:9/download/latest.json", 1);
    ::setenv("OVRA_UPDATE_PUBKEY", "KEY", 1);
    auto overridden = update_settings_from_config(config, "/opt/ovra");
    ::unsetenv("OVRA_UPDATE_ENDPOINT");
    ::unsetenv("OVRA_UPDATE_PUBKEY");
    EXPECT_EQ(overridden.endpoint, "http://127.0.0.1:9/download/latest.json");
    EXPECT_EQ(overridden.public_key, "KEY");
}

class UpdaterServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.public_key = key.public_key_config();
        settings.current_version = "1.4.0";
        settings.target = "linux-x86_64";
        settings.endpoint = server.url("/download/latest.json");
        install_dir = tmp.path / "Ovra";
        settings.install_dir = install_dir.string();
        write_text(install_dir / "ovra", "old executable");
        write_text(install_dir / "resources/engine/old.jar", "old jar");
        write_text(install_dir / kBundleMarker, "");
    }

    // A release archive holding the bundle folder "ovra/" with a new executable.
    std::string make_bundle(bool with_executable = true) {
        fs::path src = tmp.path / "src" / "ovra";
        fs::remove_all(tmp.path / "src");
        if (with_executable) write_text(src / "ovra", "new executable");
        write_text(src / "resources/engine/ovra-engine-all.jar", "new jar");
        fs::path archive = tmp.path / "bundle.tar.gz";
        std::string cmd = "tar -czf '" + archive.string() + "' -C '" + (tmp.path / "src").string() + "' ovra";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        std::string bytes = read_text(archive);
        fs::remove(archive);
        fs::remove_all(tmp.path / "src");
        return bytes;
    }

    std::vector<std::string> parent_listing() {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(tmp.path)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    bool old_install_intact() {
        return read_text(install_dir / "ovra") == "old executable" &&
               read_text(install_dir / "resources/engine/old.jar") == "old jar";
    }

    TestKey key;
    LoopbackServer server;
    TempDir tmp;
    fs::path install_dir;
    UpdateSettings settings;
};

TEST_F(UpdaterServerTest, CheckReportsOnlyNewerReleases) {
    struct Case {
        const char* version;
        bool available;
    };
    for (const Case& c : {Case{"1.5.0", true}, Case{"1.4.0", false}, Case{"1.3.0", false}}) {
        server.serve("/download/latest.json", manifest(c.version, server.url("/b.tar.gz"), "sig"));
        auto info = check_for_update(settings);
        ASSERT_TRUE(info.ok()) << info.error();
        EXPECT_EQ(info.value().available, c.available) << c.version;
    }
}

TEST_F(UpdaterServerTest, CheckFailuresAreMessages) {
    settings.endpoint = server.url("/missing.json");
    auto missing = check_for_update(settings);
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("404"), std::string::npos);

    settings.endpoint = "http://example.com/download/latest.json";  // plain HTTP off the machine
    auto insecure = check_for_update(settings);
    ASSERT_FALSE(insecure.ok());
    EXPECT_NE(insecure.error().find("insecure"), std::string::npos);
}

// Every hop of a redirect passes the same address check as the first request.
TEST_F(UpdaterServerTest, RedirectsAreFollowedOnlyToAllowedAddresses) {
    server.serve("/download/latest.json", manifest("1.5.0", server.url("/b.tar.gz"), "sig"));
    server.redirect("/moved.json", server.url("/download/latest.json"));
    server.redirect("/relative.json", "/download/latest.json");
    server.redirect("/insecure.json", "http://example.com/download/latest.json");
    server.redirect("/loop.json", "/loop.json");
    struct Case {
        const char* path;
        const char* error;  // nullptr: the manifest is read
    };
    for (const Case& c : {Case{"/moved.json", nullptr}, Case{"/relative.json", nullptr},
                          Case{"/insecure.json", "insecure address: http://example.com/download/latest.json"},
                          Case{"/loop.json", "Too many redirects"}}) {
        settings.endpoint = server.url(c.path);
        auto info = check_for_update(settings);
        if (!c.error) {
            ASSERT_TRUE(info.ok()) << c.path << ": " << info.error();
            EXPECT_TRUE(info.value().available) << c.path;
        } else {
            ASSERT_FALSE(info.ok()) << c.path;
            EXPECT_NE(info.error().find(c.error), std::string::npos) << c.path << ": " << info.error();
        }
    }
}

// The manifest is unsigned: the version that counts is the one in the signature's trusted comment.
TEST_F(UpdaterServerTest, RefusesRollbacksAndVersionsTheSignatureDoesNotName) {
    std::string bundle = make_bundle();
    struct Case {
        const char* name;
        const char* manifest_version;
        std::string trusted;
        const char* error;
    };
    const Case cases[] = {
        {"old signed bundle under a newer manifest", "9.9.9", "timestamp:1\tfile:b.tar.gz\tversion:1.0.0",
         "signature is for version 1.0.0, not 9.9.9"},
        {"signature names no version", "1.5.0", "timestamp:1\tfile:b.tar.gz", "does not name its version"},
        {"signed version is the running one", "1.4.0-rc.1", "timestamp:1 version:1.4.0-rc.1",
         "is not newer than the running version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.serve("/b.tar.gz", bundle);
        UpdateInfo info;
        info.available = true;
        info.version = c.manifest_version;
        info.url = server.url("/b.tar.gz");
        info.signature = key.sign(bundle, c.trusted);
        Status s = download_and_install_update(settings, info);
        ASSERT_FALSE(s.ok());
        EXPECT_NE(s.error().find(c.error), std::string::npos) << s.error();
        EXPECT_TRUE(old_install_intact());
        EXPECT_EQ(parent_listing(), (std::vector<std::string>{"Ovra"}));
    }
}

TEST_F(UpdaterServerTest, InstallsASignedBundleInPlace) {
    std::string bundle = make_bundle();
    server.serve("/b.tar.gz", bundle);
    server.serve("/download/latest.json", manifest("1.5.0", server.url("/b.tar.gz"), key.sign(bundle)));
    auto info = check_for_update(settings);
    ASSERT_TRUE(info.ok() && info.value().available);
    Status installed = download_and_install_update(settings, info.value());
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(read_text(install_dir / "ovra"), "new executable");
    EXPECT_EQ(read_text(install_dir / "resources/engine/ovra-engine-all.jar"), "new jar");
    EXPECT_FALSE(fs::exists(install_dir / "resources/engine/old.jar"));
    EXPECT_TRUE(fs::exists(install_dir / kBundleMarker));
    EXPECT_EQ(parent_listing(), (std::vector<std::string>{"Ovra"}));  // no staging left behind
}

TEST_F(UpdaterServerTest, RefusesBadSignaturesBeforeWritingAnything) {
    std::string bundle = make_bundle();
    TestKey stranger;
    struct Case {
        const char* name;
        std::string served;
        std::string signature;
    };
    std::string altered = bundle;
    altered[altered.size() / 2] = static_cast<char>(altered[altered.size() / 2] ^ 0x40);
    const Case cases[] = {
        {"bundle altered after signing", altered, key.sign(bundle)},
        {"signed by another key", bundle, stranger.sign(bundle)},
        {"signature is garbage", bundle, "not-a-signature"},
    };
    for (const auto& c : cases) {
        server.serve("/b.tar.gz", c.served);
        server.serve("/download/latest.json", manifest("1.5.0", server.url("/b.tar.gz"), c.signature));
        auto info = check_for_update(settings);
        ASSERT_TRUE(info.ok()) << c.name;
        Status s = download_and_install_update(settings, info.value());
        EXPECT_FALSE(s.ok()) << c.name;
        EXPECT_TRUE(old_install_intact()) << c.name;
        EXPECT_EQ(parent_listing(), (std::vector<std::string>{"Ovra"})) << c.name;
    }
}

TEST_F(UpdaterServerTest, RefusesFoldersThatAreNotReleaseBundlesOrBrokenBundles) {
    std::string no_exe = make_bundle(false);
    server.serve("/b.tar.gz", no_exe);
    UpdateInfo info;
    info.available = true;
    info.version = "1.5.0";
    info.url = server.url("/b.tar.gz");
    info.signature = key.sign(no_exe);
    Status broken = download_and_install_update(settings, info);
    ASSERT_FALSE(broken.ok());
    EXPECT_NE(broken.error().find("does not contain"), std::string::npos) << broken.error();
    EXPECT_TRUE(old_install_intact());
    EXPECT_EQ(parent_listing(), (std::vector<std::string>{"Ovra"}));

    fs::remove(install_dir / kBundleMarker);
    Status unmarked = download_and_install_update(settings, info);
    ASSERT_FALSE(unmarked.ok());
    EXPECT_NE(unmarked.error().find("release bundle"), std::string::npos);
    EXPECT_TRUE(old_install_intact());
}

TEST_F(UpdaterServerTest, RefusesInstallsTheUserCannotWrite) {
    std::string bundle = make_bundle();
    server.serve("/b.tar.gz", bundle);
    UpdateInfo info{true, "1.5.0", "", "", server.url("/b.tar.gz"), key.sign(bundle)};
    auto refused_as_unwritable = [&] {
        Status s = download_and_install_update(settings, info);
        return !s.ok() && s.error().find("not writable") != std::string::npos;
    };
    if (::geteuid() == 0) {
        // Permission bits do not bind root: check as an unprivileged user, who may read but not write.
        fs::permissions(tmp.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
            ::_exit(refused_as_unwritable() ? 0 : 1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    } else {
        fs::permissions(install_dir / "resources", fs::perms::owner_write, fs::perm_options::remove);
        EXPECT_TRUE(refused_as_unwritable());
        fs::permissions(install_dir / "resources", fs::perms::owner_write, fs::perm_options::add);
    }
    EXPECT_TRUE(old_install_intact());
    EXPECT_EQ(parent_listing(), (std::vector<std::string>{"Ovra"}));
}
