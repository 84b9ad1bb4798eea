// The command-line part of start-up, as pure functions: the self-test flags and the PDFs to open.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovra {

struct StartupFlags {
    bool self_test = false;
    bool strict_packaged = false;
    std::optional<std::string> self_test_report;

    bool operator==(const StartupFlags&) const = default;
};

// Reads "--self-test", "--strict-packaged" and "--self-test-report <path>" (whole arguments,
// case-sensitive) after argument 0. The report flag takes the next argument, whatever it is; a later
// occurrence replaces an earlier one; as the last argument it is ignored.
StartupFlags parse_startup_flags(const std::vector<std::string>& argv);

// True when the last component of `path` is an ordinary name whose extension (after the last dot,
// not a leading one) is exactly "pdf" in any ASCII case.
bool has_pdf_extension(std::string_view path);

// The PDF paths among the arguments, in order: argument 0, arguments beginning with "-", and the
// argument after "--self-test-report" are skipped; relative paths are joined to `cwd` when given;
// only existing regular files (links followed) with a "pdf" extension remain. Duplicates stay.
std::vector<std::string> extract_pdf_paths_from_argv(const std::vector<std::string>& argv,
                                                     const std::optional<std::string>& cwd);

// The process's working directory, normalised; nothing when it cannot be read.
std::optional<std::string> current_dir();

// Arguments as a list of texts.
std::vector<std::string> args_from_main(int argc, char** argv);

}  // namespace ovra
