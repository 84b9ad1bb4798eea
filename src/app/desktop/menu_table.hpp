// The native menu bar as data: submenus, items, ids and accelerators. The GTK side turns it into a
// GMenuModel; tests read it directly.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ovra {

enum class MenuEntryKind {
    custom,  // forwarded to the page as "menu-action" with `id`
    separator,
    standard,  // performed natively; `id` names the action ("about", "quit", "cut", ...)
};

struct MenuEntry {
    MenuEntryKind kind;
    std::string id;
    std::string label;
    std::string accelerator;  // GTK accelerator notation, "" for none
};

struct Submenu {
    std::string title;
    std::vector<MenuEntry> entries;
};

// Application submenu "Ovra", then "File", "Edit", "View".
const std::vector<Submenu>& menu_bar_table();

// The native actions behind standard entries: the shell registers these on the application and on
// the window.
inline constexpr std::string_view kAppActions[] = {"about", "quit"};
inline constexpr std::string_view kWindowActions[] = {"close", "hide", "cut", "copy", "paste", "select_all"};

// The GAction name that a standard entry triggers ("app.quit", "win.copy", ...).
std::string standard_action_name(const std::string& id);

}  // namespace ovra
