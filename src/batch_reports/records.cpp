// JSON form of the batch records: writers in declaration order, readers for the object and array forms.
#include "batch_reports.hpp"

#include <functional>
#include <nlohmann/json.hpp>

namespace ovra::batch_reports {

namespace {

// ---------------------------------------------------------------------------------------------
// Writing

template <class T>
ordered_json or_null(const std::optional<T>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

ordered_json row_json(const BatchFileSummary& r) {
    ordered_json o = ordered_json::object();
    o["filePath"] = r.filePath;
    o["relPath"] = r.relPath;
    o["fileName"] = r.fileName;
    o["pageCount"] = r.pageCount;
    o["title"] = r.title;
    o["language"] = r.language;
    o["pdfUaPart"] = r.pdfUaPart;
    o["isLikelyScanned"] = r.isLikelyScanned;
    o["hasStructTree"] = r.hasStructTree;
    o["compliant"] = r.compliant;
    o["profileName"] = r.profileName;
    o["failedRules"] = r.failedRules;
    o["failedChecks"] = r.failedChecks;
    o["autoFixableChecks"] = r.autoFixableChecks;
    o["manualChecks"] = r.manualChecks;
    o["triageTier"] = r.triageTier;
    o["effortScore"] = r.effortScore;
    o["topIssues"] = r.topIssues;
    o["error"] = or_null(r.error);
    o["fixedOutputPath"] = or_null(r.fixedOutputPath);
    o["afterCompliant"] = or_null(r.afterCompliant);
    o["afterFailedRules"] = or_null(r.afterFailedRules);
    o["afterFailedChecks"] = or_null(r.afterFailedChecks);
    o["actionsApplied"] = r.actionsApplied;
    o["ocrLinesAdded"] = or_null(r.ocrLinesAdded);
    o["visualDiffZero"] = or_null(r.visualDiffZero);
    o["visualDiffChangedPixels"] = or_null(r.visualDiffChangedPixels);
    o["validationIncomplete"] = r.validationIncomplete;
    o["validationError"] = or_null(r.validationError);
    o["describes"] = r.describes;
    return o;
}

std::string u128_decimal(unsigned __int128 n) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
        n /= 10;
    } while (n != 0);
    return digits;
}

// ---------------------------------------------------------------------------------------------
// Reading

enum class Presence { required, defaulted, optional };

template <class R>
struct Field {
    const char* key;
    Presence presence;
    // Reads a non-null value (or null for a required or defaulted field) into the record.
    std::function<std::optional<std::string>(const json&, R&)> read;
};

// A field stored in member `member` (of type T, or std::optional<T> for an optional field).
template <class R, class M, class T>
Field<R> field(const char* key, Presence presence, M R::*member, Result<T> (*reader)(const json&)) {
    return {key, presence, [member, reader](const json& v, R& record) -> std::optional<std::string> {
                auto r = reader(v);
                if (!r) return r.error();
                record.*member = std::move(r).value();
                return std::nullopt;
            }};
}

template <class R>
Result<R> read_record(const char* name, const std::vector<Field<R>>& fields, const json& value) {
    const std::string expected = std::string("struct ") + name;
    R record;
    const auto read_one = [&](const Field<R>& f, const json& v) -> std::optional<std::string> {
        if (v.is_null() && f.presence == Presence::optional) return std::nullopt;  // not set
        return f.read(v, record);
    };
    if (value.is_object()) {
        // Every member that is given first, then the first required field that is not.
        for (const Field<R>& f : fields) {
            auto it = value.find(f.key);
            if (it == value.end()) continue;
            if (auto e = read_one(f, *it)) return err(*e);
        }
        for (const Field<R>& f : fields) {
            if (f.presence == Presence::required && !value.contains(f.key)) {
                return err("missing field `" + std::string(f.key) + "`");
            }
        }
        return record;
    }
    if (value.is_array()) {
        const std::size_t n = fields.size();
        if (value.size() < n) {
            return err("invalid length " + std::to_string(value.size()) + ", expected " + expected + " with " +
                       std::to_string(n) + " elements");
        }
        if (value.size() > n) {
            return err("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (auto e = read_one(fields[i], value[i])) return err(*e);
        }
        return record;
    }
    return err(json_read::invalid_type(value, expected));
}

const std::vector<Field<BatchFileSummary>>& row_fields() {
    using R = BatchFileSummary;
    using json_read::boolean;
    using json_read::text;
    using json_read::text_list;
    using json_read::u64;
    using json_read::u8;
    constexpr auto req = Presence::required;
    constexpr auto def = Presence::defaulted;
    constexpr auto opt = Presence::optional;
    static const std::vector<Field<R>> fields = {
        field("filePath", req, &R::filePath, text),
        field("relPath", req, &R::relPath, text),
        field("fileName", req, &R::fileName, text),
        field("pageCount", req, &R::pageCount, u64),
        field("title", req, &R::title, text),
        field("language", req, &R::language, text),
        field("pdfUaPart", req, &R::pdfUaPart, text),
        field("isLikelyScanned", req, &R::isLikelyScanned, boolean),
        field("hasStructTree", def, &R::hasStructTree, boolean),
        field("compliant", req, &R::compliant, boolean),
        field("profileName", req, &R::profileName, text),
        field("failedRules", req, &R::failedRules, u64),
        field("failedChecks", req, &R::failedChecks, u64),
        field("autoFixableChecks", req, &R::autoFixableChecks, u64),
        field("manualChecks", def, &R::manualChecks, u64),
        field("triageTier", def, &R::triageTier, text),
        field("effortScore", def, &R::effortScore, u8),
        field("topIssues", req, &R::topIssues, text_list),
        field("error", opt, &R::error, text),
        field("fixedOutputPath", opt, &R::fixedOutputPath, text),
        field("afterCompliant", opt, &R::afterCompliant, boolean),
        field("afterFailedRules", opt, &R::afterFailedRules, u64),
        field("afterFailedChecks", opt, &R::afterFailedChecks, u64),
        field("actionsApplied", req, &R::actionsApplied, text_list),
        field("ocrLinesAdded", opt, &R::ocrLinesAdded, u64),
        field("visualDiffZero", opt, &R::visualDiffZero, boolean),
        field("visualDiffChangedPixels", opt, &R::visualDiffChangedPixels, u64),
        field("validationIncomplete", def, &R::validationIncomplete, boolean),
        field("validationError", opt, &R::validationError, text),
        field("describes", def, &R::describes, text),
    };
    return fields;
}

// The page can only send what fits 64 bits; the jobs keep 128.
Result<unsigned __int128> read_elapsed(const json& value) {
    auto r = json_read::u64(value);
    if (!r) return err(r.error());
    return static_cast<unsigned __int128>(r.value());
}

const std::vector<Field<BatchScanReport>>& report_fields() {
    using R = BatchScanReport;
    using json_read::boolean;
    using json_read::text;
    using json_read::u64;
    constexpr auto req = Presence::required;
    static const std::vector<Field<R>> fields = {
        field("folderPath", req, &R::folderPath, text),
        field("flavour", req, &R::flavour, text),
        field("totalFiles", req, &R::totalFiles, u64),
        field("compliantFiles", req, &R::compliantFiles, u64),
        field("failingFiles", req, &R::failingFiles, u64),
        field("errorFiles", req, &R::errorFiles, u64),
        field("scannedFiles", req, &R::scannedFiles, u64),
        field("totalFailedChecks", req, &R::totalFailedChecks, u64),
        field("totalAutoFixableChecks", req, &R::totalAutoFixableChecks, u64),
        field("elapsedMs", req, &R::elapsedMs, read_elapsed),
        field("cancelled", Presence::defaulted, &R::cancelled, boolean),
        field("files", req, &R::files, read_file_summaries),
    };
    return fields;
}

}  // namespace

std::string to_json_text(const BatchFileSummary& row) { return json_compact(row_json(row)); }

std::string to_json_text(const BatchScanReport& report) {
    // elapsedMs may need more digits than a JSON library number holds: the report is written in
    // two parts around it.
    ordered_json head = ordered_json::object();
    head["folderPath"] = report.folderPath;
    head["flavour"] = report.flavour;
    head["totalFiles"] = report.totalFiles;
    head["compliantFiles"] = report.compliantFiles;
    head["failingFiles"] = report.failingFiles;
    head["errorFiles"] = report.errorFiles;
    head["scannedFiles"] = report.scannedFiles;
    head["totalFailedChecks"] = report.totalFailedChecks;
    head["totalAutoFixableChecks"] = report.totalAutoFixableChecks;
    std::string out = json_compact(head);
    out.pop_back();  // the closing brace
    out += ",\"elapsedMs\":" + u128_decimal(report.elapsedMs);
    out += report.cancelled ? ",\"cancelled\":true" : ",\"cancelled\":false";
    out += ",\"files\":[";
    for (std::size_t i = 0; i < report.files.size(); ++i) {
        if (i > 0) out += ',';
        out += to_json_text(report.files[i]);
    }
    out += "]}";
    return out;
}

std::string to_json_text(const BatchProgress& progress) {
    ordered_json o = ordered_json::object();
    o["job"] = progress.job;
    o["current"] = progress.current;
    o["total"] = progress.total;
    o["fileName"] = progress.fileName;
    o["cancelled"] = progress.cancelled;
    return json_compact(o);
}

Result<BatchFileSummary> read_file_summary(const json& value) {
    return read_record("BatchFileSummary", row_fields(), value);
}

Result<std::vector<BatchFileSummary>> read_file_summaries(const json& value) {
    if (!value.is_array()) return err(json_read::invalid_type(value, "a sequence"));
    std::vector<BatchFileSummary> rows;
    rows.reserve(value.size());
    for (const json& row : value) {
        auto r = read_file_summary(row);
        if (!r) return err(r.error());
        rows.push_back(std::move(r).value());
    }
    return rows;
}

Result<BatchScanReport> read_scan_report(const json& value) {
    return read_record("BatchScanReport", report_fields(), value);
}

}  // namespace ovra::batch_reports
