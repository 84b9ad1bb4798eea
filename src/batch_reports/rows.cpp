/*
 * Builds one BatchFileSummary row from an engine analysis JSON by reading its "inspection" and
 * "validation" objects through lenient accessors: a missing member, or one of the wrong JSON type,
 * takes a fallback instead of throwing. describe_copy and describe_unchecked_copy then overwrite a
 * row's file facts and after-counts with those of its output copy, keep the input's own counts and
 * verdict, and triage the row again. effectively_compliant and current_failed_checks prefer those
 * after-values when set. profile_part and declared_other_part compare the PDF/UA part a profile
 * checks with the part the file declares.
 */
#include "rows.hpp"

#include <nlohmann/json.hpp>

#include "paths.hpp"

namespace ovra::batch_reports {

namespace {

// Hands back a shared static null when `object` is not an object or lacks `key`, so chained
// lookups such as member(member(a, "validation"), "issues") stay valid on any input.
const json& member(const json& object, const char* key) {
    static const json null_value;
    if (!object.is_object()) return null_value;
    const auto it = object.find(key);
    return it == object.end() ? null_value : *it;
}

std::string text_or(const json& value, std::string fallback) {
    return value.is_string() ? value.get<std::string>() : std::move(fallback);
}

bool bool_or(const json& value, bool fallback) { return value.is_boolean() ? value.get<bool>() : fallback; }

// Negative, fractional and non-numeric values all count as 0.
std::uint64_t count_or_zero(const json& value) { return non_negative_integer(value).value_or(0); }

}  // namespace

bool effectively_compliant(const BatchFileSummary& row) {
    return !row.validationIncomplete && row.afterCompliant.value_or(row.compliant);
}

std::uint64_t current_failed_checks(const BatchFileSummary& row) {
    return row.afterFailedChecks.value_or(row.failedChecks);
}

std::optional<std::string> profile_part(std::string_view flavour) {
    const std::string lower = ascii_lower(flavour);
    // The match is a case-insensitive substring test, and "ua2" is tried first, so a flavour
    // holding both strings gives "2".
    if (lower.find("ua2") != std::string::npos) return "2";
    if (lower.find("ua1") != std::string::npos) return "1";
    return std::nullopt;
}

std::optional<std::string> declared_other_part(const BatchFileSummary& row, std::string_view flavour) {
    const auto active = profile_part(flavour);
    std::string declared = row.pdfUaPart;
    // This and the next line trim surrounding whitespace: " 2\n" becomes "2", and an
    // all-whitespace value becomes empty.
    declared.erase(0, declared.find_first_not_of(" \t\r\n"));
    declared.erase(declared.find_last_not_of(" \t\r\n") + 1);
    if (row.error || !active || (declared != "1" && declared != "2") || declared == *active) return std::nullopt;
    return declared;
}

std::optional<std::uint64_t> non_negative_integer(const json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    // Signed integers pass only when 0 or more, and floating-point numbers fail both tests.
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    }
    return std::nullopt;
}

BatchFileSummary row_from_analysis(const json& analysis, const RowSource& source) {
    const json& inspection = member(analysis, "inspection");
    const json& validation = member(analysis, "validation");
    BatchFileSummary row;
    row.filePath = source.filePath;
    row.relPath = source.relPath;
    row.fileName = source.fileName;
    row.pageCount = count_or_zero(member(inspection, "pageCount"));
    row.title = text_or(member(inspection, "title"), "");
    row.language = text_or(member(inspection, "language"), "");
    row.pdfUaPart = text_or(member(inspection, "pdfUaPart"), "");
    row.isLikelyScanned = bool_or(member(inspection, "isLikelyScanned"), false);
    // A missing flag counts as having a structure tree, so the file is not sent to needs_ocr for
    // lack of the field.
    row.hasStructTree = bool_or(member(inspection, "hasStructTree"), true);
    // As the document view reads it: a file the validator's parser could not read, or a run that
    // stopped early, has passed nothing.
    const bool parser_failed = bool_or(member(validation, "parserFailed"), false);
    row.validationIncomplete = parser_failed || bool_or(member(validation, "validationIncomplete"), false);
    if (row.validationIncomplete) {
        const json& why = member(validation, parser_failed ? "parserError" : "validationError");
        row.validationError = why.is_string() ? why.get<std::string>() : "the validator stopped before a verdict";
    }
    // A verdict is never compliant when validation did not complete, even if the JSON says true.
    row.compliant = bool_or(member(validation, "compliant"), false) && !row.validationIncomplete;
    row.profileName = text_or(member(validation, "profileName"), source.profileFallback);
    row.failedRules = count_or_zero(member(validation, "failedRules"));
    row.failedChecks = count_or_zero(member(validation, "failedChecks"));
    row.autoFixableChecks = count_or_zero(member(validation, "autoFixableCheckCount"));
    // Saturates at zero. For example, 5 failed with 2 auto-fixable gives 3, and 5 failed with 7
    // auto-fixable gives 0.
    row.manualChecks = row.failedChecks > row.autoFixableChecks ? row.failedChecks - row.autoFixableChecks : 0;
    const Triage triage = compute_triage(row.compliant, row.isLikelyScanned, row.hasStructTree, row.failedChecks,
                                         row.autoFixableChecks, false, row.validationIncomplete);
    row.triageTier = triage.tier;
    row.effortScore = triage.effortScore;
    const json& issues = member(validation, "issues");
    if (issues.is_array()) {
        // Stops at issueLimit, so a limit of 0 gives no topIssues lines.
        for (std::size_t i = 0; i < issues.size() && i < source.issueLimit; ++i) {
            const json& issue = issues[i];
            const std::string code = text_or(member(issue, "matterhornCode"), "");
            const std::string title = text_or(member(issue, "title"), "");
            const std::string count = std::to_string(count_or_zero(member(issue, "failedChecks")));
            // For example, code "7.1", title "Tagged" and 3 failed checks give "[7.1] Tagged
            // (3x)"; without a code the result is "Tagged (3x)".
            row.topIssues.push_back((code.empty() ? "" : "[" + code + "] ") + title + " (" + count + "x)");
        }
    }
    return row;
}

namespace {

// What a copy still needs, as far as the batch can tell: Auto-Fix has already done what it can, so the
// tier never offers it again.
void triage_copy(BatchFileSummary& row) {
    // Dereferences both after-values, so callers must set afterCompliant and afterFailedChecks
    // first, as both describe functions do.
    const Triage triage = compute_triage(*row.afterCompliant, row.isLikelyScanned, row.hasStructTree,
                                         *row.afterFailedChecks, 0, false, row.validationIncomplete);
    row.triageTier = triage.tier;
    row.effortScore = triage.effortScore;
}

}  // namespace

void describe_copy(BatchFileSummary& row, const json& copy_analysis) {
    // The row's current profileName is the fallback for a copy analysis that names no profile.
    const BatchFileSummary copy = row_from_analysis(
        copy_analysis, RowSource{row.filePath, row.relPath, row.fileName, row.profileName, kRowIssueLines});
    row.describes = "output";
    row.pageCount = copy.pageCount;
    row.title = copy.title;
    row.language = copy.language;
    row.pdfUaPart = copy.pdfUaPart;
    row.isLikelyScanned = copy.isLikelyScanned;
    row.hasStructTree = copy.hasStructTree;
    // The copy's verdict goes only into the after-fields, and row.compliant keeps the input's
    // verdict.
    row.afterCompliant = copy.compliant;
    row.afterFailedRules = copy.failedRules;
    row.afterFailedChecks = copy.failedChecks;
    row.autoFixableChecks = copy.autoFixableChecks;
    row.manualChecks = copy.manualChecks;
    row.topIssues = copy.topIssues;
    row.validationIncomplete = copy.validationIncomplete;
    row.validationError = copy.validationError;
    triage_copy(row);
}

void describe_unchecked_copy(BatchFileSummary& row, const std::string& error) {
    row.describes = "output";
    row.afterCompliant = false;
    row.afterFailedRules = 0;
    row.afterFailedChecks = 0;
    row.autoFixableChecks = 0;
    row.manualChecks = 0;
    row.topIssues.clear();
    // Marking the row incomplete makes compute_triage return the "incomplete" tier with effort
    // 100.
    row.validationIncomplete = true;
    row.validationError = "the copy could not be checked (" + error + ")";
    triage_copy(row);
}

}  // namespace ovra::batch_reports
