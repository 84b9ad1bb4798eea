// A fresh directory for one test, removed with everything in it when the test ends. Header-only, so any
// test folder can include it without a library of its own.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "common.hpp"

namespace ovra::testsupport {

class TempDir {
public:
    // The directory is made in the system's temp directory; its name is `prefix` and a random tail.
    explicit TempDir(const std::string& prefix) {
        std::string pattern = temp_dir() + "/" + prefix + "-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return (std::filesystem::path(path_) / name).string(); }

private:
    std::string path_;
};

}  // namespace ovra::testsupport
