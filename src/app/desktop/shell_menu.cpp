// The native menu bar built from the menu table, and its actions: custom items go to the page as
// "menu-action" events, standard ones are performed here.
#include <nlohmann/json.hpp>

#include "menu_table.hpp"
#include "shell_impl.hpp"

namespace ovra::shell_parts {

namespace {

void on_menu_action(GSimpleAction*, GVariant* parameter, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (!parameter || !g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING)) return;
    impl->events->emit("menu-action", json(g_variant_get_string(parameter, nullptr)));
}

void on_quit_action(GSimpleAction*, GVariant*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (impl->main && !impl->main->allow_close) {
        impl->request_close();
    } else {
        g_application_quit(G_APPLICATION(impl->app));
    }
}

void on_about_action(GSimpleAction*, GVariant*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    GtkWindow* parent = impl->main ? GTK_WINDOW(impl->main->window) : nullptr;
    GdkPixbuf* logo = nullptr;
    if (!impl->opts.icon_path.empty()) logo = gdk_pixbuf_new_from_file(impl->opts.icon_path.c_str(), nullptr);
    gtk_show_about_dialog(parent, "program-name", impl->opts.config.product_name.c_str(), "version",
                          impl->opts.config.version.c_str(), "logo", logo, nullptr);
    if (logo) g_object_unref(logo);
}

void on_window_action(GSimpleAction* action, GVariant*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (!impl->main) return;
    std::string name = g_action_get_name(G_ACTION(action));
    WebKitWebView* view = impl->main->view;
    if (name == "close") {
        if (!impl->main->allow_close) impl->request_close();
    } else if (name == "hide") {
        gtk_window_iconify(GTK_WINDOW(impl->main->window));
    } else if (name == "cut") {
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_CUT);
    } else if (name == "copy") {
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_COPY);
    } else if (name == "paste") {
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_PASTE);
    } else if (name == "select_all") {
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
    }
}

}  // namespace

void add_window_actions(Impl* impl, GtkWidget* window) {
    std::vector<GActionEntry> window_actions;
    for (auto name : kWindowActions) {
        window_actions.push_back(GActionEntry{name.data(), on_window_action, nullptr, nullptr, nullptr, {}});
    }
    g_action_map_add_action_entries(G_ACTION_MAP(window), window_actions.data(),
                                    static_cast<gint>(window_actions.size()), impl);
}

}  // namespace ovra::shell_parts

namespace ovra {

using namespace shell_parts;

void DesktopShell::Impl::install_menu() {
    static const GActionEntry app_actions[] = {
        {"menu-action", on_menu_action, "s", nullptr, nullptr, {}},
        {"quit", on_quit_action, nullptr, nullptr, nullptr, {}},
        {"about", on_about_action, nullptr, nullptr, nullptr, {}},
    };
    g_action_map_add_action_entries(G_ACTION_MAP(app), app_actions, G_N_ELEMENTS(app_actions), this);

    GMenu* bar = g_menu_new();
    for (const auto& sub : menu_bar_table()) {
        GMenu* submenu = g_menu_new();
        GMenu* section = g_menu_new();
        auto flush = [&] {
            if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) {
                g_menu_append_section(submenu, nullptr, G_MENU_MODEL(section));
            }
            g_object_unref(section);
            section = g_menu_new();
        };
        for (const auto& e : sub.entries) {
            if (e.kind == MenuEntryKind::separator) {
                flush();
                continue;
            }
            GMenuItem* item = g_menu_item_new(e.label.c_str(), nullptr);
            std::string detailed;
            if (e.kind == MenuEntryKind::custom) {
                GVariant* target = g_variant_ref_sink(g_variant_new_string(e.id.c_str()));
                g_menu_item_set_action_and_target_value(item, "app.menu-action", target);
                gchar* d = g_action_print_detailed_name("app.menu-action", target);
                detailed = d;
                g_free(d);
                g_variant_unref(target);
            } else {
                detailed = standard_action_name(e.id);
                g_menu_item_set_detailed_action(item, detailed.c_str());
            }
            if (!e.accelerator.empty()) {
                const gchar* accels[] = {e.accelerator.c_str(), nullptr};
                gtk_application_set_accels_for_action(app, detailed.c_str(), accels);
            }
            g_menu_append_item(section, item);
            g_object_unref(item);
        }
        flush();
        g_object_unref(section);
        g_menu_append_submenu(bar, sub.title.c_str(), G_MENU_MODEL(submenu));
        g_object_unref(submenu);
    }
    gtk_application_set_menubar(app, G_MENU_MODEL(bar));
    g_object_unref(bar);
}

}  // namespace ovra
