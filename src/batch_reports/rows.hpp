// Row facts shared by the jobs and the reports, and the row built from an engine analysis.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "batch_reports.hpp"

namespace ovra::batch_reports {

// afterCompliant when set, else compliant; never for a validation that did not complete.
bool effectively_compliant(const BatchFileSummary& row);
// afterFailedChecks when set, else failedChecks.
std::uint64_t current_failed_checks(const BatchFileSummary& row);

// The PDF/UA part a profile checks ("1" or "2"); none for a profile of no PDF/UA part (WCAG).
std::optional<std::string> profile_part(std::string_view flavour);

// The PDF/UA part the row's file declares when it is not the part `flavour` checks; none otherwise.
std::optional<std::string> declared_other_part(const BatchFileSummary& row, std::string_view flavour);

// A JSON integer of 0 or more (a number written with a fraction or an exponent is not one).
std::optional<std::uint64_t> non_negative_integer(const json& value);

// How many issues of a folder's file give a topIssues line.
inline constexpr std::size_t kRowIssueLines = 4;

// What a row from an analysis takes from elsewhere than the analysis.
struct RowSource {
    std::string filePath;
    std::string relPath;
    std::string fileName;
    std::string profileFallback;  // profileName when the analysis gives none
    std::size_t issueLimit = 0;   // how many issues give a topIssues line
};

// The row of a successful analysis ({"inspection": ..., "validation": ...}; anything missing or of
// another JSON type takes its fallback), triaged.
BatchFileSummary row_from_analysis(const json& analysis, const RowSource& source);

// Makes `row` describe its copy by the copy's analysis: the after-counts, the facts and findings, the
// validation's completeness and the triage. The input's counts and verdict stay as they were.
void describe_copy(BatchFileSummary& row, const json& copy_analysis);
// The same for a copy that could not be analysed: nothing is known of it, so its check did not complete.
void describe_unchecked_copy(BatchFileSummary& row, const std::string& error);

}  // namespace ovra::batch_reports
