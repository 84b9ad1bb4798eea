// The text of the compliance reports, built from the rows alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch_reports.hpp"

namespace ovra::batch_reports {

// A CSV cell: quoted when it holds a comma, a double quote, CR or LF (inner quotes doubled); a text
// that a spreadsheet may take for a formula gets a leading ': one starting with a tab or CR, or whose
// first character after any Unicode white space is =, +, - or @, in ASCII or full width.
std::string csv_field(std::string_view text);

// & < > " ' as entities.
std::string html_escape(std::string_view text);

// The repaired copy's path inside the output folder: the input's sub-folder and the copy's name;
// none when there is no copy.
std::optional<std::string> report_display_path(std::string_view rel_path,
                                               const std::optional<std::string>& fixed_output_path);

// True for "csv" in any ASCII letter case, and nothing around it.
bool is_csv_format(std::string_view format);

std::string build_csv(const std::vector<BatchFileSummary>& rows);
// report_id: seconds since 1970 when the export started. verified_rewrites: the "0px Visual Diff Verified"
// figure of a single document's report; else the rows whose kept file was found identical to the input.
std::string build_html(const std::string& title, const std::string& flavour, const std::vector<BatchFileSummary>& rows,
                       std::uint64_t report_id, std::optional<std::uint64_t> verified_rewrites = std::nullopt);

}  // namespace ovra::batch_reports
