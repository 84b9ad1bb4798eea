/*
 * Checks compute_triage against a table of cases set at tier edges, and triage_label against exact
 * tier names. The rows fix the order of precedence: error beats incomplete, incomplete beats a
 * compliant pass, and a scanned file or one with no structure tree goes to needs_ocr before any
 * fixable count is weighed.
 */
#include <gtest/gtest.h>

#include "batch_reports.hpp"

namespace ovra::batch_reports {
namespace {

// Needs_ocr effort rises with failures and then stops: 1, 39 and 40 failed give 45, 64 and 65, and
// 100 or UINT64_MAX failed stay at 65.
TEST(Triage, TiersAndEffortAtTheirBoundaries) {
    struct Case {
        const char* name;
        bool compliant, scanned, tree;
        // Both counts are 64-bit, so the UINT64_MAX rows check that the effort score stays capped
        // at 98 or 65 rather than wrapping.
        std::uint64_t failed, fixable;
        bool error;
        Triage expected;
        // Defaulted and placed last so most rows can leave it out; a failing verdict with nothing
        // failed still lands in incomplete without it.
        bool incomplete = false;
    } cases[] = {
        {"compliant, nothing failed", true, false, true, 0, 0, false, {"pass", 0}},
        {"failing verdict, nothing failed", false, false, true, 0, 0, false, {"incomplete", 100}},
        {"failing verdict, nothing failed, scanned", false, true, false, 0, 0, false, {"incomplete", 100}},
        {"incomplete, nothing failed", false, false, true, 0, 0, false, {"incomplete", 100}, true},
        {"incomplete beats compliant", true, false, true, 0, 0, false, {"incomplete", 100}, true},
        {"incomplete with failures", false, false, true, 5, 5, false, {"incomplete", 100}, true},
        {"error beats incomplete", false, false, true, 0, 0, true, {"error", 100}, true},
        {"compliant with failures", true, false, true, 7, 0, false, {"pass", 0}},
        {"error beats everything", true, true, false, 0, 0, true, {"error", 100}},
        {"scanned, 1 failed", false, true, true, 1, 0, false, {"needs_ocr", 45}},
        {"scanned, 39 failed", false, true, true, 39, 0, false, {"needs_ocr", 64}},
        {"scanned, 40 failed", false, true, true, 40, 0, false, {"needs_ocr", 65}},
        {"no tree, 100 failed", false, false, false, 100, 0, false, {"needs_ocr", 65}},
        {"scanned beats fixable", false, true, true, 5, 5, false, {"needs_ocr", 47}},
        {"all fixable, 1", false, false, true, 1, 1, false, {"quick_win", 11}},
        {"all fixable, 5", false, false, true, 5, 5, false, {"quick_win", 15}},
        {"all fixable, 15", false, false, true, 15, 15, false, {"quick_win", 25}},
        {"more fixable than failed", false, false, true, 20, 30, false, {"quick_win", 25}},
        {"one manual", false, false, true, 7, 6, false, {"quick_win", 32}},
        {"two manual", false, false, true, 7, 5, false, {"quick_win", 36}},
        {"three manual", false, false, true, 7, 4, false, {"manual_review", 58}},
        {"none fixable, 1", false, false, true, 1, 0, false, {"manual_review", 56}},
        {"none fixable, 7", false, false, true, 7, 0, false, {"manual_review", 62}},
        {"none fixable, 43", false, false, true, 43, 0, false, {"manual_review", 98}},
        {"none fixable, 100", false, false, true, 100, 0, false, {"manual_review", 98}},
        {"huge counts", false, false, true, UINT64_MAX, 1, false, {"manual_review", 98}},
        {"huge scanned", false, true, true, UINT64_MAX, 0, false, {"needs_ocr", 65}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The SCOPED_TRACE above names the row whose tier or effort differs.
        EXPECT_EQ(compute_triage(c.compliant, c.scanned, c.tree, c.failed, c.fixable, c.error, c.incomplete),
                  c.expected);
    }
}

// Only exact tier names get their label; a different case or a trailing space falls back to
// Review.
TEST(Triage, LabelsByWholeTierName) {
    struct Case {
        const char* tier;
        const char* label;
    } cases[] = {
        {"error", "Error"},
        {"pass", "Machine Pass (Human Review Required)"},
        {"needs_ocr", "Needs OCR & Tag"},
        {"quick_win", "Quick Win (Auto-Fix)"},
        {"manual_review", "Manual Visual Fix"},
        {"incomplete", "Validation Incomplete"},
        {"", "Review"},
        {"Pass", "Review"},
        {"pass ", "Review"},
    };
    // The tier is streamed so a failure shows which input gave the wrong label.
    for (const auto& c : cases) EXPECT_EQ(triage_label(c.tier), c.label) << c.tier;
}

}  // namespace
}  // namespace ovra::batch_reports
