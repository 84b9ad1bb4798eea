#include "commit.hpp"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "paths.hpp"

namespace ovra::batch_reports {

namespace {

constexpr std::size_t kCopyChunk = 8192;
constexpr int kNumberedCandidates = 9999;

std::optional<MoveFailure> copy_without_overwrite(const std::string& source, const std::string& destination) {
    UniqueFd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!out.valid()) return MoveFailure{errno};
    const auto fail = [&](int code) {
        out.close_checked();
        ::unlink(destination.c_str());
        return MoveFailure{code};
    };
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) return fail(errno);
    if (const int e = copy_fd(in.get(), out.get(), kCopyChunk); e != 0) return fail(e);
    if (::fsync(out.get()) != 0) return fail(errno);
    if (const int e = out.close_checked(); e != 0) {
        ::unlink(destination.c_str());
        return MoveFailure{e};
    }
    in.close_checked();
    ::unlink(source.c_str());
    return std::nullopt;
}

Error save_failure(const std::string& candidate, const MoveFailure& failure) {
    return err("Failed saving fixed copy to " + quoted_path(candidate) + ": " + failure.text());
}

}  // namespace

std::optional<MoveFailure> move_without_overwrite(const std::string& source, const std::string& destination,
                                                  const LinkFunction& link) {
    if (link(source.c_str(), destination.c_str()) == 0) {
        ::unlink(source.c_str());
        return std::nullopt;
    }
    const int e = errno;
    if (e == EEXIST) return MoveFailure{EEXIST};
    // No hard links here (another file system, or one without them): copy instead.
    return copy_without_overwrite(source, destination);
}

std::string output_path_key(const std::string& path) {
    std::string key = strip_windows_verbatim_prefix(path);
    if (char* real = ::realpath(key.c_str(), nullptr)) {
        key = strip_windows_verbatim_prefix(real);
        std::free(real);
    }
    key = utf8_lossy(key);
    for (char& c : key) {
        if (c == '\\') c = '/';
    }
    // Full Unicode lower-case mapping (one character may become several).
    gchar* lower = g_utf8_strdown(key.data(), static_cast<gssize>(key.size()));
    std::string out(lower);
    g_free(lower);
    return out;
}

Result<CommittedOutput> commit_temp_with(const std::string& temp, const std::string& folder, const std::string& stem,
                                         const std::string& suffix, std::set<std::string>& reserved,
                                         const LinkFunction& link) {
    for (int n = 1; n <= kNumberedCandidates; ++n) {
        const std::string name = n == 1 ? stem + suffix + ".pdf" : stem + suffix + "_" + std::to_string(n) + ".pdf";
        const std::string candidate = join_path(folder, name);
        std::string key = output_path_key(candidate);
        if (reserved.count(key) != 0) continue;  // an input or an earlier copy of this run
        const auto failure = move_without_overwrite(temp, candidate, link);
        if (!failure) {
            reserved.insert(std::move(key));
            return CommittedOutput{candidate, n > 1};
        }
        if (failure->code == EEXIST) continue;
        return save_failure(candidate, *failure);
    }
    const std::string candidate = join_path(folder, stem + suffix + "_" + uuid_v4_hex() + ".pdf");
    if (const auto failure = move_without_overwrite(temp, candidate, link)) return save_failure(candidate, *failure);
    reserved.insert(output_path_key(candidate));
    return CommittedOutput{candidate, true};
}

Result<CommittedOutput> commit_temp_to_safe_output_path(const std::string& temp, const std::string& folder,
                                                        const std::string& stem, const std::string& suffix,
                                                        std::set<std::string>& reserved) {
    return commit_temp_with(temp, folder, stem, suffix, reserved,
                            [](const char* a, const char* b) { return ::link(a, b); });
}

}  // namespace ovra::batch_reports
