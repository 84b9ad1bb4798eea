#include "batch_record_args.hpp"

#include <functional>
#include <string_view>
#include <vector>
#include <nlohmann/json.hpp>

#include "command_args.hpp"

namespace ovra {

namespace {

enum class Presence { required, defaulted, optional };

struct Field {
    const char* key;
    std::function<Result<ordered_json>(const json&)> read;
    Presence presence;
    ordered_json default_value;  // for Presence::defaulted
};

struct RecordLayout {
    const char* name;  // "BatchScanReport"
    std::vector<Field> fields;
};

template <class T>
std::function<Result<ordered_json>(const json&)> as_json(Result<T> (*reader)(const json&)) {
    return [reader](const json& v) -> Result<ordered_json> {
        auto r = reader(v);
        if (!r) return Error{r.error()};
        return ordered_json(std::move(r).value());
    };
}

Result<ordered_json> read_record(const RecordLayout& layout, const json& value) {
    const std::string expected_struct = std::string("struct ") + layout.name;
    ordered_json out = ordered_json::object();
    if (value.is_object()) {
        // Type errors first (every present member), then the first missing required field.
        for (const Field& f : layout.fields) {
            auto it = value.find(f.key);
            if (it == value.end()) continue;
            if (it->is_null() && f.presence == Presence::optional) continue;
            auto r = f.read(*it);
            if (!r) return Error{r.error()};
        }
        for (const Field& f : layout.fields) {
            auto it = value.find(f.key);
            if (it == value.end()) {
                if (f.presence == Presence::required) return err("missing field `" + std::string(f.key) + "`");
                out[f.key] = f.presence == Presence::defaulted ? f.default_value : ordered_json(nullptr);
                continue;
            }
            if (it->is_null() && f.presence == Presence::optional) {
                out[f.key] = nullptr;
                continue;
            }
            out[f.key] = f.read(*it).value();
        }
        return out;
    }
    if (value.is_array()) {
        const std::size_t n = layout.fields.size();
        if (value.size() < n) {
            return err("invalid length " + std::to_string(value.size()) + ", expected " + expected_struct + " with " +
                       std::to_string(n) + " elements");
        }
        if (value.size() > n) {
            return err("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
        }
        for (std::size_t i = 0; i < n; ++i) {
            const Field& f = layout.fields[i];
            if (value[i].is_null() && f.presence == Presence::optional) {
                out[f.key] = nullptr;
                continue;
            }
            auto r = f.read(value[i]);
            if (!r) return Error{r.error()};
            out[f.key] = std::move(r).value();
        }
        return out;
    }
    return err(invalid_type(value, expected_struct));
}

const RecordLayout& file_summary_layout() {
    static const RecordLayout layout{
        "BatchFileSummary",
        {
            {"filePath", as_json(read_text), Presence::required, {}},
            {"relPath", as_json(read_text), Presence::required, {}},
            {"fileName", as_json(read_text), Presence::required, {}},
            {"pageCount", as_json(read_u64), Presence::required, {}},
            {"title", as_json(read_text), Presence::required, {}},
            {"language", as_json(read_text), Presence::required, {}},
            {"pdfUaPart", as_json(read_text), Presence::required, {}},
            {"isLikelyScanned", as_json(read_bool), Presence::required, {}},
            {"hasStructTree", as_json(read_bool), Presence::defaulted, true},
            {"compliant", as_json(read_bool), Presence::required, {}},
            {"profileName", as_json(read_text), Presence::required, {}},
            {"failedRules", as_json(read_u64), Presence::required, {}},
            {"failedChecks", as_json(read_u64), Presence::required, {}},
            {"autoFixableChecks", as_json(read_u64), Presence::required, {}},
            {"manualChecks", as_json(read_u64), Presence::defaulted, 0},
            {"triageTier", as_json(read_text), Presence::defaulted, ""},
            {"effortScore", as_json(read_u8), Presence::defaulted, 0},
            {"topIssues", as_json(read_text_list), Presence::required, {}},
            {"error", as_json(read_text), Presence::optional, {}},
            {"fixedOutputPath", as_json(read_text), Presence::optional, {}},
            {"afterCompliant", as_json(read_bool), Presence::optional, {}},
            {"afterFailedRules", as_json(read_u64), Presence::optional, {}},
            {"afterFailedChecks", as_json(read_u64), Presence::optional, {}},
            {"actionsApplied", as_json(read_text_list), Presence::required, {}},
            {"ocrLinesAdded", as_json(read_u64), Presence::optional, {}},
            {"visualDiffZero", as_json(read_bool), Presence::optional, {}},
            {"visualDiffChangedPixels", as_json(read_u64), Presence::optional, {}},
        }};
    return layout;
}

const RecordLayout& scan_report_layout() {
    static const RecordLayout layout{
        "BatchScanReport",
        {
            {"folderPath", as_json(read_text), Presence::required, {}},
            {"flavour", as_json(read_text), Presence::required, {}},
            {"totalFiles", as_json(read_u64), Presence::required, {}},
            {"compliantFiles", as_json(read_u64), Presence::required, {}},
            {"failingFiles", as_json(read_u64), Presence::required, {}},
            {"errorFiles", as_json(read_u64), Presence::required, {}},
            {"scannedFiles", as_json(read_u64), Presence::required, {}},
            {"totalFailedChecks", as_json(read_u64), Presence::required, {}},
            {"totalAutoFixableChecks", as_json(read_u64), Presence::required, {}},
            // Stored in 128 bits by the jobs; what the page can send fits 64.
            {"elapsedMs", as_json(read_u64), Presence::required, {}},
            {"cancelled", as_json(read_bool), Presence::defaulted, false},
            {"files", read_batch_file_summaries, Presence::required, {}},
        }};
    return layout;
}

}  // namespace

Result<ordered_json> read_batch_file_summary(const json& value) { return read_record(file_summary_layout(), value); }

Result<ordered_json> read_batch_file_summaries(const json& value) {
    if (!value.is_array()) return err(invalid_type(value, "a sequence"));
    ordered_json rows = ordered_json::array();
    for (const json& row : value) {
        auto r = read_batch_file_summary(row);
        if (!r) return r;
        rows.push_back(std::move(r).value());
    }
    return rows;
}

Result<ordered_json> read_batch_scan_report(const json& value) { return read_record(scan_report_layout(), value); }

}  // namespace ovra
