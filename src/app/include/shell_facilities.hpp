// The facilities the page asks of its host by a "shell:" name: the desktop shell and the test host
// both dispatch through this table, and the window's capability grants name its groups. The same
// rows are written in contracts/shell-facilities.json, which the front end is checked against too.
#pragma once

#include <string_view>

namespace ovra {

enum class ShellFacility {
    frontend_ready,
    set_title,
    close_window,
    app_version,
    message,
    open_dialog,
    save_dialog,
    check_update,
    install_update,
    restart,
};

struct ShellFacilityRow {
    ShellFacility id;
    std::string_view name;   // "shell:..." as the page sends it
    std::string_view group;  // the capability group that grants it
};

inline constexpr std::string_view kShellPrefix = "shell:";

inline constexpr ShellFacilityRow kShellFacilities[] = {
    {ShellFacility::frontend_ready, "shell:frontend_ready", "events"},
    {ShellFacility::set_title, "shell:set_title", "windows"},
    {ShellFacility::close_window, "shell:close_window", "windows"},
    {ShellFacility::app_version, "shell:app_version", "application"},
    {ShellFacility::message, "shell:message", "dialogs"},
    {ShellFacility::open_dialog, "shell:open_dialog", "dialogs"},
    {ShellFacility::save_dialog, "shell:save_dialog", "dialogs"},
    {ShellFacility::check_update, "shell:check_update", "updater"},
    {ShellFacility::install_update, "shell:install_update", "updater"},
    {ShellFacility::restart, "shell:restart", "process"},
};

// True for every name in the shell's namespace, known or not: such a call never reaches the dispatcher.
constexpr bool is_shell_call(std::string_view name) { return name.starts_with(kShellPrefix); }

// The row of a facility name (same bytes, case-sensitive), or nullptr.
constexpr const ShellFacilityRow* find_shell_facility(std::string_view name) {
    for (const auto& row : kShellFacilities) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

}  // namespace ovra
