#include "startup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common.hpp"

namespace ovra {

namespace {
constexpr std::string_view kSelfTest = "--self-test";
constexpr std::string_view kStrictPackaged = "--strict-packaged";
constexpr std::string_view kSelfTestReport = "--self-test-report";

bool is_regular_file_following_links(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string join_path(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}
}  // namespace

StartupFlags parse_startup_flags(const std::vector<std::string>& argv) {
    StartupFlags flags;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        if (a == kSelfTest) {
            flags.self_test = true;
        } else if (a == kStrictPackaged) {
            flags.strict_packaged = true;
        } else if (a == kSelfTestReport) {
            if (i + 1 < argv.size()) {
                flags.self_test_report = argv[i + 1];
                ++i;  // the value is never read as a flag
            }
        }
    }
    return flags;
}

bool has_pdf_extension(std::string_view path) {
    // The last component; a trailing "/" leaves no ordinary name.
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return false;
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view ext = name.substr(dot + 1);
    if (ext.size() != 3 || !is_valid_utf8(ext)) return false;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(ext[0]) == 'p' && lower(ext[1]) == 'd' && lower(ext[2]) == 'f';
}

std::vector<std::string> extract_pdf_paths_from_argv(const std::vector<std::string>& argv,
                                                     const std::optional<std::string>& cwd) {
    std::vector<std::string> out;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        if (a == kSelfTestReport) {
            ++i;  // its value is a report path, never a document
            continue;
        }
        if (!a.empty() && a.front() == '-') continue;
        std::string path = (!a.empty() && a.front() == '/') || !cwd ? a : join_path(*cwd, a);
        path = strip_windows_verbatim_prefix(path);
        if (!has_pdf_extension(path)) continue;
        if (!is_regular_file_following_links(path)) continue;
        out.push_back(utf8_lossy(path));
    }
    return out;
}

std::optional<std::string> current_dir() {
    std::string buf(4096, '\0');
    for (;;) {
        if (::getcwd(buf.data(), buf.size()) != nullptr) {
            buf.resize(std::char_traits<char>::length(buf.c_str()));
            return strip_windows_verbatim_prefix(buf);
        }
        if (errno != ERANGE || buf.size() > (1u << 20)) return std::nullopt;
        buf.resize(buf.size() * 2);
    }
}

std::vector<std::string> args_from_main(int argc, char** argv) {
    std::vector<std::string> out;
    for (int i = 0; i < argc; ++i) out.emplace_back(argv[i] ? argv[i] : "");
    return out;
}

}  // namespace ovra
