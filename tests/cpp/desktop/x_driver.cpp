// A second X client driving real input (XTest), as a user and a file manager would: drags a list of
// URIs onto the given screen point.
// usage: ovra_x_driver [--back] <x> <y> <uri>...
// With --back the pointer returns to the source window and releases there: the drag leaves again.
// ovra_x_driver --keys <x> <y>: clicks at the point, types Ctrl+C, Ctrl+V, Ctrl+Z, Ctrl+Shift+Z,
// Escape, Ctrl+Z, Ctrl+Shift+Z, then asks the window titled "Ovra" to close, as a window manager's
// close button does.
// ovra_x_driver --location <title> <text>: waits for the window with this title (a file dialog),
// then types Ctrl+L, the text (printable ASCII) and Enter into it, as a keyboard user would.
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_uris;
int g_target_x = 0;
int g_target_y = 0;
int g_step = 0;
bool g_back = false;
constexpr int kStartX = 1650;
constexpr int kStartY = 150;
constexpr int kSteps = 30;

Display* xdisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
    std::vector<gchar*> list;
    for (auto& u : g_uris) list.push_back(u.data());
    list.push_back(nullptr);
    gtk_selection_data_set_uris(data, list.data());
}

void on_drag_end(GtkWidget*, GdkDragContext*, gpointer) {
    g_timeout_add(
        300,
        [](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

gboolean step(gpointer) {
    Display* d = xdisplay();
    if (g_step == 0) {
        XTestFakeMotionEvent(d, -1, kStartX, kStartY, 0);
        XTestFakeButtonEvent(d, 1, True, 0);
    } else if (g_step <= kSteps) {
        int x = kStartX + (g_target_x - kStartX) * g_step / kSteps;
        int y = kStartY + (g_target_y - kStartY) * g_step / kSteps;
        XTestFakeMotionEvent(d, -1, x, y, 0);
    } else if (g_step <= kSteps + 5) {
        XTestFakeMotionEvent(d, -1, g_target_x + (g_step - kSteps), g_target_y, 0);  // hover a little
    } else if (g_back && g_step <= 2 * kSteps + 5) {
        int k = g_step - kSteps - 5;
        int x = g_target_x + (kStartX - g_target_x) * k / kSteps;
        int y = g_target_y + (kStartY - g_target_y) * k / kSteps;
        XTestFakeMotionEvent(d, -1, x, y, 0);
    } else {
        XTestFakeButtonEvent(d, 1, False, 0);
        XFlush(d);
        return G_SOURCE_REMOVE;
    }
    XFlush(d);
    ++g_step;
    return G_SOURCE_CONTINUE;
}

}  // namespace

void press_combo(Display* d, const std::vector<KeySym>& keys) {
    for (KeySym k : keys) XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, 0);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) XTestFakeKeyEvent(d, XKeysymToKeycode(d, *it), False, 0);
    XFlush(d);
    g_usleep(150 * 1000);
}

// The top-level window with this title, searched depth-first from the root.
Window find_titled(Display* d, Window w, const char* title) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        bool match = std::string(name) == title;
        XFree(name);
        if (match) return w;
    }
    Window root_return, parent_return;
    Window* children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root_return, &parent_return, &children, &n)) {
        for (unsigned int i = 0; i < n && !found; ++i) found = find_titled(d, children[i], title);
        if (children) XFree(children);
    }
    return found;
}

bool request_close(Display* d, const char* title) {
    Window w = find_titled(d, DefaultRootWindow(d), title);
    if (!w) return false;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
    XFlush(d);
    return true;
}

int type_keys(int x, int y) {
    Display* d = xdisplay();
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    XFlush(d);
    g_usleep(300 * 1000);
    press_combo(d, {XK_Control_L, XK_c});
    press_combo(d, {XK_Control_L, XK_v});
    // In the text field: the typing's own undo and redo.
    press_combo(d, {XK_Control_L, XK_z});
    press_combo(d, {XK_Control_L, XK_Shift_L, XK_z});
    // Outside every field: the document's.
    press_combo(d, {XK_Escape});
    press_combo(d, {XK_Control_L, XK_z});
    press_combo(d, {XK_Control_L, XK_Shift_L, XK_z});
    return request_close(d, "Ovra") ? 0 : 4;
}

// The shown window with this title, waited for up to ten seconds; 0 when none came.
Window wait_for_shown(Display* d, const char* title) {
    for (int i = 0; i < 100; ++i) {
        Window w = find_titled(d, DefaultRootWindow(d), title);
        XWindowAttributes a{};
        if (w && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
        g_usleep(100 * 1000);
    }
    return 0;
}

// Types one printable ASCII character with the key (and Shift) that produce it; false when no key does.
bool type_char(Display* d, char c) {
    KeySym sym = static_cast<unsigned char>(c);  // Latin-1 keysyms are the character codes
    KeyCode code = XKeysymToKeycode(d, sym);
    if (!code) return false;
    bool shift = XkbKeycodeToKeysym(d, code, 0, 0) != sym;
    KeyCode shift_code = XKeysymToKeycode(d, XK_Shift_L);
    if (shift) XTestFakeKeyEvent(d, shift_code, True, 0);
    XTestFakeKeyEvent(d, code, True, 0);
    XTestFakeKeyEvent(d, code, False, 0);
    if (shift) XTestFakeKeyEvent(d, shift_code, False, 0);
    XFlush(d);
    g_usleep(20 * 1000);
    return true;
}

int type_location(const char* title, const std::string& text) {
    Display* d = xdisplay();
    Window w = wait_for_shown(d, title);
    if (!w) return 3;
    g_usleep(800 * 1000);  // the dialog lists its first folder
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XFlush(d);
    g_usleep(200 * 1000);
    press_combo(d, {XK_Control_L, XK_l});
    for (char c : text) {
        if (!type_char(d, c)) return 5;
    }
    g_usleep(300 * 1000);
    press_combo(d, {XK_Return});
    return 0;
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    // Exiting straight after XFlush lost the window close now and then on a busy machine; XSync
    // returns only once the server has handled every request.
    auto synced = [](int rc) {
        XSync(xdisplay(), False);
        return rc;
    };
    if (argc == 4 && std::string(argv[1]) == "--keys") return synced(type_keys(std::atoi(argv[2]), std::atoi(argv[3])));
    if (argc == 4 && std::string(argv[1]) == "--location") return synced(type_location(argv[2], argv[3]));
    int first = 1;
    if (argc > 1 && std::string(argv[1]) == "--back") {
        g_back = true;
        first = 2;
    }
    if (argc < first + 3) return 2;
    g_target_x = std::atoi(argv[first]);
    g_target_y = std::atoi(argv[first + 1]);
    for (int i = first + 2; i < argc; ++i) g_uris.emplace_back(argv[i]);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 300);
    gtk_window_move(GTK_WINDOW(window), 1500, 0);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), box);
    GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
    g_signal_connect(box, "drag-end", G_CALLBACK(on_drag_end), nullptr);
    gtk_widget_show_all(window);
    g_timeout_add(
        800,
        [](gpointer) -> gboolean {
            g_timeout_add(40, step, nullptr);
            return G_SOURCE_REMOVE;
        },
        nullptr);
    g_timeout_add(
        20000, [](gpointer) -> gboolean { std::exit(1); }, nullptr);
    gtk_main();
    return 0;
}
