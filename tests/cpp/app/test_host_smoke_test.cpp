// Starts the real ovra-test-host on a free port with a tiny front end and talks to it over HTTP.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "content_security_policy.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Straight to the loopback host, whatever proxy the environment names.
SoupSession* direct_session() { return soup_session_new_with_options("proxy-resolver", nullptr, nullptr); }

struct HttpReply {
    guint status = 0;
    std::string body;
    std::string content_type;
    std::string content_security_policy;
};

// Starts the host over the files a test made under `root` (dist/, engine.jar, pdfium/, tmp/) with the
// engine and the session folder taken from there, plus `extra_env`; waits for its one line.
void spawn_host(const fs::path& root, const std::vector<std::string>& extra_env,
                const std::vector<std::string>& documents, pid_t& pid, std::string& base, std::string& token) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        if (entry.rfind("OVRA_", 0) == 0 || entry.rfind("TMPDIR=", 0) == 0) continue;
        env_strings.push_back(entry);
    }
    env_strings.push_back("OVRA_ENGINE_JAR=" + (root / "engine.jar").string());
    env_strings.push_back("OVRA_PDFIUM_DIR=" + (root / "pdfium").string());
    env_strings.push_back("TMPDIR=" + (root / "tmp").string());
    env_strings.insert(env_strings.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> arg_strings = {OVRA_TEST_HOST_EXE, "--dist", (root / "dist").string(), "--port", "0"};
    arg_strings.insert(arg_strings.end(), documents.begin(), documents.end());
    std::vector<char*> argv;
    for (auto& s : arg_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    ASSERT_EQ(posix_spawn(&pid, OVRA_TEST_HOST_EXE, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    // Exactly one line announces the URL; wait for it, not forever.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char buf[256];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    const std::string prefix = "OVRA_TEST_HOST http://127.0.0.1:";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    line = line.substr(0, line.find('\n'));
    const auto token_at = line.find("/?token=");
    ASSERT_NE(token_at, std::string::npos) << line;
    base = line.substr(std::string("OVRA_TEST_HOST ").size(), token_at - std::string("OVRA_TEST_HOST ").size());
    token = line.substr(token_at + std::string("/?token=").size());
    ASSERT_EQ(token.size(), 32u);
}

// The files spawn_host starts a host over.
void make_host_files(const fs::path& root) {
    fs::remove_all(root);
    fs::create_directories(root / "dist" / "assets");
    fs::create_directories(root / "pdfium");
    fs::create_directories(root / "tmp");
    std::ofstream(root / "dist" / "index.html") << "<!doctype html><title>Ovra</title>";
    std::ofstream(root / "engine.jar") << "not started by these tests";
    std::ofstream(root / "pdfium" / "libpdfium.so") << "not loaded by these tests";
}

// A connection to the host's port, or -1 when it refuses one.
int connect_to(const std::string& base) {
    const int port = std::stoi(base.substr(base.rfind(':') + 1));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class TestHostSmoke : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = fs::temp_directory_path() / ("ovra-test-host-smoke-" + std::to_string(::getpid()));
        make_host_files(root_);
        std::ofstream(root_ / "dist" / "assets" / "app.js") << "export const x = 1;";
        std::ofstream(root_ / "secret.txt") << "outside the front end";
        std::ofstream(root_ / "queued.pdf") << "%PDF-1.7";
        fs::create_symlink(root_ / "secret.txt", root_ / "dist" / "leak.txt");
        spawn_host(root_, {}, {(root_ / "queued.pdf").string()}, pid_, base_, token_);
    }

    static void TearDownTestSuite() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            // Its session directory went with it.
            EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
        }
        fs::remove_all(root_);
    }

    static HttpReply request(const char* method, const std::string& path, const std::string& body = "",
                             const char* token = nullptr) {
        SoupSession* session = direct_session();
        SoupMessage* msg = soup_message_new(method, (base_ + path).c_str());
        EXPECT_NE(msg, nullptr) << path;
        HttpReply reply;
        if (!msg) return reply;
        if (token) soup_message_headers_replace(soup_message_get_request_headers(msg), "X-Ovra-Token", token);
        if (!body.empty()) {
            GBytes* bytes = g_bytes_new(body.data(), body.size());
            soup_message_set_request_body_from_bytes(msg, "application/json", bytes);
            g_bytes_unref(bytes);
        }
        GError* error = nullptr;
        GBytes* response = soup_session_send_and_read(session, msg, nullptr, &error);
        EXPECT_EQ(error, nullptr) << (error ? error->message : "");
        if (response) {
            gsize size = 0;
            const auto* data = static_cast<const char*>(g_bytes_get_data(response, &size));
            reply.body.assign(data ? data : "", size);
            g_bytes_unref(response);
        }
        g_clear_error(&error);
        reply.status = soup_message_get_status(msg);
        const char* type = soup_message_headers_get_one(soup_message_get_response_headers(msg), "Content-Type");
        reply.content_type = type ? type : "";
        const char* csp =
            soup_message_headers_get_one(soup_message_get_response_headers(msg), "Content-Security-Policy");
        reply.content_security_policy = csp ? csp : "";
        g_object_unref(msg);
        g_object_unref(session);
        return reply;
    }

    static json invoke(const std::string& call_json) {
        HttpReply r = request("POST", "/__ovra/invoke", call_json, token_.c_str());
        EXPECT_EQ(r.status, 200u);
        return json::parse(r.body);
    }

    static json post_test(const std::string& path, const std::string& body) {
        HttpReply r = request("POST", path, body, token_.c_str());
        EXPECT_EQ(r.status, 200u) << r.body;
        return json::parse(r.body);
    }

    static inline fs::path root_;
    static inline pid_t pid_ = -1;
    static inline std::string base_;
    static inline std::string token_;
};

TEST_F(TestHostSmoke, ServesTheFrontEndAndNothingOutsideIt) {
    struct Case {
        std::string path;
        guint status;
        std::string body_start;
        std::string type_start;
    } cases[] = {
        {"/", 200, "<!doctype html>", "text/html"},
        {"/?token=abc", 200, "<!doctype html>", "text/html"},
        {"/assets/app.js", 200, "export const x", "text/javascript"},
        {"/some/client/route", 200, "<!doctype html>", "text/html"},  // the page routes itself
        // Links out of the folder are not followed; the page's own fallback answers instead.
        {"/leak.txt", 200, "<!doctype html>", "text/html"},
        {"/__ovra/unknown", 403, "forbidden", "text/plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        HttpReply r = request("GET", c.path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body.rfind(c.body_start, 0), 0u) << r.body;
        EXPECT_EQ(r.content_type.rfind(c.type_start, 0), 0u) << r.content_type;
        // Every file of the front end comes with the window's own policy.
        if (c.status == 200) {
            EXPECT_EQ(r.content_security_policy, ovra::kContentSecurityPolicy);
        }
    }
}

// Dot segments sent raw (a client would normalise them away) never reach outside the folder.
TEST_F(TestHostSmoke, RawDotSegmentsStayInside) {
    for (const char* target : {"/assets/../../secret.txt", "/assets/%2e%2e/%2e%2e/secret.txt", "/..%2fsecret.txt"}) {
        SCOPED_TRACE(target);
        const int fd = connect_to(base_);
        ASSERT_GE(fd, 0);
        const std::string req =
            std::string("GET ") + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        ASSERT_EQ(::write(fd, req.data(), req.size()), static_cast<ssize_t>(req.size()));
        std::string response;
        char buf[1024];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) break;
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            response.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fd);
        EXPECT_FALSE(response.empty());
        EXPECT_EQ(response.find("outside the front end"), std::string::npos) << response;
    }
}

TEST_F(TestHostSmoke, EveryCallNeedsTheToken) {
    const std::string call = R"({"cmd":"peek_pending_open_files","args":{}})";
    EXPECT_EQ(request("POST", "/__ovra/invoke", call).status, 403u);
    EXPECT_EQ(request("POST", "/__ovra/invoke", call, "0123456789abcdef0123456789abcdef").status, 403u);
    EXPECT_EQ(request("POST", "/__ovra/invoke", call, token_.substr(1).c_str()).status, 403u);
    EXPECT_EQ(request("GET", "/__ovra/test/state").status, 403u);
    EXPECT_EQ(request("POST", "/__ovra/test/dialog-answers", R"({"answers":[1]})").status, 403u);
    EXPECT_EQ(request("POST", "/__ovra/test/open-files", R"({"paths":["/x.pdf"]})").status, 403u);
    EXPECT_EQ(request("POST", "/__ovra/test/emit", R"({"event":"menu-action","payload":"file_open"})").status, 403u);
    EXPECT_EQ(request("GET", "/__ovra/events?token=wrong").status, 403u);
    EXPECT_EQ(request("GET", "/__ovra/events").status, 403u);
    EXPECT_EQ(request("GET", "/__ovra/events", "", token_.c_str()).status, 403u);  // the stream takes it in the query
    EXPECT_EQ(request("POST", "/__ovra/invoke", call, token_.c_str()).status, 200u);
}

TEST_F(TestHostSmoke, CommandErrorsAreReplies) {
    EXPECT_EQ(invoke(R"({"cmd":"no_such_command","args":{}})"),
              json::parse(R"({"ok":false,"error":"command no_such_command not found"})"));
    EXPECT_EQ(invoke(R"({"cmd":"shell:no_such_facility","args":{}})"),
              json::parse(R"({"ok":false,"error":"command shell:no_such_facility not found"})"));
    EXPECT_EQ(
        invoke(R"({"cmd":"ack_pending_open_files","args":{"upToId":null}})"),
        json::parse(
            R"({"ok":false,"error":"invalid args `upToId` for command `ack_pending_open_files`: invalid type: null, expected u64"})"));
    json malformed = invoke("{");
    EXPECT_EQ(malformed["ok"], false);
}

TEST_F(TestHostSmoke, DialogsAnswerFromTheCannedQueue) {
    EXPECT_EQ(post_test("/__ovra/test/dialog-answers", R"({"answers":["/picked.pdf",false,["/a.pdf","/b.pdf"]]})"),
              nullptr);
    EXPECT_EQ(invoke(R"({"cmd":"shell:open_dialog","args":{"title":"Open PDF"}})")["value"], "/picked.pdf");
    EXPECT_EQ(invoke(R"({"cmd":"shell:message","args":{"message":"Sure?","buttons":"ok_cancel"}})")["value"], false);
    EXPECT_EQ(invoke(R"({"cmd":"shell:open_dialog","args":{"multiple":true}})")["value"],
              json::parse(R"(["/a.pdf","/b.pdf"])"));
    // An empty queue: dialogs cancelled, messages confirmed.
    EXPECT_EQ(invoke(R"({"cmd":"shell:save_dialog","args":{}})"), json::parse(R"({"ok":true,"value":null})"));
    EXPECT_EQ(invoke(R"({"cmd":"shell:message","args":{"message":"x"}})"), json::parse(R"({"ok":true,"value":true})"));

    EXPECT_EQ(invoke(R"({"cmd":"shell:set_title","args":{"title":"Ovra — a.pdf"}})"),
              json::parse(R"({"ok":true,"value":null})"));
    EXPECT_EQ(invoke(R"({"cmd":"shell:close_window","args":{}})"), json::parse(R"({"ok":true,"value":null})"));
    EXPECT_EQ(invoke(R"({"cmd":"shell:app_version","args":{}})")["value"], "1.4.0");

    HttpReply state = request("GET", "/__ovra/test/state", "", token_.c_str());
    ASSERT_EQ(state.status, 200u);
    json s = json::parse(state.body);
    EXPECT_EQ(s["title"], "Ovra — a.pdf");
    EXPECT_EQ(s["closeRequested"], true);
    ASSERT_EQ(s["dialogs"].size(), 5u);
    EXPECT_EQ(s["dialogs"][0], json::parse(R"({"cmd":"shell:open_dialog","args":{"title":"Open PDF"}})"));
}

// The PDF given on the host's command line waits in the queue; once the page has peeked, a newly
// opened file is announced on the event stream.
TEST_F(TestHostSmoke, OpenExternalPdfArrivesAsAnEvent) {
    json peek = invoke(R"({"cmd":"peek_pending_open_files","args":{}})");
    ASSERT_EQ(peek["ok"], true) << peek.dump();
    ASSERT_EQ(peek["value"].size(), 1u);
    EXPECT_EQ(peek["value"][0]["id"], 1);
    EXPECT_EQ(peek["value"][0]["path"], (root_ / "queued.pdf").string());

    SoupSession* session = direct_session();
    SoupMessage* msg = soup_message_new("GET", (base_ + "/__ovra/events?token=" + token_).c_str());
    GCancellable* cancel = g_cancellable_new();
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!done) g_cancellable_cancel(cancel);
    });
    GError* error = nullptr;
    GInputStream* stream = soup_session_send(session, msg, cancel, &error);
    ASSERT_NE(stream, nullptr) << (error ? error->message : "");
    EXPECT_EQ(soup_message_get_status(msg), 200u);

    // Wait until the host counts the stream, then hand it a file as the operating system would.
    for (int i = 0; i < 100; ++i) {
        HttpReply state = request("GET", "/__ovra/test/state", "", token_.c_str());
        if (json::parse(state.body)["eventClients"].get<int>() > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(post_test("/__ovra/test/open-files", R"({"paths":["/elsewhere/new.PDF","/elsewhere/notes.txt"]})"),
              json::parse(R"({"queued":1,"announced":1})"));

    std::string received;
    auto complete_event = [&] {
        const auto at = received.find("data: ");
        return at != std::string::npos && received.find("\n\n", at) != std::string::npos;
    };
    while (!complete_event()) {
        char buf[512];
        const gssize n = g_input_stream_read(stream, buf, sizeof buf, cancel, &error);
        if (n <= 0) break;
        received.append(buf, static_cast<std::size_t>(n));
    }
    done = true;
    watchdog.join();
    const auto at = received.find("data: ");
    ASSERT_NE(at, std::string::npos) << received;
    const std::string data = received.substr(at + 6, received.find('\n', at) - at - 6);
    EXPECT_EQ(json::parse(data),
              json::parse(R"({"event":"open-external-pdf","payload":{"id":2,"path":"/elsewhere/new.PDF"}})"));

    g_clear_error(&error);
    g_input_stream_close(stream, nullptr, nullptr);
    g_object_unref(stream);
    g_object_unref(cancel);
    g_object_unref(msg);
    g_object_unref(session);
}

// A process that is not running: gone, or a zombie that no one has reaped yet.
bool stopped(pid_t pid) {
    if (::kill(pid, 0) != 0) return true;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

// The first signal waits for the calls still running; a second one does not, even while a call waits
// on a busy engine: the host ends by that signal and leaves neither the engine worker nor the
// session folder with its copy of the document behind.
TEST(TestHostSignals, ASecondSignalEndsTheWaitWithoutLeavingTheWorkerOrTheSession) {
    const fs::path root = fs::temp_directory_path() / ("ovra-test-host-signals-" + std::to_string(::getpid()));
    make_host_files(root);
    std::ofstream(root / "a.pdf") << "%PDF-1.7\n";
    const fs::path log = root / "engine.log";
    pid_t pid = -1;
    std::string base, token;
    spawn_host(root, {"OVRA_JAVA_BIN=" FAKE_WORKER, "FAKE_ENGINE_MODE=deaf", "FAKE_ENGINE_LOG=" + log.string()}, {},
               pid, base, token);
    ASSERT_GT(pid, 0);

    // The open copies the document into the session, then waits for an engine that never answers.
    std::thread call([&] {
        const int fd = connect_to(base);
        if (fd < 0) return;
        const std::string body = json{{"cmd", "open_document"}, {"args", {{"path", (root / "a.pdf").string()}}}}.dump();
        const std::string req = "POST /__ovra/invoke HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Ovra-Token: " + token +
                                "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\nConnection: close\r\n\r\n" + body;
        if (::write(fd, req.data(), req.size()) == static_cast<ssize_t>(req.size())) {
            char buf[1024];
            while (::read(fd, buf, sizeof buf) > 0) {
            }
        }
        ::close(fd);
    });
    pid_t worker = -1;
    bool copied = false;
    for (int i = 0; i < 400 && (worker < 0 || !copied); ++i) {
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("pid ", 0) == 0) worker = std::stoi(line.substr(4));
        }
        for (const auto& e : fs::recursive_directory_iterator(root / "tmp")) {
            copied = copied || e.path().filename().string().rfind("orig-", 0) == 0;
        }
        if (worker < 0 || !copied) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GT(worker, 0) << "the document never reached the engine";
    ASSERT_TRUE(copied) << "the document was never copied into the session";

    ::kill(pid, SIGTERM);
    // The first signal ended the loop once the host takes no more connections.
    bool closed = false;
    for (int i = 0; i < 200 && !closed; ++i) {
        const int fd = connect_to(base);
        closed = fd < 0;
        if (fd >= 0) ::close(fd);
        if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(closed);
    ::kill(pid, SIGTERM);

    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 200 && ended == 0; ++i) {
        ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the second signal did not end the host";
    }
    call.join();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    bool worker_stopped = false;
    for (int i = 0; i < 100 && !worker_stopped; ++i) {
        worker_stopped = stopped(worker);
        if (!worker_stopped) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(worker_stopped) << "the engine worker outlived the host";
    if (!worker_stopped) ::kill(worker, SIGKILL);
    for (const auto& e : fs::directory_iterator(root / "tmp")) ADD_FAILURE() << "left behind: " << e.path();
    fs::remove_all(root);
}

}  // namespace
