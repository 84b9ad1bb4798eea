// Triage tiers and effort scores, and the collection of a folder's PDFs.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "batch_reports.hpp"
#include "paths.hpp"

namespace ovra::batch_reports {

Triage compute_triage(bool compliant, bool likely_scanned, bool has_struct_tree, std::uint64_t failed_checks,
                      std::uint64_t auto_fixable_checks, bool is_error, bool incomplete) {
    const std::uint64_t f = failed_checks;
    const std::uint64_t a = auto_fixable_checks;
    const auto score = [](std::uint64_t n) { return static_cast<std::uint8_t>(n); };  // every branch stays <= 100
    if (is_error) return {"error", 100};
    // Nothing is known about the work a file needs until its check completes.
    if (incomplete || (f == 0 && !compliant)) return {"incomplete", 100};
    if (compliant) return {"pass", 0};
    if (likely_scanned || !has_struct_tree) return {"needs_ocr", score(std::min<std::uint64_t>(f, 40) / 2 + 45)};
    const std::uint64_t manual = f > a ? f - a : 0;
    if (a > 0 && a >= f) return {"quick_win", score(std::min<std::uint64_t>(f, 15) + 10)};
    if (a > 0 && manual < 3) return {"quick_win", score(4 * manual + 28)};
    return {"manual_review", score(std::min<std::uint64_t>(manual, 43) + 55)};
}

std::string_view triage_label(std::string_view tier) {
    if (tier == "error") return "Error";
    if (tier == "pass") return "Machine Pass (Human Review Required)";
    if (tier == "incomplete") return "Validation Incomplete";
    if (tier == "needs_ocr") return "Needs OCR & Tag";
    if (tier == "quick_win") return "Quick Win (Auto-Fix)";
    if (tier == "manual_review") return "Manual Visual Fix";
    return "Review";
}

namespace {

using FolderId = std::pair<dev_t, ino_t>;

// ".pdf" in any letter case as the extension: the part after the last dot, when that dot does not
// start the name.
bool has_pdf_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    return ascii_lower(name.substr(dot + 1)) == "pdf";
}

// `descent` holds the folders from the root down to `dir`, `dir` included.
void collect_in(const std::string& dir, bool recursive, std::vector<std::string>& out, std::size_t limit,
                std::vector<FolderId>& descent) {
    if (out.size() >= limit) return;
    std::vector<std::string> entries;
    {
        DIR* listing = ::opendir(dir.c_str());
        if (listing == nullptr) return;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            entries.push_back(join_path(dir, name));
        }
        ::closedir(listing);
    }
    std::sort(entries.begin(), entries.end());  // byte order: one folder, one prefix
    for (const std::string& path : entries) {
        if (out.size() >= limit) return;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            const FolderId id{st.st_dev, st.st_ino};
            // A link back to a folder on the way down would repeat the walk without end.
            if (recursive && std::find(descent.begin(), descent.end(), id) == descent.end()) {
                descent.push_back(id);
                collect_in(path, true, out, limit, descent);
                descent.pop_back();
            }
            continue;
        }
        // Files, and paths whose metadata cannot be read (a broken link, for one).
        const std::size_t slash = path.rfind('/');
        if (has_pdf_extension(std::string_view(path).substr(slash + 1))) out.push_back(path);
    }
}

}  // namespace

void collect_pdfs(const std::string& root, const std::string& dir, bool recursive, std::vector<std::string>& out,
                  std::size_t limit) {
    // The way down starts at the root; a walk that starts below it knows only the root and dir.
    std::vector<FolderId> descent;
    for (const std::string* folder : {&root, &dir}) {
        struct stat st {};
        if (::stat(folder->c_str(), &st) == 0) descent.emplace_back(st.st_dev, st.st_ino);
    }
    collect_in(dir, recursive, out, limit, descent);
}

}  // namespace ovra::batch_reports
