// The "shell:" dialogs: native open and save choosers (with filters and a default extension) and
// message boxes, each answering the page's call when it closes.
#include <nlohmann/json.hpp>

#include "dialog_rules.hpp"
#include "shell_impl.hpp"

namespace ovra::shell_parts {

namespace {

struct FileDialogState {
    Impl* impl;
    PendingPtr pending;
    bool save;
    bool multiple;
    std::vector<DialogFilter> filters;
    std::vector<GtkFileFilter*> gtk_filters;
    // A folder dialog's question (its title), under which its answer is remembered; empty otherwise.
    std::string folder_question;
};

bool is_folder(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR); }

bool confirm_replace(GtkWindow* parent, const std::string& path) {
    std::string name = valid_utf8(file_name(path).value_or(path));
    GtkWidget* dialog =
        gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO,
                               "A file named \u201c%s\u201d already exists. Do you want to replace it?", name.c_str());
    gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return response == GTK_RESPONSE_YES;
}

void on_file_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* st = static_cast<FileDialogState*>(data);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    json value = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (st->save) {
            gchar* f = gtk_file_chooser_get_filename(chooser);
            if (f) {
                std::string path = f;
                g_free(f);
                // The chosen filter's extension is added when the typed name lacks it.
                const DialogFilter* chosen = st->filters.empty() ? nullptr : &st->filters.front();
                GtkFileFilter* selected = gtk_file_chooser_get_filter(chooser);
                for (std::size_t i = 0; i < st->gtk_filters.size(); ++i) {
                    if (st->gtk_filters[i] == selected) chosen = &st->filters[i];
                }
                bool ok = true;
                std::string completed = with_default_extension(path, chosen);
                // The chooser confirmed the typed name only; the completed one may exist too.
                if (completed != path && g_file_test(completed.c_str(), G_FILE_TEST_EXISTS)) {
                    GtkWindow* parent = st->impl->main ? GTK_WINDOW(st->impl->main->window) : nullptr;
                    ok = confirm_replace(parent, completed);
                }
                path = completed;
                if (ok) value = valid_utf8(path);
            }
        } else if (st->multiple) {
            value = json::array();
            GSList* files = gtk_file_chooser_get_filenames(chooser);
            for (GSList* l = files; l; l = l->next) value.push_back(valid_utf8(static_cast<const char*>(l->data)));
            if (files && !st->folder_question.empty()) {
                st->impl->folder_memory.remember(st->folder_question, static_cast<const char*>(files->data));
            }
            g_slist_free_full(files, g_free);
        } else {
            gchar* f = gtk_file_chooser_get_filename(chooser);
            if (f) {
                value = valid_utf8(f);
                if (!st->folder_question.empty()) st->impl->folder_memory.remember(st->folder_question, f);
                g_free(f);
            }
        }
    }
    reply_ok(st->pending, value);
    for (auto* f : st->gtk_filters) g_object_unref(f);
    delete st;
    g_object_unref(dialog);
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<PendingPtr*>(data);
    reply_ok(*pending, response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
    delete pending;
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

}  // namespace ovra::shell_parts

namespace ovra {

using namespace shell_parts;

void DesktopShell::Impl::open_dialog(const json& args, bool save, const PendingPtr& pending) {
    bool directory = !save && json_bool_arg(args, "directory");
    bool multiple = !save && json_bool_arg(args, "multiple");
    GtkFileChooserAction action =
        save ? GTK_FILE_CHOOSER_ACTION_SAVE
             : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
    std::string title = json_string_arg(args, "title", save ? "Save" : "Open");
    GtkWindow* parent = main ? GTK_WINDOW(main->window) : nullptr;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), parent, action, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);

    auto* st = new FileDialogState{this,
                                   pending,
                                   save,
                                   multiple,
                                   directory ? std::vector<DialogFilter>{} : dialog_filters_from_args(args),
                                   {},
                                   directory ? title : std::string()};
    for (const auto& f : st->filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        g_object_ref_sink(filter);
        std::string label = f.name.empty() ? f.extensions.front() : f.name;
        gtk_file_filter_set_name(filter, label.c_str());
        for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, case_insensitive_pattern(ext).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
        st->gtk_filters.push_back(filter);
    }

    std::string default_path = json_string_arg(args, "defaultPath");
    if (!default_path.empty()) {
        if (g_file_test(default_path.c_str(), G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(chooser, default_path.c_str());
        } else if (save) {
            auto slash = default_path.rfind('/');
            if (slash != std::string::npos) {
                std::string folder = slash == 0 ? "/" : default_path.substr(0, slash);
                if (g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) {
                    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
                }
                gtk_file_chooser_set_current_name(chooser, default_path.substr(slash + 1).c_str());
            } else {
                gtk_file_chooser_set_current_name(chooser, default_path.c_str());
            }
        } else if (g_file_test(default_path.c_str(), G_FILE_TEST_EXISTS)) {
            gtk_file_chooser_set_filename(chooser, default_path.c_str());
        }
    } else if (directory) {
        // A folder dialog left to itself opens on "Recent", where nothing is selected and Open stays
        // disabled even after a folder path is typed (Ctrl+L): it starts in a folder instead, the
        // last one chosen for the same question, else the home folder. There Open answers with the
        // folder shown, or with the one typed.
        std::string start = folder_memory.start_folder(title, is_folder, g_get_home_dir());
        gtk_file_chooser_set_current_folder(chooser, start.c_str());
    }
    g_signal_connect(dialog, "response", G_CALLBACK(on_file_dialog_response), st);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void DesktopShell::Impl::message_dialog(const json& args, const PendingPtr& pending) {
    std::string kind = json_string_arg(args, "kind", "info");
    std::string buttons = json_string_arg(args, "buttons", "ok");
    GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                          : kind == "error" ? GTK_MESSAGE_ERROR
                                            : GTK_MESSAGE_INFO;
    GtkButtonsType btns = buttons == "ok_cancel" ? GTK_BUTTONS_OK_CANCEL
                          : buttons == "yes_no"  ? GTK_BUTTONS_YES_NO
                                                 : GTK_BUTTONS_OK;
    GtkWindow* parent = main ? GTK_WINDOW(main->window) : nullptr;
    std::string message = valid_utf8(json_string_arg(args, "message"));
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type, btns, "%s", message.c_str());
    std::string title = valid_utf8(json_string_arg(args, "title", opts.config.product_name));
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), new PendingPtr(pending));
    gtk_widget_show(dialog);
}

}  // namespace ovra
