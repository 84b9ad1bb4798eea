#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "batch_record_args.hpp"

namespace ovra {
namespace {

json full_row() {
    return json::parse(R"({"filePath":"/f/a.pdf","relPath":"a.pdf","fileName":"a.pdf","pageCount":3,"title":"T",
      "language":"en","pdfUaPart":"1","isLikelyScanned":false,"hasStructTree":true,"compliant":false,
      "profileName":"PDF/UA-1","failedRules":2,"failedChecks":5,"autoFixableChecks":1,"manualChecks":4,
      "triageTier":"quick_win","effortScore":20,"topIssues":["7.1"],"error":null,"fixedOutputPath":null,
      "afterCompliant":null,"afterFailedRules":null,"afterFailedChecks":null,"actionsApplied":[],
      "ocrLinesAdded":null,"visualDiffZero":null,"visualDiffChangedPixels":null})");
}

json report_with(const json& rows) {
    json r = json::parse(R"({"folderPath":"/f","flavour":"ua1","totalFiles":1,"compliantFiles":0,"failingFiles":1,
      "errorFiles":0,"scannedFiles":0,"totalFailedChecks":5,"totalAutoFixableChecks":1,"elapsedMs":12,"cancelled":false})");
    r["files"] = rows;
    return r;
}

json without(json j, const std::vector<std::string>& keys) {
    for (const auto& k : keys) j.erase(k);
    return j;
}

json with(json j, const std::string& key, json value) {
    j[key] = std::move(value);
    return j;
}

// An empty `error` expects the read to succeed; any other expects it to fail with exactly that text.
template <class T>
void expect_outcome(const Result<T>& r, const std::string& error) {
    if (error.empty()) {
        EXPECT_TRUE(r.ok()) << r.error();
    } else {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), error);
    }
}

TEST(BatchRecordReaders, RowTable) {
    struct Case {
        std::string name;
        json row;
        std::string error;  // "" = reads
    } cases[] = {
        {"full", full_row(), ""},
        {"defaults", without(full_row(), {"hasStructTree", "manualChecks", "triageTier", "effortScore"}), ""},
        {"optionals absent", without(full_row(), {"error", "fixedOutputPath", "ocrLinesAdded"}), ""},
        {"unknown key", with(full_row(), "extra", 1), ""},
        {"no topIssues", without(full_row(), {"topIssues"}), "missing field `topIssues`"},
        {"no actionsApplied", without(full_row(), {"actionsApplied"}), "missing field `actionsApplied`"},
        {"first missing wins", without(full_row(), {"title", "filePath"}), "missing field `filePath`"},
        {"effort 256", with(full_row(), "effortScore", 256), "invalid value: integer `256`, expected u8"},
        {"pageCount 3.0", with(full_row(), "pageCount", 3.0), "invalid type: floating point `3.0`, expected u64"},
        {"pageCount -1", with(full_row(), "pageCount", -1), "invalid value: integer `-1`, expected u64"},
        {"hasStructTree null", with(full_row(), "hasStructTree", nullptr), "invalid type: null, expected a boolean"},
        {"title null", with(full_row(), "title", nullptr), "invalid type: null, expected a string"},
        {"not an object", json("row"), "invalid type: string \"row\", expected struct BatchFileSummary"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_outcome(read_batch_file_summary(c.row), c.error);
    }
}

TEST(BatchRecordReaders, RowComesBackInFieldOrderWithDefaults) {
    auto r = read_batch_file_summary(without(with(full_row(), "extra", 1), {"hasStructTree", "error"}));
    ASSERT_TRUE(r.ok());
    json expected = full_row();
    const std::string text = json_compact(r.value());
    EXPECT_EQ(json::parse(text), expected);
    EXPECT_EQ(text.substr(0, 40), R"({"filePath":"/f/a.pdf","relPath":"a.pdf")");
}

TEST(BatchRecordReaders, ReportTable) {
    struct Case {
        std::string name;
        json report;
        std::string error;
    } cases[] = {
        {"full", report_with(json::array({full_row()})), ""},
        {"no cancelled", without(report_with(json::array()), {"cancelled"}), ""},
        {"cancelled null", with(report_with(json::array()), "cancelled", nullptr), "invalid type: null, expected a boolean"},
        {"elapsed max", with(report_with(json::array()), "elapsedMs", 18446744073709551615ull), ""},
        {"bad row", report_with(json::array({full_row(), without(full_row(), {"relPath"})})), "missing field `relPath`"},
        {"files not array", report_with(json::object()), "invalid type: map, expected a sequence"},
        {"array 11", json::array({"/f", "ua1", 0, 0, 0, 0, 0, 0, 0, 0, false}), "invalid length 11, expected struct BatchScanReport with 12 elements"},
        {"array 12", json::array({"/f", "ua1", 0, 0, 0, 0, 0, 0, 0, 0, false, json::array()}), ""},
        {"array 13", json::array({"/f", "ua1", 0, 0, 0, 0, 0, 0, 0, 0, false, json::array(), 1}), "invalid length 13, expected fewer elements in array"},
        {"number", json(5), "invalid type: integer `5`, expected struct BatchScanReport"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_outcome(read_batch_scan_report(c.report), c.error);
    }
}

}  // namespace
}  // namespace ovra
