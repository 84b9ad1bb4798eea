// The fake-worker fixture shared by the bridge's tests: a scratch folder, a stand-in jar and the fake worker
// script as the Java launcher, with what the script logs read back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../support/eventually.hpp"
#include "engine_bridge.hpp"

namespace ovra::bridge_test {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The application ignores SIGPIPE so a write to a dead worker fails instead of ending the process.
inline const bool kSigpipeIgnored = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
}();

// Children of this process that have exited but were never reaped.
inline int zombie_children() {
    int n = 0;
    const std::string me = std::to_string(::getpid());
    for (const auto& e : fs::directory_iterator("/proc")) {
        std::ifstream in(e.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        // "pid (comm) state ppid ...": the command may hold blanks, so read after the last ')'.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state, ppid;
        rest >> state >> ppid;
        if (state == "Z" && ppid == me) ++n;
    }
    return n;
}

// Each test gets a scratch folder and a clean engine environment.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("ovra-bridge-test-" + uuid_v4_hex());
        fs::create_directories(dir_);
        log_ = dir_ / "fake.log";
        jar_ = dir_ / "ovra-engine-all.jar";
        std::ofstream(jar_) << "not really a jar";
        ::setenv("OVRA_JAVA_BIN", FAKE_WORKER, 1);
        ::setenv("FAKE_ENGINE_LOG", log_.c_str(), 1);
        ::unsetenv("OVRA_ENGINE_JAR");
    }
    void TearDown() override {
        ::unsetenv("FAKE_ENGINE_MODE");
        ::unsetenv("FAKE_ENGINE_SCRATCH");
        ::unsetenv("OVRA_JAVA_BIN");
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void mode(const char* m) { ::setenv("FAKE_ENGINE_MODE", m, 1); }
    int starts() const {
        std::istringstream in(read_file(log_));
        int n = 0;
        for (std::string line; std::getline(in, line);) n += line.rfind("start ", 0) == 0 ? 1 : 0;
        return n;
    }
    // The id the fake worker logs once it has read a request ("pid N"); waits up to four seconds.
    pid_t logged_pid() const {
        pid_t pid = -1;
        (void)testsupport::eventually([&] {
            std::istringstream in(read_file(log_));
            for (std::string line; std::getline(in, line);) {
                if (line.rfind("pid ", 0) == 0) pid = std::stoi(line.substr(4));
            }
            return pid > 0;
        });
        return pid;
    }
    fs::path dir_, log_, jar_;
};

}  // namespace ovra::bridge_test
