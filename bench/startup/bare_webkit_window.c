// The peer of Ovra's start-up benchmark: a bare GTK 3 + WebKitGTK 4.1 window of Ovra's size showing a
// small page, and nothing else.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char* kPage =
    "<!doctype html><html><head><meta charset=utf-8><title>Bare</title>"
    "<style>body{font:16px sans-serif;margin:2rem;background:#f6f7f9;color:#222}"
    "h1{font-size:1.6rem}</style></head><body><h1>A bare WebKit window</h1>"
    "<p>A small page, shown the way Ovra's window shows its own.</p></body></html>";

static void activate(GtkApplication* app, gpointer data) {
    (void)data;
    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_title(GTK_WINDOW(window), "Bare");
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
    gtk_widget_show_all(window);
}

int main(int argc, char** argv) {
    GtkApplication* app = gtk_application_new("org.example.barewebkit", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(activate), NULL);
    int status = g_application_run(G_APPLICATION(app), argc, argv);
    g_object_unref(app);
    return status;
}
