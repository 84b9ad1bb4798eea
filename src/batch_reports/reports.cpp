// CSV and HTML compliance reports.
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "paths.hpp"
#include "report_format.hpp"
#include "rows.hpp"

namespace ovra::batch_reports {

namespace {

constexpr std::size_t kSingleIssueLines = 6;

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

std::string_view trim(std::string_view s) {
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    const std::size_t first = s.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

enum class Status { pass, needs_fix, error, incomplete };

Status status_of(const BatchFileSummary& row) {
    if (row.error) return Status::error;
    if (row.validationIncomplete) return Status::incomplete;
    return effectively_compliant(row) ? Status::pass : Status::needs_fix;
}

// Which file the row's findings are about, in the words of the report's columns.
std::string_view described_file(const BatchFileSummary& row) {
    if (row.describes == "output") return "Output Artifact";
    if (row.describes == "unsaved") return "Unsaved Edits (not exported)";
    return "Input Document";
}

// What a validation that did not complete found: nothing that can be called a result.
std::string incomplete_note(const BatchFileSummary& row) {
    return "Validation did not complete: " + row.validationError.value_or("the validator stopped before a verdict") +
           ". Zero failures here are not a result.";
}

std::string csv_visual_diff(const BatchFileSummary& row) {
    if (row.visualDiffZero == true) return "0px Verified";
    if (row.visualDiffZero == false && row.visualDiffChangedPixels) {
        return std::to_string(*row.visualDiffChangedPixels) + "px changed";
    }
    return "N/A";
}

std::string html_visual_diff(const BatchFileSummary& row) {
    if (row.visualDiffZero == true) return "<span class='badge pass'>0px Diff</span>";
    if (row.visualDiffZero == false && row.visualDiffChangedPixels) {
        return "<span class='badge warn'>" + std::to_string(*row.visualDiffChangedPixels) + "px</span>";
    }
    return "—";
}

std::string csv_line(const BatchFileSummary& row) {
    static constexpr std::string_view kStatus[] = {"MACHINE_PASS", "NEEDS_FIX", "ERROR", "INCOMPLETE"};
    static constexpr std::string_view kReview[] = {
        "Required (Verify heading semantics, table header speech, alt-text accuracy & reading order)",
        "Pending Fix (Resolve automated failures, then complete human review)", "Blocked (Error)",
        "Blocked (Validation did not complete)"};
    const auto s = static_cast<std::size_t>(status_of(row));
    const std::string cells[] = {
        csv_field(row.relPath),
        csv_field(report_display_path(row.relPath, row.fixedOutputPath).value_or("")),
        csv_field(kStatus[s]),
        csv_field(kReview[s]),
        csv_field(triage_label(row.triageTier)),
        std::to_string(row.effortScore),
        csv_field(row.profileName),
        std::to_string(row.pageCount),
        std::to_string(row.failedRules),
        std::to_string(row.failedChecks),
        std::to_string(row.afterFailedRules.value_or(row.failedRules)),
        std::to_string(current_failed_checks(row)),
        std::to_string(row.autoFixableChecks),
        csv_field(csv_visual_diff(row)),
        row.isLikelyScanned ? "Yes" : "No",
        csv_field(row.title),
        csv_field(row.language),
        csv_field(joined(row.actionsApplied, "; ")),
        csv_field(joined(row.topIssues, "; ")),
        csv_field(described_file(row)),
    };
    std::string line = cells[0];
    for (std::size_t i = 1; i < std::size(cells); ++i) line += "," + cells[i];
    return line + "\n";
}

std::string html_notes(const BatchFileSummary& row, const std::string& flavour) {
    if (row.error) return html_escape(*row.error);
    std::vector<std::string> lines;
    if (row.describes != "input") lines.push_back("Describes: " + html_escape(described_file(row)));
    if (const auto declared = declared_other_part(row, flavour)) {
        lines.push_back("Declares PDF/UA-" + *declared + "; checked against PDF/UA-" + *profile_part(flavour));
    }
    if (row.validationIncomplete) lines.push_back(html_escape(incomplete_note(row)));
    if (!effectively_compliant(row) && !row.topIssues.empty()) {
        lines.push_back("Remaining: " + html_escape(joined(row.topIssues, " · ")));
    }
    if (!row.actionsApplied.empty()) lines.push_back("Applied: " + html_escape(joined(row.actionsApplied, " · ")));
    if (effectively_compliant(row) && row.actionsApplied.empty()) {
        lines.push_back("0 machine-checkable PDF/UA errors (human review required)");
    }
    return joined(lines, "<br />");
}

std::string html_row(const BatchFileSummary& row, const std::string& flavour) {
    static constexpr std::string_view kStatus[] = {
        "<span class='badge pass'>MACHINE PASS</span>", "<span class='badge fail'>NEEDS FIX</span>",
        "<span class='badge err'>ERROR</span>", "<span class='badge err'>INCOMPLETE</span>"};
    static constexpr std::string_view kReview[] = {"<span class='badge warn'>Required</span>", "Pending Fix",
                                                   "<span class='badge err'>Blocked (Error)</span>",
                                                   "<span class='badge err'>Blocked (Incomplete)</span>"};
    const auto s = static_cast<std::size_t>(status_of(row));
    const auto display = report_display_path(row.relPath, row.fixedOutputPath);
    const std::string output = display ? "<span class='mono'>" + html_escape(*display) + "</span>" : "—";
    const std::string effort = html_escape(triage_label(row.triageTier)) + " <span class='mono'>(" +
                               std::to_string(row.effortScore) + "/100)</span>";
    // A count from a check that did not complete is no count of what is left.
    const std::string now = row.validationIncomplete ? "?" : std::to_string(current_failed_checks(row));
    const std::string checks =
        row.afterFailedChecks && (*row.afterFailedChecks != row.failedChecks || row.validationIncomplete)
            ? "<strong>" + std::to_string(row.failedChecks) + " → " + now + "</strong>"
            : now;
    const std::string language = html_escape(row.language.empty() ? "Missing" : row.language);
    return "<tr><td class='mono'>" + html_escape(row.relPath) + "</td><td>" + output + "</td><td>" +
           std::string(kStatus[s]) + "</td><td>" + std::string(kReview[s]) + "</td><td>" + effort + "</td><td>" +
           std::to_string(row.pageCount) + "</td><td class='mono'>" + checks + "</td><td>" + html_visual_diff(row) +
           "</td><td>" + language + "</td><td class='notes'>" + html_notes(row, flavour) + "</td></tr>\n";
}

constexpr std::string_view kStyle = R"(<style>
body{margin:0;padding:32px;background:#f8fafc;color:#0f172a;font-family:-apple-system,BlinkMacSystemFont,'Segoe UI',Roboto,Helvetica,Arial,sans-serif}
.sheet{max-width:1180px;margin:0 auto;background:#fff;border:1px solid #cbd5e1;border-radius:14px;padding:32px;box-shadow:0 10px 30px rgba(15,23,42,.08)}
header{display:flex;justify-content:space-between;align-items:flex-start;gap:16px;border-bottom:2px solid #0f172a;padding-bottom:16px}
h1{font-size:1.5rem;margin:0 0 6px}
.sub{color:#475569;font-size:.88rem;margin:0}
.seal{background:#ecfdf5;border:1px solid #a7f3d0;color:#065f46;border-radius:999px;padding:6px 12px;font-size:.78rem;font-weight:800;white-space:nowrap}
.kpis{display:grid;grid-template-columns:repeat(4,1fr);gap:12px;margin:20px 0}
.kpi{background:#f8fafc;border:1px solid #dbe4ee;border-radius:10px;padding:14px}
.kpi span{display:block;font-size:.75rem;text-transform:uppercase;color:#64748b;font-weight:700}
.kpi strong{font-size:1.6rem}
table{width:100%;border-collapse:collapse;font-size:.82rem}
th,td{text-align:left;vertical-align:top;padding:10px 8px;border-bottom:1px solid #e2e8f0}
th{background:#0f172a;color:#fff;font-size:.74rem;text-transform:uppercase;font-weight:700}
.mono{font-family:ui-monospace,SFMono-Regular,Menlo,monospace;font-size:.77rem}
.notes{color:#475569;max-width:360px}
.badge{display:inline-block;padding:2px 8px;border-radius:999px;font-size:.7rem;font-weight:800;white-space:nowrap}
.badge.pass{background:#dcfce7;color:#166534}
.badge.fail{background:#fee2e2;color:#991b1b}
.badge.err,.badge.warn{background:#fef3c7;color:#92400e}
footer{display:flex;justify-content:space-between;gap:16px;margin-top:24px;padding-top:12px;border-top:1px solid #e2e8f0;font-size:.78rem;color:#64748b}
@media print{body{background:none;padding:0}.sheet{border:none;box-shadow:none;padding:0}}
</style>)";

std::uint64_t unix_seconds_now() {
    const auto s =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return s > 0 ? static_cast<std::uint64_t>(s) : 0;
}

}  // namespace

namespace {

// Whether a spreadsheet may run the cell as a formula. Titles and names come from the documents, so
// any of them may try. An import that trims white space first (LibreOffice's "Trim spaces", for one)
// reaches a formula behind spaces, line feeds or no-break spaces, and East Asian input methods turn
// the full-width signs into the ASCII ones.
bool may_start_formula(std::string_view text) {
    if (!text.empty() && (text.front() == '\t' || text.front() == '\r')) return true;
    for (const char32_t cp : utf8_code_points(text)) {
        if (is_unicode_whitespace(cp)) continue;
        switch (cp) {
            case U'=':
            case U'+':
            case U'-':
            case U'@':
            case U'\uFF1D':  // full-width = + - @
            case U'\uFF0B':
            case U'\uFF0D':
            case U'\uFF20':
                return true;
            default:
                return false;
        }
    }
    return false;
}

}  // namespace

std::string csv_field(std::string_view text) {
    std::string cell;
    if (may_start_formula(text)) cell += '\'';
    cell += text;
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
    std::string quoted = "\"";
    for (char c : cell) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::optional<std::string> report_display_path(std::string_view rel_path,
                                               const std::optional<std::string>& fixed_output_path) {
    if (!fixed_output_path) return std::nullopt;
    const std::string_view fixed = trim(*fixed_output_path);
    if (fixed.empty()) return std::nullopt;
    const auto last = file_name(fixed);
    const std::string name = last ? utf8_lossy(*last) : std::string(fixed);
    const auto parent = parent_path(rel_path);
    if (!parent || parent->empty() || *parent == ".") return name;
    std::string folder = utf8_lossy(*parent);
    for (char& c : folder) {
        if (c == '\\') c = '/';
    }
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    return folder + "/" + name;
}

bool is_csv_format(std::string_view format) { return ascii_lower(format) == "csv"; }

std::string build_csv(const std::vector<BatchFileSummary>& rows) {
    std::string out =
        "File,Output Artifact,Automated Status,Human Review,Triage Tier,Effort Score,Standard,Pages,"
        "Before Failed Rules,Before Failed Checks,After Failed Rules,After Failed Checks,Auto-Fixable Checks,"
        "Visual Diff (150 DPI),Scanned Warning,Document Title,Language,Actions Applied,Top Failing Clauses,"
        "Findings Describe\n";
    for (const BatchFileSummary& row : rows) out += csv_line(row);
    return out;
}

std::string build_html(const std::string& title, const std::string& flavour, const std::vector<BatchFileSummary>& rows,
                       std::uint64_t report_id, std::optional<std::uint64_t> verified_rewrites) {
    std::uint64_t passing = 0;
    std::uint64_t zero_diff = 0;
    for (const BatchFileSummary& row : rows) {
        if (status_of(row) == Status::pass) ++passing;
        if (row.visualDiffZero == true) ++zero_diff;
    }
    if (verified_rewrites) zero_diff = *verified_rewrites;
    const std::string t = html_escape(title);
    std::string out;
    out += "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    out += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n";
    out += "<title>" + t + " — Ovra PDF/UA Compliance Audit Report</title>\n";
    out += std::string(kStyle) + "\n</head>\n<body>\n<div class=\"sheet\">\n";
    out += "  <header>\n    <div>\n      <h1>" + t + "</h1>\n";
    out += "      <p class=\"sub\">Generated locally by Ovra (veraPDF " OVRA_VERAPDF_VERSION
           " + Apache PDFBox " OVRA_PDFBOX_VERSION " + PDFium) · Profile: <strong>" +
           html_escape(ascii_upper(flavour)) + "</strong> · Report ID: " + std::to_string(report_id) + "</p>\n";
    out += "    </div>\n    <div class=\"seal\">100% OFFLINE AUDIT · 0 BYTES UPLOADED</div>\n  </header>\n";
    out += "  <section class=\"kpis\">\n";
    out += "    <div class=\"kpi\"><span>Total PDFs Audited</span><strong>" + std::to_string(rows.size()) +
           "</strong></div>\n";
    out += "    <div class=\"kpi\"><span>Machine-Checkable Pass (0 Errors)</span><strong style=\"color:#059669\">" +
           std::to_string(passing) + "</strong></div>\n";
    out += "    <div class=\"kpi\"><span>Remaining Issues</span><strong style=\"color:#dc2626\">" +
           std::to_string(rows.size() - passing) + "</strong></div>\n";
    out += "    <div class=\"kpi\"><span>0px Visual Diff Verified</span><strong>" + std::to_string(zero_diff) +
           "</strong></div>\n";
    out += "  </section>\n  <table>\n    <thead>\n";
    out +=
        "      <tr><th>Input Document</th><th>Output Artifact</th><th>Automated Status</th><th>Human Review</th>"
        "<th>Effort Triage</th><th>Pages</th><th>Checks</th><th>Visual Diff</th><th>Lang</th>"
        "<th>Audit Details &amp; Remediation Summary</th></tr>\n";
    out += "    </thead>\n    <tbody>\n";
    for (const BatchFileSummary& row : rows) out += html_row(row, flavour);
    out += "    </tbody>\n  </table>\n  <footer>\n";
    out +=
        "    <span>Machine-Checkable PDF/UA &amp; WCAG Validation Record (heading semantics, table header speech, "
        "alt-text accuracy &amp; reading order still require human review)</span>\n";
    out += "    <span>Tip: Use File → Print → Save as PDF to archive.</span>\n";
    out += "  </footer>\n</div>\n</body>\n</html>";
    return out;
}

namespace {

Result<std::string> write_report(const std::string& destination, const std::string& format, const std::string& title,
                                 const std::string& flavour, const std::vector<BatchFileSummary>& rows,
                                 std::optional<std::uint64_t> verified_rewrites) {
    if (const auto parent = parent_path(destination); parent && !parent->empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(*parent, ignored);  // a failure shows in the write
    }
    const std::uint64_t report_id = unix_seconds_now();
    const std::string text =
        is_csv_format(format) ? build_csv(rows) : build_html(title, flavour, rows, report_id, verified_rewrites);
    const int e = replace_file_atomically(destination, [&](int fd) { return write_fully(fd, text); });
    if (e != 0) return err("Failed writing compliance report to " + quoted_path(destination) + ": " + io_error_text(e));
    return utf8_lossy(destination);
}

}  // namespace

Result<std::string> export_compliance_report(const std::string& destination, const std::string& format,
                                             const std::string& title, const std::string& flavour,
                                             const std::vector<BatchFileSummary>& rows) {
    return write_report(destination, format, title, flavour, rows, std::nullopt);
}

Result<std::string> export_single_audit_report(const std::string& destination, const std::string& format,
                                               const std::string& display_name, const std::string& flavour,
                                               const json& analysis, const SingleReportSubject& subject) {
    BatchFileSummary row = single_analysis_to_row(display_name, analysis);
    row.describes = subject.describes;
    row.fixedOutputPath = subject.exportedPath;
    if (subject.verifiedRewrites > 0) {
        row.visualDiffZero = true;
        row.visualDiffChangedPixels = 0;
    }
    const std::string title =
        single_audit_title(display_name) + (subject.describes == "unsaved" ? " (unsaved edits)" : "");
    return write_report(destination, format, title, flavour, {row}, subject.verifiedRewrites);
}

BatchFileSummary single_analysis_to_row(const std::string& display_name, const json& analysis) {
    const json inspection = analysis.is_object() ? analysis.value("inspection", json()) : json();
    const json path = inspection.is_object() ? inspection.value("filePath", json()) : json();
    const std::string file_path = path.is_string() ? path.get<std::string>() : display_name;
    return row_from_analysis(analysis, RowSource{file_path, display_name, display_name, "PDF/UA-1", kSingleIssueLines});
}

std::string single_audit_title(const std::string& display_name) { return "PDF/UA Compliance Audit — " + display_name; }

}  // namespace ovra::batch_reports
