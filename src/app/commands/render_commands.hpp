// Page images, thumbnails and figure crops of the open document for the front end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "app_state.hpp"

namespace ovra {

// Renders wait their turn at the renderer behind other work, page renders first, thumbnails last. One
// asked for under view `view_seq` (see set_pages_in_view) is dropped while it waits once a later view no
// longer shows its page, and any is dropped once another snapshot is current.

// render_page: one RenderedPage of the current snapshot; width 960 when absent, else clamped to 160..2200.
// A dropped render fails with kRenderSuperseded. With `open_seq` (the number a "document-staged" event gave), a
// page of that open's copy instead, while its analysis runs and after: only while that open is the newest and
// has not failed (SnapshotStore::staged_copy's errors otherwise; dropped once that changes while it waits).
Result<ordered_json> render_page(AppState& state, std::uint64_t page, std::optional<std::uint16_t> width,
                                 std::optional<std::uint64_t> view_seq = std::nullopt,
                                 std::optional<std::uint64_t> open_seq = std::nullopt);

// render_thumbnails: a list of RenderedPage (JPEG) of up to the first 48 entries of `pages`, skipping 0,
// pages past the end, repeats and dropped pages; width 180 when absent, else clamped to 100..320.
Result<ordered_json> render_thumbnails(AppState& state, const std::vector<std::uint64_t>& pages,
                                       std::optional<std::uint16_t> width,
                                       std::optional<std::uint64_t> view_seq = std::nullopt);

// set_pages_in_view: the pages the front end's page view ("pages") or thumbnail rail ("thumbnails") now
// shows, numbered `seq` in the order the front end made its views (an older one arriving late is ignored).
// Renders still waiting are asked again whether they are wanted. null.
Result<json> set_pages_in_view(AppState& state, const std::string& area, std::uint64_t seq,
                               const std::vector<std::uint64_t>& pages);

// render_figure_crop: a PNG data URL of the padded box (x, y, w, h as fractions of the page).
Result<ordered_json> render_figure_crop(AppState& state, std::uint64_t page, const std::array<double, 4>& norm_box);

}  // namespace ovra
