// Output folders on a full disk and on a read-only file system, made as small tmpfs mounts in a private
// mount namespace of a child process (so nothing outlives the test). Skipped where mounts are not allowed.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "batch_reports.hpp"
#include "commit.hpp"
#include "files.hpp"
#include "temp_dir.hpp"

namespace ovra::batch_reports {
namespace {

using testsupport::TempDir;
using namespace testfiles;

constexpr int kSkip = 77;

// Runs `body` in a child with its own mount namespace and a tmpfs of `kib` KiB mounted on `where`
// (read-only when asked). The body returns "" on success or what went wrong.
std::string in_tmpfs(const std::string& where, int kib, bool read_only, const std::function<std::string()>& body) {
    const ChildOutcome out = in_child([&]() -> std::pair<std::string, int> {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return {"", kSkip};
        }
        const std::string options = "size=" + std::to_string(kib) + "k";
        if (::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) != 0) return {"", kSkip};
        if (read_only) {
            write(where + "/existing/keep.pdf", "KEEP");
            if (::mount(nullptr, where.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return {"", kSkip};
        }
        std::string failure = body();
        return {failure, failure.empty() ? 0 : 1};
    });
    if (out.exitCode == kSkip) return "skip";
    if (out.exitCode != 0) return out.text.empty() ? "child failed" : out.text;
    return "";
}

#define RUN_IN_TMPFS(where, kib, ro, body)                                          \
    do {                                                                            \
        const std::string outcome = in_tmpfs(where, kib, ro, body);                 \
        if (outcome == "skip") GTEST_SKIP() << "tmpfs mounts are not allowed here"; \
        EXPECT_EQ(outcome, "");                                                     \
    } while (0)

// Fills the file system holding `dir` until a write fails.
void fill(const std::string& dir) {
    const int fd = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const std::string chunk(4096, 'x');
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    ::close(fd);
}

std::string expect_eq(const std::string& what, const std::string& got, const std::string& want) {
    return got == want ? "" : what + ": got [" + got + "], want [" + want + "]\n";
}

TEST(FullDisk, AReportThatDoesNotFitKeepsTheFileItWouldHaveReplaced) {
    TempDir dir("ovra-full");
    RUN_IN_TMPFS(dir.path(), 64, false, [&] {
        const std::string dest = dir.file("report.csv");
        write(dest, "EARLIER REPORT");
        fill(dir.path());
        BatchFileSummary row;
        row.relPath = "a.pdf";
        row.title = std::string(200000, 't');  // far more than the space left
        auto r = export_compliance_report(dest, "csv", "t", "ua1", {row});
        std::string out;
        if (r.ok()) return std::string("the export claimed success");
        out += expect_eq("message", r.error(),
                         "Failed writing compliance report to " + quoted_path(dest) + ": " + os_error_text(ENOSPC));
        out += expect_eq("kept", read(dest), "EARLIER REPORT");
        std::string listing;
        for (const auto& f : files_below(dir.path())) listing += f + ";";
        out += expect_eq("files", listing, "filler;report.csv;");
        return out;
    });
}

TEST(FullDisk, ACopyThatDoesNotFitLeavesNoPartFileAndKeepsTheTemporary) {
    TempDir src("ovra-full-src");
    TempDir dir("ovra-full-out");
    const std::string temp = src.file(".ovra-autofix-x.tmp.pdf");
    write(temp, std::string(300000, 'p'));
    RUN_IN_TMPFS(dir.path(), 128, false, [&] {
        std::set<std::string> reserved;
        // Another file system than the temporary file's: no hard link, so the copy runs and hits the limit.
        auto r = commit_temp_to_safe_output_path(temp, dir.path(), "a", "_PDFUA_Fixed", reserved);
        std::string out;
        if (r.ok()) return std::string("the commit claimed success");
        out += expect_eq(
            "message", r.error(),
            "Failed saving fixed copy to " + quoted_path(dir.file("a_PDFUA_Fixed.pdf")) + ": " + os_error_text(ENOSPC));
        out += expect_eq("no part file", std::to_string(files_below(dir.path()).size()), "0");
        out += expect_eq("temporary kept", std::to_string(read(temp).size()), "300000");
        return out;
    });
}

TEST(ReadOnlyOutput, TheJobFailsNamingTheFolderAndNothingIsWritten) {
    TempDir in("ovra-ro-in");
    TempDir out("ovra-ro-out");
    BatchFileSummary row;
    row.filePath = in.file("a.pdf");
    row.relPath = "a.pdf";
    row.fileName = "a.pdf";
    row.failedChecks = 3;
    row.autoFixableChecks = 3;
    write(row.filePath, "ORIGINAL");
    BatchScanReport report;
    report.folderPath = in.path();
    report.flavour = "ua1";
    report.totalFiles = 1;
    report.files = {row};
    // An engine that writes its output the way the real one does, failing when it cannot.
    const EngineCall engine = [](std::string_view, const json& params) -> Result<json> {
        const std::string path = params["outputPath"];
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return err("Cannot write output " + path + ": " + os_error_text(errno));
        ::close(fd);
        return json::object();
    };
    const VisualGuard guard = [](const std::string&, const std::string&, const std::string&) {
        return GuardVerdict{true, 0, ""};
    };
    std::atomic<bool> cancel{false};
    RUN_IN_TMPFS(out.path(), 64, true, [&] {
        std::string failures;
        const std::string below = out.file("new/folder");
        auto refused = run_batch_autofix(report, below, engine, guard, cancel, nullptr);
        if (refused.ok()) return std::string("a folder that cannot be made was accepted");
        failures += expect_eq("job error", refused.error(),
                              "Failed creating output directory " + quoted_path(below) + ": " + os_error_text(EROFS));

        // A folder that exists but takes no file: the job names the folder, not a temporary file in it.
        const std::string existing = out.file("existing");
        auto r = run_batch_autofix(report, existing, engine, guard, cancel, nullptr);
        if (r.ok()) return std::string("a folder that takes no file was accepted");
        failures +=
            expect_eq("job error", r.error(), "Cannot write to " + quoted_path(existing) + ": " + os_error_text(EROFS));
        failures += expect_eq("original", read(row.filePath), "ORIGINAL");
        std::string listing;
        for (const auto& f : files_below(out.path())) listing += f + ";";
        failures += expect_eq("files", listing, "existing/keep.pdf;");
        return failures;
    });
}

}  // namespace
}  // namespace ovra::batch_reports
