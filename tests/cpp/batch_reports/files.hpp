// Small file fixtures for the batch tests.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace ovra::batch_reports::testfiles {

// How a child process made by in_child ended: the text it sent back, and its exit code (-1 when it did not exit).
struct ChildOutcome {
    std::string text;
    int exitCode = -1;
};

// Runs `body` in a forked child, which ends with the code `body` returns after sending back its text; an
// exception ends it with code 2 and the exception's text. Lets a test change what only a process can
// (its user, its mounts) without touching the test process.
inline ChildOutcome in_child(const std::function<std::pair<std::string, int>()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return {"pipe failed", -1};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::pair<std::string, int> result;
        try {
            result = body();
        } catch (const std::exception& e) {
            result = {std::string("exception: ") + e.what(), 2};
        }
        if (!result.first.empty()) (void)!::write(fds[1], result.first.data(), result.first.size());
        ::_exit(result.second);
    }
    ::close(fds[1]);
    ChildOutcome out;
    char chunk[4096];
    for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) out.text.append(chunk, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) out.exitCode = WEXITSTATUS(status);
    return out;
}

// Runs `work` in a child process as a user without the right to read or write every file (root has it: the
// child then becomes "nobody"), and returns the text `work` returned; "child failed" when it did not end
// normally. The folders `work` uses must be open to everyone.
inline std::string as_unprivileged(const std::function<std::string()>& work) {
    const ChildOutcome out = in_child([&]() -> std::pair<std::string, int> {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return {"", 3};
        return {work(), 0};
    });
    return out.exitCode == 0 ? out.text : "child failed";
}

// Writes `text` to `path`, creating missing folders.
inline void write(const std::string& path, const std::string& text) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Whether anything, a broken link included, has this name.
inline bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

// Every regular file below `dir`, relative and sorted; hidden names included.
inline std::vector<std::string> files_below(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), dir).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace ovra::batch_reports::testfiles
