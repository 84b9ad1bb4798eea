// Where the program runs from: its own folder, whether that folder is an installed bundle, and the
// architecture it was built for.
#include "common.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace ovra {

const char* build_target_arch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i686";
#else
    return "unknown";
#endif
}

std::optional<std::string> executable_dir() {
    std::vector<char> buf(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return std::nullopt;
    std::string path(buf.data(), static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool is_bundle_dir(const std::string& dir) {
    struct stat st {};
    return ::stat((dir + "/" + kBundleMarker).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool running_from_bundle() {
    const auto dir = executable_dir();
    return dir && is_bundle_dir(*dir);
}

}  // namespace ovra
