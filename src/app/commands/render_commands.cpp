#include "render_commands.hpp"

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "document_commands.hpp"
#include "pdfium_renderer.hpp"
#include "snapshot_store.hpp"

namespace ovra {
namespace {

// The current snapshot's file and a reference to the renderer that outlives the command. The path is
// fixed here, so a snapshot committed while the render runs does not change what is rendered.
struct RenderTarget {
    std::shared_ptr<PdfiumRenderer> renderer;
    std::string path;
    std::string opened;  // the file the user opened, named in messages instead of the copy

    Error failure(const std::string& message) const {
        return Error{opened.empty() ? message : naming_the_opened_file(message, path, opened)};
    }
};

Result<RenderTarget> current_target(AppState& state) {
    if (!state.snapshots) return err(std::string(kNoDocumentOpen));
    auto token = state.snapshots->current_token();
    if (!token.ok()) return err(token.error());
    if (!state.renderer) return err("PDFium renderer is not available");
    return RenderTarget{state.renderer, std::move(token).value().path, state.snapshots->original_path().value_or("")};
}

}  // namespace

Result<ordered_json> render_page(AppState& state, std::uint64_t page, std::optional<std::uint16_t> width) {
    const std::uint16_t target = width ? std::clamp<std::uint16_t>(*width, 160, 2200) : std::uint16_t{960};
    auto where = current_target(state);
    if (!where.ok()) return err(where.error());
    auto rendered = where.value().renderer->render_page_png(where.value().path, page, target);
    if (!rendered.ok()) return where.value().failure(rendered.error());
    return to_json(rendered.value());
}

Result<ordered_json> render_thumbnails(AppState& state, const std::vector<std::uint64_t>& pages,
                                       std::optional<std::uint16_t> width) {
    const std::uint16_t target = width ? std::clamp<std::uint16_t>(*width, 100, 320) : std::uint16_t{180};
    auto where = current_target(state);
    if (!where.ok()) return err(where.error());
    auto thumbnails = where.value().renderer->render_thumbnails_batch(where.value().path, pages, target);
    if (!thumbnails.ok()) return where.value().failure(thumbnails.error());
    ordered_json list = ordered_json::array();
    for (const RenderedPage& thumbnail : thumbnails.value()) list.push_back(to_json(thumbnail));
    return list;
}

Result<ordered_json> render_figure_crop(AppState& state, std::uint64_t page, const std::array<double, 4>& norm_box) {
    auto where = current_target(state);
    if (!where.ok()) return err(where.error());
    auto crop = where.value().renderer->render_crop_png(where.value().path, page, norm_box);
    if (!crop.ok()) return where.value().failure(crop.error());
    return ordered_json(crop.value());
}

}  // namespace ovra
