#include "render_commands.hpp"

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "document_commands.hpp"
#include "pdfium_renderer.hpp"
#include "snapshot_store.hpp"

namespace ovra {

void PagesInView::set(Area area, std::uint64_t seq, std::vector<std::uint64_t> pages) {
    std::lock_guard lock(mutex_);
    View& view = views_[static_cast<int>(area)];
    if (view.known && seq < view.seq) return;
    view = View{true, seq, std::set<std::uint64_t>(pages.begin(), pages.end())};
}

bool PagesInView::wanted(Area area, std::optional<std::uint64_t> seq, std::uint64_t page) const {
    if (!seq) return true;
    std::lock_guard lock(mutex_);
    const View& view = views_[static_cast<int>(area)];
    return !view.known || view.seq <= *seq || view.pages.count(page) != 0;
}

namespace {

// As many thumbnails as one call renders.
constexpr std::size_t kThumbnailBatchLimit = 48;

// The current snapshot's file and a reference to the renderer that outlives the command. The path is
// fixed here, so a snapshot committed while the render runs does not change what is rendered.
struct RenderTarget {
    std::shared_ptr<PdfiumRenderer> renderer;
    std::string path;
    std::string opened;                     // the file the user opened, named in messages instead of the copy
    std::optional<std::uint64_t> open_seq;  // set: the copy of this open, drawn before its analysis ends

    Error failure(const std::string& message) const {
        return Error{opened.empty() ? message : naming_the_opened_file(message, path, opened)};
    }
};

// Whether the document a render was asked for is still the one shown: a new snapshot (an edit, another
// document) makes its pages useless to the front end, which keys its images by snapshot.
bool still_current(AppState& state, const std::string& path, std::optional<std::uint64_t> open_seq) {
    if (open_seq) {
        auto staged = state.snapshots->staged_copy(*open_seq);
        return staged.ok() && staged.value().path == path;
    }
    auto token = state.snapshots->current_token();
    return token.ok() && token.value().path == path;
}

// A render's place in the renderer's queue: dropped once the user has moved on.
RenderTurn turn_for(AppState& state, const RenderTarget& target, PagesInView::Area area, int rank,
                    std::optional<std::uint64_t> view_seq, std::uint64_t page) {
    return RenderTurn{
        rank,
        [&state, path = target.path, open_seq = target.open_seq, area, view_seq, page, views = state.pages_in_view] {
            return (!views || views->wanted(area, view_seq, page)) && still_current(state, path, open_seq);
        }};
}

Result<RenderTarget> current_target(AppState& state) {
    if (!state.snapshots) return err(std::string(kNoDocumentOpen));
    auto token = state.snapshots->current_token();
    if (!token.ok()) return err(token.error());
    if (!state.renderer) return err("PDFium renderer is not available");
    return RenderTarget{state.renderer, std::move(token).value().path, state.snapshots->original_path().value_or(""),
                        std::nullopt};
}

// The copy of open `seq`, never another open's: a superseded or failed open is never drawn.
Result<RenderTarget> staged_target(AppState& state, std::uint64_t seq) {
    if (!state.snapshots) return err(std::string(kNoDocumentOpen));
    auto staged = state.snapshots->staged_copy(seq);
    if (!staged.ok()) return err(staged.error());
    if (!state.renderer) return err("PDFium renderer is not available");
    return RenderTarget{state.renderer, staged.value().path, staged.value().original_path, seq};
}

}  // namespace

Result<ordered_json> render_page(AppState& state, std::uint64_t page, std::optional<std::uint16_t> width,
                                 std::optional<std::uint64_t> view_seq, std::optional<std::uint64_t> open_seq) {
    const std::uint16_t target = width ? std::clamp<std::uint16_t>(*width, 160, 2200) : std::uint16_t{960};
    auto where = open_seq ? staged_target(state, *open_seq) : current_target(state);
    if (!where.ok()) return err(where.error());
    const RenderTarget& t = where.value();
    auto rendered = t.renderer->render_page_png(
        t.path, page, target, turn_for(state, t, PagesInView::Area::pages, kRankPageInView, view_seq, page));
    if (!rendered.ok()) return t.failure(rendered.error());
    return to_json(rendered.value());
}

Result<ordered_json> render_thumbnails(AppState& state, const std::vector<std::uint64_t>& pages,
                                       std::optional<std::uint16_t> width, std::optional<std::uint64_t> view_seq) {
    const std::uint16_t target = width ? std::clamp<std::uint16_t>(*width, 100, 320) : std::uint16_t{180};
    auto where = current_target(state);
    if (!where.ok()) return err(where.error());
    const RenderTarget& t = where.value();
    // One turn per page, so a page render can go between two thumbnails and the thumbnails scrolled
    // past are dropped; those are left out of the list, as pages past the end are.
    ordered_json list = ordered_json::array();
    std::set<std::uint64_t> taken;
    for (std::size_t i = 0; i < std::min(pages.size(), kThumbnailBatchLimit); ++i) {
        const std::uint64_t page = pages[i];
        if (page == 0 || !taken.insert(page).second) continue;
        auto thumbnail = t.renderer->render_thumbnails_batch(
            t.path, {page}, target, turn_for(state, t, PagesInView::Area::thumbnails, kRankThumbnail, view_seq, page));
        if (!thumbnail.ok() && classify_error(thumbnail.error()) == ErrorCode::render_superseded) continue;
        if (!thumbnail.ok()) return t.failure(thumbnail.error());
        for (const RenderedPage& rendered : thumbnail.value()) list.push_back(to_json(rendered));
    }
    return list;
}

Result<json> set_pages_in_view(AppState& state, const std::string& area, std::uint64_t seq,
                               const std::vector<std::uint64_t>& pages) {
    if (area != "pages" && area != "thumbnails") {
        return err("invalid value: string " + json(area).dump() + ", expected \"pages\" or \"thumbnails\"");
    }
    if (state.pages_in_view) {
        state.pages_in_view->set(area == "pages" ? PagesInView::Area::pages : PagesInView::Area::thumbnails, seq,
                                 pages);
    }
    if (state.renderer) state.renderer->recheck_waiting();
    return json(nullptr);
}

Result<ordered_json> render_figure_crop(AppState& state, std::uint64_t page, const std::array<double, 4>& norm_box) {
    auto where = current_target(state);
    if (!where.ok()) return err(where.error());
    auto crop = where.value().renderer->render_crop_png(where.value().path, page, norm_box);
    if (!crop.ok()) return where.value().failure(crop.error());
    return ordered_json(crop.value());
}

}  // namespace ovra
