#include "setup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "engine_bridge.hpp"
#include "pdfium_renderer.hpp"
#include "snapshot_store.hpp"

namespace ovra {

std::optional<std::string> default_resource_dir() {
    const auto dir = executable_dir();
    if (!dir) return std::nullopt;
    return strip_windows_verbatim_prefix(*dir + "/resources");
}

void use_bundled_ocr_data(const std::optional<std::string>& resource_dir) {
    const char* set = std::getenv("TESSDATA_PREFIX");
    if (!resource_dir || (set != nullptr && *set != '\0')) return;
    const std::string tessdata = *resource_dir + "/tessdata";
    struct stat st {};
    if (::stat(tessdata.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ::setenv("TESSDATA_PREFIX", tessdata.c_str(), 1);
}

Result<std::shared_ptr<AppState>> build_app_state(const std::optional<std::string>& resource_dir,
                                                  SharedOpenQueue open_queue) {
    std::optional<std::string> resources;
    if (resource_dir) resources = strip_windows_verbatim_prefix(*resource_dir);

    // The order decides which error is reported when several things are missing.
    auto jar = EngineBridge::resolve_jar_path(resources);
    if (!jar) return Error{jar.error()};
    auto lib_dir = PdfiumRenderer::resolve_lib_dir(resources);
    if (!lib_dir) return Error{lib_dir.error()};
    auto store = SnapshotStore::create();
    if (!store) return Error{store.error()};

    auto state = std::make_shared<AppState>();
    state->engine = std::make_shared<EngineBridge>(strip_windows_verbatim_prefix(jar.value()));
    // The engine's temporary files (decoded fonts of the user's documents) live and die with the session.
    state->engine->set_temp_dir(store.value()->session_dir() + "/engine-tmp");
    state->renderer = std::make_shared<PdfiumRenderer>(strip_windows_verbatim_prefix(lib_dir.value()));
    state->snapshots = std::move(store).value();
    state->open_queue = open_queue ? std::move(open_queue) : make_shared_open_queue({});
    return state;
}

}  // namespace ovra
