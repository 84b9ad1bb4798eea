// Page images, thumbnails and figure crops of the open document for the front end.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "app_state.hpp"

namespace ovra {

// render_page: one RenderedPage of the current snapshot; width 960 when absent, else clamped to 160..2200.
Result<ordered_json> render_page(AppState& state, std::uint64_t page, std::optional<std::uint16_t> width);

// render_thumbnails: a list of RenderedPage (JPEG); width 180 when absent, else clamped to 100..320.
Result<ordered_json> render_thumbnails(AppState& state, const std::vector<std::uint64_t>& pages,
                                       std::optional<std::uint16_t> width);

// render_figure_crop: a PNG data URL of the padded box (x, y, w, h as fractions of the page).
Result<ordered_json> render_figure_crop(AppState& state, std::uint64_t page, const std::array<double, 4>& norm_box);

}  // namespace ovra
