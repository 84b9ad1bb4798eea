// Pieces of the renderer's public operations that are worth testing on their own. Private to the module.
#pragma once

#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common.hpp"
#include "pdfium_library.hpp"
#include "pdfium_renderer.hpp"

namespace ovra::renderer_internal {

// Directories that may hold libpdfium.so, in the order they are tried; a bundle (`bundled`) skips the
// source tree and the working directory.
std::vector<std::string> library_dir_candidates(const std::optional<std::string>& resource_dir, bool bundled);

// The first candidate holding libpdfium.so as a regular file (links followed), or the not-found message.
Result<std::string> pick_library_dir(const std::vector<std::string>& candidates);

// Width in pixels at which a page of this many points is compared: 150 DPI in single precision,
// rounded half away from zero and kept within 300..2400.
Result<std::uint32_t> comparison_width(float width_pt);

// A number with exactly three decimals and a point, whatever the process locale.
std::string three_decimals(double value);

// Renders every page of both files at 150 DPI in this process and counts the pixels that differ.
Result<VisualDiffReport> compare_in_process(const pdfium::Library& lib, const std::string& original_path,
                                            const std::string& rewritten_path);

// Runs one locked operation; running out of memory becomes a render failure instead of an exception
// that would poison the renderer's lock for the rest of the session.
template <class T, class F>
Result<T> failing_on_out_of_memory(F&& operation) {
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        return err("PDFium render failed: out of memory");
    }
}

}  // namespace ovra::renderer_internal
