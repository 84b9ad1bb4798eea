// Readers for the batch records that the page sends back (a folder report, a list of report rows).
// They check every field and give the record back as JSON in field order with defaults filled in,
// until the batch jobs that consume typed records are part of the build.
#pragma once

#include "common.hpp"

namespace ovra {

// A BatchScanReport in object form (keys in any order, unknown keys ignored) or array form (12
// elements in field order). Errors: "missing field `{}`", "invalid type: ..., expected ...",
// "invalid value: ..., expected ...", "invalid length {}, expected struct BatchScanReport with 12
// elements", "invalid length {}, expected fewer elements in array".
Result<ordered_json> read_batch_scan_report(const json& value);

// One BatchFileSummary (object form, or array form with 27 elements).
Result<ordered_json> read_batch_file_summary(const json& value);

// A JSON array of BatchFileSummary rows.
Result<ordered_json> read_batch_file_summaries(const json& value);

}  // namespace ovra
