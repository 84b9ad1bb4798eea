/*
 * Checks how batch scan records are read from JSON and written back as text. `read_file_summary`,
 * `read_scan_report` and `read_file_summaries` each return a `Result` that holds either the record
 * or one exact error text. The tests compare that text word for word. Every row case starts from
 * the single text `kRowText`; the helpers then drop, replace or add members, or turn the object
 * into its positional array form. Table tests cover accepted and rejected inputs. The round-trip
 * tests check that `to_json_text` writes fields in a fixed order and that reading the output back
 * gives an equal record.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "batch_reports.hpp"

namespace ovra::batch_reports {
namespace {

// Serves as both the input row and the exact text `to_json_text` must produce for it. Its member
// order, its lack of spaces and its explicit nulls must therefore match the writer, or the golden
// comparisons below fail.
const char* const kRowText =
    R"({"filePath":"/f/a.pdf","relPath":"a.pdf","fileName":"a.pdf","pageCount":3,"title":"T","language":"en",)"
    R"("pdfUaPart":"1","isLikelyScanned":false,"hasStructTree":true,"compliant":false,"profileName":"PDF/UA-1",)"
    R"("failedRules":2,"failedChecks":5,"autoFixableChecks":1,"manualChecks":4,"triageTier":"quick_win",)"
    R"("effortScore":20,"topIssues":["7.1"],"error":null,"fixedOutputPath":null,"afterCompliant":null,)"
    R"("afterFailedRules":null,"afterFailedChecks":null,"actionsApplied":[],"ocrLinesAdded":null,)"
    R"("visualDiffZero":null,"visualDiffChangedPixels":null,"validationIncomplete":false,"validationError":null,)"
    R"("describes":"input"})";

// Parses anew on each call, so every case edits its own copy and no case sees another's changes.
json full_row() { return json::parse(kRowText); }

// Builds a report with fixed totals and the given `files` value. The reader does not compare the
// totals with the rows: for example, `totalFiles` 1 with an empty `files` array still reads.
json report_with(const json& rows) {
    json r = json::parse(R"({"folderPath":"/f","flavour":"ua1","totalFiles":1,"compliantFiles":0,"failingFiles":1,
      "errorFiles":0,"scannedFiles":0,"totalFailedChecks":5,"totalAutoFixableChecks":1,"elapsedMs":12,"cancelled":false})");
    r["files"] = rows;
    return r;
}

// Takes the object by value and returns the edited copy. A key that is not present is simply
// skipped.
json without(json j, const std::vector<std::string>& keys) {
    for (const auto& k : keys) j.erase(k);
    return j;
}

// Adds the member or overwrites it. The value can be any JSON type, which is how wrong-type cases
// are built.
json with(json j, const std::string& key, json value) {
    j[key] = std::move(value);
    return j;
}

// The row's values in field order, as the array form gives them.
json as_array(const json& row_object) {
    json a = json::array();
    // The thirty names must stay in the writer's field order, because the array form is read by
    // position, not by name.
    for (const char* key : {"filePath",
                            "relPath",
                            "fileName",
                            "pageCount",
                            "title",
                            "language",
                            "pdfUaPart",
                            "isLikelyScanned",
                            "hasStructTree",
                            "compliant",
                            "profileName",
                            "failedRules",
                            "failedChecks",
                            "autoFixableChecks",
                            "manualChecks",
                            "triageTier",
                            "effortScore",
                            "topIssues",
                            "error",
                            "fixedOutputPath",
                            "afterCompliant",
                            "afterFailedRules",
                            "afterFailedChecks",
                            "actionsApplied",
                            "ocrLinesAdded",
                            "visualDiffZero",
                            "visualDiffChangedPixels",
                            "validationIncomplete",
                            "validationError",
                            "describes"}) {
        // `at` throws if a key is missing, so this only works on a complete row such as
        // `full_row()`.
        a.push_back(row_object.at(key));
    }
    return a;
}

// An empty `error` expects the read to succeed; any other expects it to fail with exactly that text.
template <class T>
void expect_outcome(const Result<T>& r, const std::string& error) {
    // An empty string cannot be an expected error, so it serves as the marker for success.
    if (error.empty()) {
        EXPECT_TRUE(r.ok()) << r.error();
    } else {
        // `ASSERT` returns from this helper alone, so `error()` is never compared on a result that
        // unexpectedly succeeded.
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), error);
    }
}

TEST(BatchRecords, RowReaderTable) {
    // Drops the last value (`describes`) to get 29 elements, and the next lines add a trailing
    // null to get 31. Each length has its own error text.
    json short_array = as_array(full_row());
    short_array.erase(short_array.end() - 1);
    json long_array = as_array(full_row());
    long_array.push_back(nullptr);
    // The cases pin down these rules: defaulted fields may be absent, but `topIssues` and
    // `actionsApplied` may not. When several fields are missing, the one earliest in field order
    // is named: `filePath` before `title`. `effortScore` accepts 255 but not 256 (a u8).
    // `pageCount` rejects 3.0 and -1 but takes 2^64-1. Null is refused where a plain boolean or
    // string is expected.
    struct Case {
        std::string name;
        json row;
        std::string error;  // "" = reads
    } cases[] = {
        {"full", full_row(), ""},
        {"defaults",
         without(full_row(),
                 {"hasStructTree", "manualChecks", "triageTier", "effortScore", "validationIncomplete", "describes"}),
         ""},
        {"optionals absent", without(full_row(), {"error", "fixedOutputPath", "ocrLinesAdded", "validationError"}), ""},
        {"unknown key", with(full_row(), "extra", 1), ""},
        {"no topIssues", without(full_row(), {"topIssues"}), "missing field `topIssues`"},
        {"no actionsApplied", without(full_row(), {"actionsApplied"}), "missing field `actionsApplied`"},
        {"first missing wins", without(full_row(), {"title", "filePath"}), "missing field `filePath`"},
        {"effort 255", with(full_row(), "effortScore", 255), ""},
        {"effort 256", with(full_row(), "effortScore", 256), "invalid value: integer `256`, expected u8"},
        {"pageCount 3.0", with(full_row(), "pageCount", 3.0), "invalid type: floating point `3.0`, expected u64"},
        {"pageCount -1", with(full_row(), "pageCount", -1), "invalid value: integer `-1`, expected u64"},
        {"pageCount max", with(full_row(), "pageCount", 18446744073709551615ull), ""},
        {"hasStructTree null", with(full_row(), "hasStructTree", nullptr), "invalid type: null, expected a boolean"},
        {"title null", with(full_row(), "title", nullptr), "invalid type: null, expected a string"},
        {"topIssues of numbers", with(full_row(), "topIssues", json::array({1})),
         "invalid type: integer `1`, expected a string at element 0"},
        {"afterCompliant text", with(full_row(), "afterCompliant", "yes"),
         "invalid type: string \"yes\", expected a boolean"},
        {"array 30", as_array(full_row()), ""},
        {"array 29", short_array, "invalid length 29, expected struct BatchFileSummary with 30 elements"},
        {"array 31", long_array, "invalid length 31, expected fewer elements in array"},
        {"not an object", json("row"), "invalid type: string \"row\", expected struct BatchFileSummary"},
    };
    for (const auto& c : cases) {
        // Tags any failure raised inside `expect_outcome` with the case name, since the loop body
        // is shared by every case.
        SCOPED_TRACE(c.name);
        expect_outcome(read_file_summary(c.row), c.error);
    }
}

// Report-level rules: a missing `cancelled` is accepted, but a null one is not. `elapsedMs` reads
// 2^64-1, while 2^64 arrives as a double and is refused as a floating point. A bad row fails the
// whole report with that row's error. The array form needs exactly 12 elements: eleven scalars,
// then `files`.
TEST(BatchRecords, ReportReaderTable) {
    struct Case {
        std::string name;
        json report;
        std::string error;
    } cases[] = {
        {"full", report_with(json::array({full_row()})), ""},
        {"no cancelled", without(report_with(json::array()), {"cancelled"}), ""},
        {"cancelled null", with(report_with(json::array()), "cancelled", nullptr),
         "invalid type: null, expected a boolean"},
        {"elapsed max", with(report_with(json::array()), "elapsedMs", 18446744073709551615ull), ""},
        {"elapsed past 64 bits", with(report_with(json::array()), "elapsedMs", 18446744073709551616.0),
         "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
        {"bad row", report_with(json::array({full_row(), without(full_row(), {"relPath"})})),
         "missing field `relPath`"},
        {"files not array", report_with(json::object()), "invalid type: map, expected a sequence"},
        {"array 11", json::array({"/f", "ua1", 0, 0, 0, 0, 0, 0, 0, 0, false}),
         "invalid length 11, expected struct BatchScanReport with 12 elements"},
        {"array 12", json::array({"/f", "ua1", 0, 0, 0, 0, 0, 0, 0, 0, false, json::array()}), ""},
        {"array 13", json::array({"/f", "ua1", 0, 0, 0, 0, 0, 0, 0, 0, false, json::array(), 1}),
         "invalid length 13, expected fewer elements in array"},
        {"number", json(5), "invalid type: integer `5`, expected struct BatchScanReport"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_outcome(read_scan_report(c.report), c.error);
    }
    // The plain list reader needs a JSON array; an object gives the same "map" error as a report
    // whose `files` is an object.
    expect_outcome(read_file_summaries(json::object()), "invalid type: map, expected a sequence");
}

// Worked defaults for absent members: `hasStructTree` true, `manualChecks` 0, `triageTier` empty,
// `effortScore` 0, absent optionals unset, `validationIncomplete` false, `describes` "input". For
// the report, `cancelled` defaults to false.
TEST(BatchRecords, DefaultsAndUnsetOptionalsReadAsSpecifiedValues) {
    auto row = read_file_summary(
        without(full_row(), {"hasStructTree", "manualChecks", "triageTier", "effortScore", "error", "visualDiffZero"}));
    ASSERT_TRUE(row.ok()) << row.error();
    EXPECT_TRUE(row.value().hasStructTree);
    EXPECT_EQ(row.value().manualChecks, 0u);
    EXPECT_EQ(row.value().triageTier, "");
    EXPECT_EQ(row.value().effortScore, 0);
    EXPECT_FALSE(row.value().error);
    EXPECT_FALSE(row.value().visualDiffZero);
    EXPECT_FALSE(read_file_summary(without(full_row(), {"validationIncomplete"})).value().validationIncomplete)
        << "a row from a page that does not send the mark completed";
    EXPECT_EQ(read_file_summary(without(full_row(), {"describes"})).value().describes, "input");

    auto report = read_scan_report(without(report_with(json::array()), {"cancelled"}));
    ASSERT_TRUE(report.ok());
    EXPECT_FALSE(report.value().cancelled);
}

TEST(BatchRecords, RowIsWrittenInFieldOrderAndReadsBackTheSame) {
    // The extra member must not stop the read. Writing the row then drops it and prints every
    // unset optional as null, giving back `kRowText` exactly.
    auto row = read_file_summary(with(full_row(), "extra", 1));
    ASSERT_TRUE(row.ok());
    EXPECT_EQ(to_json_text(row.value()), kRowText) << "the unknown member is dropped, nulls are written";

    // Sets every optional and changes the other fields that default when absent. An embedded quote
    // checks escaping, and u64 max checks the widest pixel count.
    BatchFileSummary set = row.value();
    set.error = "engine said \"no\"";
    set.fixedOutputPath = "/out/a_PDFUA_Fixed.pdf";
    set.afterCompliant = true;
    set.afterFailedRules = 0;
    set.afterFailedChecks = 0;
    set.ocrLinesAdded = 7;
    set.visualDiffZero = false;
    set.visualDiffChangedPixels = 18446744073709551615ull;
    set.actionsApplied = {"[A] one", "[SAFE_SAVE] two"};
    set.validationIncomplete = true;
    set.validationError = "Page tree loop found";
    set.describes = "output";
    // Covers both an all-unset and an all-set record, so each optional is round-tripped in both of
    // its states.
    for (const BatchFileSummary& r : {row.value(), set}) {
        auto back = read_file_summary(json::parse(to_json_text(r)));
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(back.value(), r);
    }
    // The array form gives the same record.
    auto from_array = read_file_summary(as_array(json::parse(to_json_text(set))));
    ASSERT_TRUE(from_array.ok()) << from_array.error();
    EXPECT_EQ(from_array.value(), set);
}

TEST(BatchRecords, ReportIsWrittenWithEveryDigitOfElapsedMs) {
    // Counts left at their defaults appear as 0 in the expected text below.
    BatchScanReport report;
    report.folderPath = "/f";
    report.flavour = "ua2";
    report.totalFiles = 1;
    report.failingFiles = 1;
    report.elapsedMs = ~static_cast<unsigned __int128>(0);  // 2^128 - 1
    report.cancelled = true;
    report.files.push_back(read_file_summary(full_row()).value());
    // The 39-digit value is 2^128-1. The writer must print the full width of `elapsedMs` rather
    // than cut it to 64 bits.
    EXPECT_EQ(to_json_text(report),
              R"({"folderPath":"/f","flavour":"ua2","totalFiles":1,"compliantFiles":0,"failingFiles":1,"errorFiles":0,)"
              R"("scannedFiles":0,"totalFailedChecks":0,"totalAutoFixableChecks":0,)"
              R"("elapsedMs":340282366920938463463374607431768211455,"cancelled":true,"files":[)" +
                  std::string(kRowText) + "]}");

    // Brought back into u64 range before reading back, because the reader refuses anything past
    // 2^64-1, as the report table shows.
    report.elapsedMs = 12;
    auto back = read_scan_report(json::parse(to_json_text(report)));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back.value(), report);
}

// Aggregate order here is job, current, total, fileName, cancelled. The output follows that order
// and escapes the quotes in the name.
TEST(BatchRecords, ProgressIsWrittenInFieldOrder) {
    EXPECT_EQ(to_json_text(BatchProgress{"scan", 1, 10, "a \"b\".pdf", false}),
              R"({"job":"scan","current":1,"total":10,"fileName":"a \"b\".pdf","cancelled":false})");
}

}  // namespace
}  // namespace ovra::batch_reports
