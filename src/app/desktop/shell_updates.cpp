// The "shell:" update facilities: a check and an installation, one at a time, each on its own thread
// and answered on the main one.
#include <thread>

#include "main_thread.hpp"
#include "shell_impl.hpp"

namespace ovra {

using namespace shell_parts;

void DesktopShell::Impl::check_update(const PendingPtr& pending) {
    if (update_busy) {
        reply_error(pending, "An update check or installation is already running");
        return;
    }
    update_busy = true;
    UpdateSettings settings = update_settings_from_config(opts.config, install_dir);
    auto self_ref = self;
    std::thread([settings, pending, self_ref] {
        auto result = check_for_update(settings);
        post_to_main_thread([result = std::move(result), pending, self_ref] {
            if (auto* impl = *self_ref) {
                impl->update_busy = false;
                if (result) impl->pending_update = result.value();
            }
            if (result) {
                reply_ok(pending, update_info_json(result.value()));
            } else {
                reply_error(pending, result.error());
            }
        });
    }).detach();
}

void DesktopShell::Impl::install_update(const PendingPtr& pending) {
    if (update_busy) {
        reply_error(pending, "An update check or installation is already running");
        return;
    }
    if (!pending_update || !pending_update->available) {
        reply_error(pending, "No update is available to install; check for updates first");
        return;
    }
    update_busy = true;
    UpdateSettings settings = update_settings_from_config(opts.config, install_dir);
    UpdateInfo info = *pending_update;
    auto self_ref = self;
    std::thread([settings, info, pending, self_ref] {
        Status status = download_and_install_update(settings, info);
        post_to_main_thread([status = std::move(status), pending, self_ref] {
            if (auto* impl = *self_ref) impl->update_busy = false;
            if (status) {
                reply_ok(pending, nullptr);
            } else {
                reply_error(pending, status.error());
            }
        });
    }).detach();
}

}  // namespace ovra
