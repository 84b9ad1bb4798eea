#include "menu_table.hpp"

namespace ovra {

namespace {

MenuEntry custom(const char* id, const char* label, const char* accel = "") {
    return MenuEntry{MenuEntryKind::custom, id, label, accel};
}
MenuEntry separator() { return MenuEntry{MenuEntryKind::separator, "", "", ""}; }
MenuEntry standard(const char* id, const char* label, const char* accel = "") {
    return MenuEntry{MenuEntryKind::standard, id, label, accel};
}

}  // namespace

const std::vector<Submenu>& menu_bar_table() {
    // Services, Hide Others and Show All exist only on macOS and are left out. Undo and Redo belong
    // to the document history, so the web view's text undo has no item.
    static const std::vector<Submenu> table = {
        {"Ovra",
         {
             standard("about", "About Ovra"),
             separator(),
             custom("app_check_updates", "Check for Updates\u2026"),
             separator(),
             standard("hide", "Hide"),
             separator(),
             standard("quit", "Quit", "<Primary>q"),
         }},
        {"File",
         {
             custom("file_open", "Open PDF\u2026", "<Primary>o"),
             custom("file_sample", "Open Sample Syllabus PDF"),
             custom("file_batch", "Batch Folder Audit\u2026", "<Primary><Shift>o"),
             separator(),
             custom("file_export_pdf", "Export Fixed PDF\u2026", "<Primary>s"),
             custom("file_export_report", "Export Compliance Audit Report\u2026", "<Primary><Shift>e"),
             separator(),
             standard("close", "Close Window", "<Primary>w"),
         }},
        {"Edit",
         {
             custom("edit_undo", "Undo Remediation", "<Primary>z"),
             custom("edit_redo", "Redo Remediation", "<Primary><Shift>z"),
             separator(),
             custom("edit_find", "Find in PDF\u2026", "<Primary>f"),
             custom("edit_autofix", "Run Tier-1 Safe Auto-Fix", "<Primary><Shift>f"),
             separator(),
             standard("cut", "Cut", "<Primary>x"),
             standard("copy", "Copy", "<Primary>c"),
             standard("paste", "Paste", "<Primary>v"),
             standard("select_all", "Select All", "<Primary>a"),
         }},
        {"View",
         {
             custom("view_zoom_in", "Zoom In", "<Primary>equal"),
             custom("view_zoom_out", "Zoom Out", "<Primary>minus"),
             custom("view_zoom_reset", "Actual Size (100%)", "<Primary>0"),
             custom("view_fit_width", "Fit Width", "<Primary>8"),
             custom("view_fit_page", "Fit Page", "<Primary>9"),
             separator(),
             custom("view_goto_page", "Go to Page\u2026", "<Primary>g"),
         }},
    };
    return table;
}

std::string standard_action_name(const std::string& id) {
    for (auto app_action : kAppActions) {
        if (id == app_action) return "app." + id;
    }
    return "win." + id;
}

}  // namespace ovra
