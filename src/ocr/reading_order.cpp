#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ocr.hpp"

namespace ovra::ocr {

namespace {

constexpr double kRowTolerance = 0.012;
constexpr double kFullWidth = 0.54;
constexpr double kSpanningMargin = 0.05;
constexpr double kSideMargin = 0.025;
constexpr double kDefaultGutter = 0.5;

double x_of(const OcrLine& l) { return l.box[0]; }
double y_of(const OcrLine& l) { return l.box[1]; }
double width_of(const OcrLine& l) { return l.box[2]; }

// Row-major precedence. Lines whose tops are closer than the tolerance share a row and order by x. Every
// comparison with NaN is false, so a line with a NaN coordinate comes before nothing.
bool comes_before(const OcrLine& a, const OcrLine& b) {
    const double dy = std::fabs(y_of(a) - y_of(b));
    if (dy < kRowTolerance) return x_of(a) < x_of(b);
    if (dy >= kRowTolerance) return y_of(a) < y_of(b);
    return false;
}

// A line no column can hold: wide, or crossing the gutter by more than the spanning margin on both sides.
bool is_full_width(const OcrLine& l, double gutter) {
    return width_of(l) >= kFullWidth ||
           (x_of(l) < gutter - kSpanningMargin && x_of(l) + width_of(l) > gutter + kSpanningMargin);
}

enum class Layout { Rows, Columns, Auto };

Layout layout_of(std::optional<std::string_view> mode) {
    if (!mode) return Layout::Auto;
    std::string m(trim_unicode_whitespace(*mode));
    for (char& c : m)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (m == "rows" || m == "single_column") return Layout::Rows;
    if (m == "columns" || m == "multi_column") return Layout::Columns;
    return Layout::Auto;
}

struct Gutter {
    double at = kDefaultGutter;
    std::int64_t left = 0;
    std::int64_t right = 0;
    std::int64_t straddling = 0;
};

// Tries the boundaries 0.42 to 0.58 and keeps the first with the best score of at least 0.
Gutter find_gutter(const std::vector<OcrLine>& lines) {
    Gutter best;
    std::int64_t best_score = -1;
    for (int k = 42; k <= 58; ++k) {
        const double c = k / 100.0;
        Gutter g{c};
        for (const OcrLine& l : lines) {
            if (is_full_width(l, c)) continue;
            if (x_of(l) + width_of(l) <= c + kSideMargin)
                ++g.left;
            else if (x_of(l) >= c - kSideMargin)
                ++g.right;
            else
                ++g.straddling;
        }
        const std::int64_t smaller = std::min(g.left, g.right);
        if (smaller == 0) continue;
        const std::int64_t score = 10 * smaller - 6 * g.straddling;
        if (score > best_score) {
            best_score = score;
            best = g;
        }
    }
    return best;
}

enum class Side { Left, Right, Across };

Side side_of(const OcrLine& l, double gutter) {
    if (is_full_width(l, gutter)) return Side::Across;
    if (x_of(l) + width_of(l) <= gutter + kSideMargin) return Side::Left;
    if (x_of(l) >= gutter - kSideMargin) return Side::Right;
    return Side::Across;
}

// A column layout, not a table's column gap on a one-column page: the gutter runs the height of the text block
// (at least half of the page's rows of text leave it free; paragraphs above and below a table cross it), and the
// lines of each side fill their column (a side of a table holds short cells, often two or more to a row).
bool gutter_runs_the_text(const std::vector<OcrLine>& lines, double gutter) {
    std::vector<const OcrLine*> by_top;
    for (const OcrLine& l : lines) by_top.push_back(&l);
    std::stable_sort(by_top.begin(), by_top.end(),
                     [](const OcrLine* a, const OcrLine* b) { return y_of(*a) < y_of(*b); });
    std::int64_t rows = 0;
    std::int64_t free_rows = 0;
    std::size_t i = 0;
    while (i < by_top.size()) {
        const double top = y_of(*by_top[i]);
        bool crossed = false;
        std::size_t j = i;
        for (; j < by_top.size() && y_of(*by_top[j]) - top < kRowTolerance; ++j)
            crossed = crossed || side_of(*by_top[j], gutter) == Side::Across;
        if (j == i) j = i + 1;  // a NaN top: a row of its own
        ++rows;
        if (!crossed) ++free_rows;
        i = j;
    }
    if (2 * free_rows < rows) return false;
    for (const Side side : {Side::Left, Side::Right}) {
        std::vector<double> widths;
        double x0 = 1.0;
        double x1 = 0.0;
        for (const OcrLine& l : lines) {
            if (side_of(l, gutter) != side) continue;
            widths.push_back(width_of(l));
            x0 = std::min(x0, x_of(l));
            x1 = std::max(x1, x_of(l) + width_of(l));
        }
        if (widths.empty()) return false;
        std::nth_element(widths.begin(), widths.begin() + static_cast<std::ptrdiff_t>(widths.size() / 2), widths.end());
        if (!(widths[widths.size() / 2] >= 0.5 * (x1 - x0))) return false;
    }
    return true;
}

bool uses_columns(const Gutter& g, Layout layout, const std::vector<OcrLine>& lines) {
    if (layout == Layout::Columns) return g.left >= 1 && g.right >= 1;
    return g.left >= 3 && g.right >= 3 && g.left + g.right >= 6 && 4 * g.straddling <= g.left + g.right &&
           gutter_runs_the_text(lines, g.at);
}

void append_sorted(std::vector<OcrLine>& pending, std::vector<OcrLine>& out) {
    sort_row_major(pending);
    for (OcrLine& l : pending) out.push_back(std::move(l));
    pending.clear();
}

// Each band between full-width lines reads as its left column, then its right column.
std::vector<OcrLine> column_order(std::vector<OcrLine>& lines, double gutter) {
    sort_row_major(lines);
    std::vector<OcrLine> out;
    out.reserve(lines.size());
    std::vector<OcrLine> left;
    std::vector<OcrLine> right;
    const auto flush = [&] {
        append_sorted(left, out);
        append_sorted(right, out);
    };
    for (OcrLine& l : lines) {
        if (is_full_width(l, gutter)) {
            flush();
            out.push_back(std::move(l));
        } else if (x_of(l) + width_of(l) <= gutter + kSideMargin ||
                   (x_of(l) < gutter - kSideMargin && x_of(l) + width_of(l) / 2 < gutter)) {
            left.push_back(std::move(l));
        } else {
            right.push_back(std::move(l));
        }
    }
    flush();
    return out;
}

}  // namespace

// Insertion sort, not a library sort: sharing a row is not transitive, so the comparison is no strict weak
// order and only this fixed procedure gives a defined result. Each line moves towards the front past every
// line directly before it that it comes before.
void sort_row_major(std::vector<OcrLine>& lines) {
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::size_t j = i;
        while (j > 0 && comes_before(lines[i], lines[j - 1])) --j;
        if (j == i) continue;
        OcrLine moving = std::move(lines[i]);
        for (std::size_t k = i; k > j; --k) lines[k] = std::move(lines[k - 1]);
        lines[j] = std::move(moving);
    }
}

bool sort_ocr_lines(std::vector<OcrLine>& lines, std::optional<std::string_view> layout_mode) {
    if (lines.size() < 2) return false;
    const Layout layout = layout_of(layout_mode);
    if (layout == Layout::Rows) {
        sort_row_major(lines);
        return false;
    }
    const Gutter gutter = find_gutter(lines);
    if (!uses_columns(gutter, layout, lines)) {
        sort_row_major(lines);
        return false;
    }
    lines = column_order(lines, gutter.at);
    return true;
}

}  // namespace ovra::ocr
