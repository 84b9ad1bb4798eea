// Key routing: the menu's undo and redo keys go to the text field that has the focus, and to the
// document's history only when no field has it.
#include "menu_table.hpp"
#include "page_scripts.hpp"
#include "shell_impl.hpp"

namespace ovra::shell_parts {

namespace {

// The menu's accelerators for the document history, as (key, modifiers).
struct HistoryKey {
    const char* id;
    guint key = 0;
    GdkModifierType mods = GdkModifierType(0);
};

const std::vector<HistoryKey>& history_keys() {
    static const std::vector<HistoryKey> keys = [] {
        std::vector<HistoryKey> out;
        for (const auto& sub : menu_bar_table()) {
            for (const auto& e : sub.entries) {
                if (e.kind != MenuEntryKind::custom || (e.id != "edit_undo" && e.id != "edit_redo")) continue;
                HistoryKey k{e.id == "edit_undo" ? "edit_undo" : "edit_redo"};
                gtk_accelerator_parse(e.accelerator.c_str(), &k.key, &k.mods);
                if (k.key != 0) out.push_back(k);
            }
        }
        return out;
    }();
    return keys;
}

struct HistoryKeyPress {
    std::shared_ptr<Impl*> self;
    std::string id;
};

void on_focus_checked(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<HistoryKeyPress> press(static_cast<HistoryKeyPress*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    bool editable = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    Impl* impl = *press->self;
    if (!impl || !impl->main || impl->main->view != WEBKIT_WEB_VIEW(source)) return;
    if (editable) {
        // Typing in a field is undone like in any text field; the document's history stays put.
        webkit_web_view_execute_editing_command(
            impl->main->view, press->id == "edit_undo" ? WEBKIT_EDITING_COMMAND_UNDO : WEBKIT_EDITING_COMMAND_REDO);
    } else {
        g_action_group_activate_action(G_ACTION_GROUP(impl->app), "menu-action",
                                       g_variant_new_string(press->id.c_str()));
    }
}

// Runs before the window's accelerators: the undo and redo keys go to the text field that has the
// focus, and to the document's history only when no field has it.
gboolean on_window_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (!impl->main || !impl->main->view || event->type != GDK_KEY_PRESS) return FALSE;
    const guint key = gdk_keyval_to_lower(event->keyval);
    const auto mods = GdkModifierType(event->state & static_cast<guint>(gtk_accelerator_get_default_mod_mask()));
    for (const auto& k : history_keys()) {
        if (key != gdk_keyval_to_lower(k.key) || mods != k.mods) continue;
        webkit_web_view_call_async_javascript_function(impl->main->view, kFocusIsEditableScript, -1, nullptr, nullptr,
                                                       nullptr, nullptr, on_focus_checked,
                                                       new HistoryKeyPress{impl->self, k.id});
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void connect_key_routing(Impl* impl, GtkWidget* window) {
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_window_key_press), impl);
}

}  // namespace ovra::shell_parts
