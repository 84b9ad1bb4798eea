/*
 * Checks how compliance reports are built from batch rows. This covers the cell helpers for CSV
 * quoting, HTML escaping, shown output paths and format choice, and the full CSV text and HTML
 * page against fixed golden output. It also covers writing a report to disk and building one row
 * from a single-file analysis. `sample_rows` supplies five rows, one per outcome the reports tell
 * apart, and the CSV golden, HTML golden and export tests share them. Disk tests run inside a
 * `TempDir` and check its contents afterward.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "files.hpp"
#include "report_format.hpp"
#include "temp_dir.hpp"

namespace ovra::batch_reports {
namespace {

using testsupport::TempDir;
using namespace testfiles;

// Sorts the names so the result does not depend on `readdir` order. Returns an empty list if the
// folder cannot be opened.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// With no '/', `rfind` gives `npos`, and `npos + 1` wraps to 0, so "scan.pdf" gives "scan.pdf".
// With "a/b/c.pdf", `rfind` gives 3, which yields "c.pdf".
BatchFileSummary row(const std::string& rel_path) {
    BatchFileSummary r;
    r.filePath = "/in/" + rel_path;
    r.relPath = rel_path;
    r.fileName = rel_path.substr(rel_path.rfind('/') + 1);
    r.profileName = "PDF/UA-1";
    return r;
}

// One row of every kind the reports tell apart.
std::vector<BatchFileSummary> sample_rows() {
    // Repaired row: the title holds a comma, quotes and tags to exercise CSV quoting and HTML
    // escaping. `visualDiffZero` true prints as "0px Verified".
    BatchFileSummary fixed = row("a/b/c.pdf");
    fixed.pageCount = 4;
    fixed.title = "Budget, \"draft\" <b>2024</b>";
    fixed.language = "en-US";
    fixed.failedRules = 3;
    fixed.failedChecks = 12;
    fixed.autoFixableChecks = 12;
    fixed.fixedOutputPath = "/out/a/b/c_PDFUA_Fixed.pdf";
    fixed.afterCompliant = true;
    fixed.afterFailedRules = 0;
    fixed.afterFailedChecks = 0;
    fixed.visualDiffZero = true;
    fixed.visualDiffChangedPixels = 0;
    fixed.triageTier = "pass";
    fixed.describes = "output";
    fixed.actionsApplied = {"[LANG] Set language", "[SAFE_SAVE] Existing file preserved; saved as c_PDFUA_Fixed.pdf"};

    // Failing row: its path and title start with '=' and '+' to check that such cells are marked
    // as text. It lists two top issues, which the CSV joins with "; ".
    BatchFileSummary failing = row("=HYPERLINK(x).pdf");
    failing.pageCount = 2;
    failing.title = "+SUM(A1)";
    failing.failedRules = 5;
    failing.failedChecks = 12;
    failing.autoFixableChecks = 2;
    failing.manualChecks = 10;
    failing.afterFailedRules = 4;
    failing.afterFailedChecks = 3;
    failing.afterCompliant = false;
    failing.triageTier = "manual_review";
    failing.effortScore = 56;
    failing.topIssues = {"[06-001] Missing title (1x)", "Figure <alt> (2x)"};

    // Rejected by the visual check: the set `error` gives ERROR / Blocked, and the 57 changed
    // pixels show as "57px changed".
    BatchFileSummary rejected = row("scan.pdf");
    rejected.isLikelyScanned = true;
    rejected.hasStructTree = false;
    rejected.failedChecks = 1;
    rejected.error =
        "Batch Auto-Fix aborted: 150 DPI visual safety check detected 57 changed pixel(s) (max RMSE 0.001). "
        "Output was discarded to preserve visual fidelity.";
    rejected.visualDiffZero = false;
    rejected.visualDiffChangedPixels = 57;
    rejected.triageTier = "error";
    rejected.effortScore = 100;

    // Already compliant: an output path of spaces only counts as no output, so its Output Artifact
    // cell is empty.
    BatchFileSummary clean = row("clean.pdf");
    clean.compliant = true;
    clean.language = "de";
    clean.triageTier = "pass";
    clean.fixedOutputPath = "   ";

    // The validator could not read it: its zero failures are no result.
    BatchFileSummary unread = row("loop.pdf");
    unread.pageCount = 2;
    unread.validationIncomplete = true;
    unread.validationError = "Page tree loop found";
    unread.triageTier = "incomplete";
    unread.effortScore = 100;
    // The order here is the row order in both golden outputs.
    return {fixed, failing, rejected, clean, unread};
}

// From the table: the cell is quoted and its quotes doubled when it holds a comma, a quote, CR or
// LF. A leading tab or CR is marked with `'` at once. Otherwise spaces, line breaks, no-break and
// ideographic spaces are looked past. If the next character is =, +, - or @, or the full-width
// form of one, the cell gets `'` at the very start. Quoting then wraps the marked text.
TEST(ReportCells, CsvFieldQuotesAndNeutralisesFormulas) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"line\nbreak", "\"line\nbreak\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"=1+2", "'=1+2"},
        {"+1", "'+1"},
        {"-1", "'-1"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        {"=A1,\"B\"", "\"'=A1,\"\"B\"\"\""},
        {"a=b", "a=b"},
        // Behind white space that an import may trim: LibreOffice's "Trim spaces" runs " =1+41".
        {" =1+41", "' =1+41"},
        {"   +1", "'   +1"},
        {"\n=1+41", "\"'\n=1+41\""},
        {"\n \r\n@SUM(A1)", "\"'\n \r\n@SUM(A1)\""},
        {"\u00a0=1+41", "'\u00a0=1+41"},
        {"\u3000-1", "'\u3000-1"},
        // Full-width signs, which East Asian input turns into formulas.
        {"\uff1d1+41", "'\uff1d1+41"},
        {"\uff0b1", "'\uff0b1"},
        {"\uff0d1", "'\uff0d1"},
        {"\uff20SUM(A1)", "'\uff20SUM(A1)"},
        {" \uff1d1", "' \uff1d1"},
        // White space before anything else, and signs inside the text, stay as they are.
        {" plain", " plain"},
        {"\u00a0text", "\u00a0text"},
        {"\nline", "\"\nline\""},
        {"   ", "   "},
        {"a \uff1d b", "a \uff1d b"},
        {"x-1", "x-1"},
    };
    for (const auto& c : cases) EXPECT_EQ(csv_field(c.in), c.out) << c.in;
}

// The second check shows that text which is already escaped gets escaped again, not left alone.
TEST(ReportCells, HtmlEscapeReplacesAllFiveCharacters) {
    EXPECT_EQ(html_escape("<a href=\"x\">Tom's & Jerry's</a>"),
              "&lt;a href=&quot;x&quot;&gt;Tom&#39;s &amp; Jerry&#39;s&lt;/a&gt;");
    EXPECT_EQ(html_escape("&amp;"), "&amp;amp;");
}

// Cases: the folder part of the relative path is joined with the file name of the trimmed fixed
// path. "./" is dropped, and backslashes become '/'. A blank or absent path gives none. "/out/.."
// has no file name and is returned unchanged. An invalid byte becomes U+FFFD (EF BF BD).
TEST(ReportCells, DisplayPathIsTheCopyInsideTheOutputFolder) {
    struct Case {
        const char* rel;
        std::optional<std::string> fixed;
        std::optional<std::string> shown;
    } cases[] = {
        {"a/b/c.pdf", "/out/a/b/c_PDFUA_Fixed.pdf", "a/b/c_PDFUA_Fixed.pdf"},
        {"c.pdf", "/out/c_PDFUA_Fixed.pdf", "c_PDFUA_Fixed.pdf"},
        {"./c.pdf", "/out/c_PDFUA_Fixed.pdf", "c_PDFUA_Fixed.pdf"},
        {"a\\b/c.pdf", "/out/x.pdf", "a/b/x.pdf"},
        {"c.pdf", "  /out/c_PDFUA_Fixed.pdf \n", "c_PDFUA_Fixed.pdf"},
        {"c.pdf", "   ", std::nullopt},
        {"c.pdf", std::nullopt, std::nullopt},
        {"c.pdf", "/out/..", "/out/.."},
        {"sub/c.pdf", "/out/sub/\xff.pdf", "sub/\xEF\xBF\xBD.pdf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(report_display_path(c.rel, c.fixed), c.shown) << c.rel << " " << c.fixed.value_or("<none>");
    }
}

// The match ignores case but is otherwise exact, with no trimming and no other names accepted.
TEST(ReportCells, OnlyTheThreeLettersCsvSelectCsv) {
    for (const char* f : {"csv", "CSV", "cSv"}) EXPECT_TRUE(is_csv_format(f)) << f;
    for (const char* f : {"html", "pdf", "", " csv", "csv ", "csvx", "tsv"}) EXPECT_FALSE(is_csv_format(f)) << f;
}

// Twenty columns, one row per input in order. Repaired rows report MACHINE_PASS from the after-fix
// results. Unset after-fix counts show the before counts: the rejected row gives 0 and 1. Unset
// visual results print N/A, and empty lists leave blank cells.
TEST(ReportText, CsvGolden) {
    const std::string expected =
        "File,Output Artifact,Automated Status,Human Review,Triage Tier,Effort Score,Standard,Pages,"
        "Before Failed Rules,Before Failed Checks,After Failed Rules,After Failed Checks,Auto-Fixable Checks,"
        "Visual Diff (150 DPI),Scanned Warning,Document Title,Language,Actions Applied,Top Failing Clauses,"
        "Findings Describe\n"
        "a/b/c.pdf,a/b/c_PDFUA_Fixed.pdf,MACHINE_PASS,\"Required (Verify heading semantics, table header speech, "
        "alt-text accuracy & reading order)\",Machine Pass (Human Review Required),0,PDF/UA-1,4,3,12,0,0,12,"
        "0px Verified,No,\"Budget, \"\"draft\"\" <b>2024</b>\",en-US,[LANG] Set language; [SAFE_SAVE] Existing "
        "file preserved; saved as c_PDFUA_Fixed.pdf,,Output Artifact\n"
        "'=HYPERLINK(x).pdf,,NEEDS_FIX,\"Pending Fix (Resolve automated failures, then complete human review)\","
        "Manual Visual Fix,56,PDF/UA-1,2,5,12,4,3,2,N/A,No,'+SUM(A1),,,[06-001] Missing title (1x); "
        "Figure <alt> (2x),Input Document\n"
        "scan.pdf,,ERROR,Blocked (Error),Error,100,PDF/UA-1,0,0,1,0,1,0,57px changed,Yes,,,,,Input Document\n"
        "clean.pdf,,MACHINE_PASS,\"Required (Verify heading semantics, table header speech, alt-text accuracy & "
        "reading order)\",Machine Pass (Human Review Required),0,PDF/UA-1,0,0,0,0,0,0,N/A,No,,de,,,Input Document\n"
        "loop.pdf,,INCOMPLETE,Blocked (Validation did not complete),Validation Incomplete,100,PDF/UA-1,2,0,0,0,0,0,"
        "N/A,No,,,,,Input Document\n";
    EXPECT_EQ(build_csv(sample_rows()), expected);
    // The expected text here is the first line with its newline, so even an empty report ends its
    // header line.
    EXPECT_EQ(build_csv({}), expected.substr(0, expected.find('\n') + 1)) << "no rows: the header alone";
}

TEST(ReportText, HtmlGolden) {
    // An empty read means the golden file is missing, so that case fails here rather than as a
    // long text mismatch. The title carries markup to check that it is escaped.
    const std::string golden = read(std::string(OVRA_BATCH_GOLDEN_DIR) + "/report.html");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(build_html("Q3 <b>Audit</b> & \"Review\"", "ua1", sample_rows(), 1700000000), golden);
}

// With no rows, every total is 0 and the body is empty. The profile is shown in upper case, and
// the time argument appears as the Report ID. The page has no script and does not end with a
// newline.
TEST(ReportText, HtmlWithoutRowsShowsZerosAndAnEmptyBody) {
    const std::string html = build_html("Empty", "wcag22", {}, 0);
    EXPECT_NE(html.find("<span>Total PDFs Audited</span><strong>0</strong>"), std::string::npos);
    EXPECT_NE(html.find("<strong style=\"color:#059669\">0</strong>"), std::string::npos);
    EXPECT_NE(html.find("<strong style=\"color:#dc2626\">0</strong>"), std::string::npos);
    EXPECT_NE(html.find("<span>0px Visual Diff Verified</span><strong>0</strong>"), std::string::npos);
    EXPECT_NE(html.find("    <tbody>\n    </tbody>\n"), std::string::npos);
    EXPECT_NE(html.find("Profile: <strong>WCAG22</strong> · Report ID: 0</p>"), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_NE(html.back(), '\n');
}

// A file that declares another PDF/UA part than the profile checks says so in the report.
TEST(ReportText, HtmlNamesTheDeclaredPartWhenTheProfileChecksAnother) {
    // A note appears only for a ua1/ua2 profile, in any case, when the trimmed declared part is 1
    // or 2 and differs from the checked one. wcag22, part 3 and an empty part give none.
    struct Case {
        const char* flavour;
        const char* declared;
        const char* note;  // "" = none
    } cases[] = {
        {"ua1", "2", "Declares PDF/UA-2; checked against PDF/UA-1"},
        {"UA2", " 1 ", "Declares PDF/UA-1; checked against PDF/UA-2"},
        {"ua1", "1", ""},
        {"ua2", "2", ""},
        {"wcag22", "2", ""},
        {"ua1", "3", ""},
        {"ua1", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.flavour) + " declared " + c.declared);
        BatchFileSummary r = row("a.pdf");
        r.pdfUaPart = c.declared;
        const std::string html = build_html("T", c.flavour, {r}, 0);
        // An empty `note` means the page must not mention a declared part at all.
        if (*c.note != '\0') {
            EXPECT_NE(html.find(c.note), std::string::npos);
        } else {
            EXPECT_EQ(html.find("Declares PDF/UA"), std::string::npos);
        }
    }
}

TEST(ReportExport, WritesCsvOrHtmlThroughATemporaryFileAndNamesFailures) {
    TempDir dir("ovra-report");
    const auto rows = sample_rows();

    const std::string nested = dir.file("x/y/report.txt");
    // The format argument alone decides the output: "CsV" picks CSV even though the destination
    // ends in ".txt".
    auto csv = export_compliance_report(nested, "CsV", "T", "ua1", rows);
    ASSERT_TRUE(csv.ok()) << csv.error();
    EXPECT_EQ(csv.value(), nested);
    EXPECT_EQ(read(nested), build_csv(rows)) << "missing folders are created; the extension plays no part";

    const std::string html_dest = dir.file("report.csv");
    // Fills the destination beforehand so the test can show the export replaces a file rather than
    // only creating one.
    std::ofstream(html_dest) << "OLD";
    // " csv" fails `is_csv_format` because of its space, so HTML is written even to a ".csv" name.
    auto html = export_compliance_report(html_dest, " csv", "T", "ua1", rows);
    ASSERT_TRUE(html.ok()) << html.error();
    EXPECT_EQ(read(html_dest).substr(0, 15), "<!doctype html>") << "an existing file is replaced";
    // Only the report and the folder created for the nested export may remain after both writes.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"report.csv", "x"})) << "no temporary file is left";

    const std::string folder = dir.file("x");
    // The destination is an existing folder, so the write fails. The error names the quoted path
    // and the operating system's text for EISDIR.
    auto failed = export_compliance_report(folder, "csv", "T", "ua1", rows);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(),
              "Failed writing compliance report to " + quoted_path(folder) + ": " + os_error_text(EISDIR));
}

TEST(SingleReport, RowFromAnAnalysisWithFallbacks) {
    json analysis = json::parse(R"({
      "inspection": {"filePath": "/docs/Syllabus.pdf", "pageCount": 9, "title": "Syllabus", "language": "en",
                     "pdfUaPart": "1", "isLikelyScanned": false},
      "validation": {"compliant": false, "failedRules": 2, "failedChecks": 9, "autoFixableCheckCount": 8,
                     "issues": [{"matterhornCode": "01-004", "title": "Tagged content", "failedChecks": 3},
                                {"matterhornCode": "", "title": "No code", "failedChecks": 1},
                                5, {"title": "Fraction", "failedChecks": 1.5}, {}, {"title": "sixth"},
                                {"title": "seventh"}]}})");
    // `manualChecks` is `failedChecks` minus `autoFixableCheckCount`: 9 - 8 = 1. Top issues keep
    // six of the seven entries, in the form "[code] title (Nx)". The code is left out when it is
    // empty or absent. A non-object entry, an absent count or a fractional count gives count 0,
    // and an absent title gives empty text.
    const BatchFileSummary r = single_analysis_to_row("Syllabus.pdf", analysis);
    EXPECT_EQ(r.filePath, "/docs/Syllabus.pdf");
    EXPECT_EQ(r.relPath, "Syllabus.pdf");
    EXPECT_EQ(r.fileName, "Syllabus.pdf");
    EXPECT_EQ(r.pageCount, 9u);
    EXPECT_TRUE(r.hasStructTree) << "absent: true";
    EXPECT_EQ(r.profileName, "PDF/UA-1");
    EXPECT_EQ(r.manualChecks, 1u);
    EXPECT_EQ((Triage{r.triageTier, r.effortScore}), (Triage{"quick_win", 32}));
    const std::vector<std::string> issues = {
        "[01-004] Tagged content (3x)", "No code (1x)", " (0x)", "Fraction (0x)", " (0x)", "sixth (0x)"};
    EXPECT_EQ(r.topIssues, issues);
    EXPECT_FALSE(r.fixedOutputPath || r.visualDiffZero || r.error);

    // Input that is not an object leaves `filePath` as the given name, and with no verdict the
    // triage falls to "incomplete" with effort 100.
    const BatchFileSummary bare = single_analysis_to_row("x.pdf", json("not an analysis"));
    EXPECT_EQ(bare.filePath, "x.pdf");
    EXPECT_EQ((Triage{bare.triageTier, bare.effortScore}), (Triage{"incomplete", 100})) << "no verdict: no pass";
    EXPECT_EQ(single_audit_title("Syllabus.pdf"), "PDF/UA Compliance Audit — Syllabus.pdf");

    // In the CSV, this row has no output artifact, shows NEEDS_FIX and N/A for the visual diff,
    // and carries its title and language through.
    const std::string csv = build_csv({r});
    EXPECT_NE(csv.find("\nSyllabus.pdf,,NEEDS_FIX,"), std::string::npos);
    EXPECT_NE(csv.find(",N/A,No,Syllabus,en,,"), std::string::npos);
}

}  // namespace
}  // namespace ovra::batch_reports
