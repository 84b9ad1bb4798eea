// Files dragged in from outside, reported to the page as "shell:drag-drop" events: enter, over,
// leave and drop, with the paths and the pointer position.
#include <nlohmann/json.hpp>

#include "main_thread.hpp"
#include "shell_impl.hpp"
#include "uri_policy.hpp"

namespace ovra::shell_parts {

namespace {

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// Files dragged in from outside. Drags that start inside the page stay the page's own.
bool is_external_file_drag(GdkDragContext* ctx) {
    if (gtk_drag_get_source_widget(ctx) != nullptr) return false;
    for (GList* t = gdk_drag_context_list_targets(ctx); t; t = t->next) {
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
    }
    return false;
}

json drag_payload(const char* type, const std::vector<std::string>& paths, std::optional<std::pair<int, int>> pos) {
    json payload = json::object();
    payload["type"] = type;
    json list = json::array();
    for (const auto& p : paths) list.push_back(valid_utf8(p));
    payload["paths"] = std::move(list);
    if (pos) payload["position"] = json{{"x", pos->first}, {"y", pos->second}};
    return payload;
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (!impl->main || !is_external_file_drag(ctx)) return FALSE;
    DragState& d = impl->main->drag;
    d.leave_pending = false;
    d.x = x;
    d.y = y;
    if (!d.active) {
        d.active = true;
        d.have_paths = false;
        gtk_drag_get_data(widget, ctx, uri_list_atom(), time);
    } else if (d.have_paths) {
        impl->events->emit("shell:drag-drop", drag_payload("over", d.paths, std::pair{x, y}));
    }
    gdk_drag_status(ctx, GDK_ACTION_COPY, time);
    return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (!impl->main || !impl->main->drag.active) return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK also sends a leave just before a drop; only a leave that no drop follows is reported.
    impl->main->drag.leave_pending = true;
    auto self = impl->self;
    post_to_main_thread([self] {
        auto* i = *self;
        if (!i || !i->main || !i->main->drag.leave_pending) return;
        i->main->drag = DragState{};
        i->events->emit("shell:drag-drop", drag_payload("leave", {}, std::nullopt));
    });
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (!impl->main || !is_external_file_drag(ctx)) return FALSE;
    DragState& d = impl->main->drag;
    d.leave_pending = false;
    d.drop_pending = true;
    d.x = x;
    d.y = y;
    gtk_drag_get_data(widget, ctx, uri_list_atom(), time);
    return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, GtkSelectionData* sel, guint,
                           guint time, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (!impl->main) return;
    DragState& d = impl->main->drag;
    if (!d.active && !d.drop_pending) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::vector<std::string> uris;
    if (gchar** list = gtk_selection_data_get_uris(sel)) {
        for (gchar** u = list; *u; ++u) uris.emplace_back(*u);
        g_strfreev(list);
    }
    std::vector<std::string> paths = file_uris_to_paths(uris);
    if (d.drop_pending) {
        gtk_drag_finish(ctx, TRUE, FALSE, time);
        int px = d.x, py = d.y;
        impl->main->drag = DragState{};
        impl->events->emit("shell:drag-drop", drag_payload("drop", paths, std::pair{px, py}));
        return;
    }
    d.paths = std::move(paths);
    d.have_paths = true;
    (void)x;
    (void)y;
    impl->events->emit("shell:drag-drop", drag_payload("enter", d.paths, std::pair{d.x, d.y}));
}

}  // namespace

void connect_drag_and_drop(Impl* impl, WebKitWebView* view) {
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), impl);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), impl);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), impl);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), impl);
}

}  // namespace ovra::shell_parts
