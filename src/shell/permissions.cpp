/*
 * Decides whether a "plugin:" command may be called, by looking its full key up in a fixed list.
 * The list is built and sorted during compilation, so there is no start-up step, no lock and no
 * way to change a grant while the program runs. The lookup is a binary search and depends on that
 * sorting. The refusal text is built separately and does not consult the list, so a caller has to
 * ask for the decision first.
 */
#include "shell/permissions.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace tarnwick::shell {
namespace {

// The default sets of the shell's nine core areas, the link opener's default set, the three
// window buttons beyond the window area's defaults, and the protected-secret plugin of our own.
constexpr auto kGranted = [] {
    // The count has to follow the list. One entry too many does not compile, but one too few does:
    // the spare element stays an empty view, which sorts to the front and makes the empty key
    // count as granted. After adding one key, 99 becomes 100.
    std::array<std::string_view, 99> keys{
        // app
        "plugin:app|bundle_type",
        "plugin:app|identifier",
        "plugin:app|name",
        "plugin:app|register_listener",
        "plugin:app|remove_listener",
        "plugin:app|shell_version",
        "plugin:app|supports_multiple_windows",
        "plugin:app|version",
        // event
        "plugin:event|emit",
        "plugin:event|emit_to",
        "plugin:event|listen",
        "plugin:event|unlisten",
        // image
        "plugin:image|from_bytes",
        "plugin:image|from_path",
        "plugin:image|new",
        "plugin:image|rgba",
        "plugin:image|size",
        // menu
        "plugin:menu|append",
        "plugin:menu|create_default",
        "plugin:menu|get",
        "plugin:menu|insert",
        "plugin:menu|is_checked",
        "plugin:menu|is_enabled",
        "plugin:menu|items",
        "plugin:menu|new",
        "plugin:menu|popup",
        "plugin:menu|prepend",
        "plugin:menu|remove",
        "plugin:menu|remove_at",
        "plugin:menu|set_accelerator",
        "plugin:menu|set_as_app_menu",
        "plugin:menu|set_as_help_menu_for_nsapp",
        "plugin:menu|set_as_window_menu",
        "plugin:menu|set_as_windows_menu_for_nsapp",
        "plugin:menu|set_checked",
        "plugin:menu|set_enabled",
        "plugin:menu|set_icon",
        "plugin:menu|set_text",
        "plugin:menu|text",
        // opener
        "plugin:opener|open_url",
        "plugin:opener|reveal_item_in_dir",
        // path
        "plugin:path|basename",
        "plugin:path|dirname",
        "plugin:path|extname",
        "plugin:path|is_absolute",
        "plugin:path|join",
        "plugin:path|normalize",
        "plugin:path|resolve",
        "plugin:path|resolve_directory",
        // resources
        "plugin:resources|close",
        // secrets (ours: the page's protected hosting token)
        "plugin:secrets|protect",
        "plugin:secrets|unprotect",
        // tray
        "plugin:tray|get_by_id",
        "plugin:tray|new",
        "plugin:tray|remove_by_id",
        "plugin:tray|set_icon",
        "plugin:tray|set_icon_as_template",
        "plugin:tray|set_icon_with_as_template",
        "plugin:tray|set_menu",
        "plugin:tray|set_show_menu_on_left_click",
        "plugin:tray|set_temp_dir_path",
        "plugin:tray|set_title",
        "plugin:tray|set_tooltip",
        "plugin:tray|set_visible",
        // webview
        "plugin:webview|get_all_webviews",
        "plugin:webview|internal_toggle_devtools",
        "plugin:webview|webview_position",
        "plugin:webview|webview_size",
        // window
        "plugin:window|activity_name",
        "plugin:window|available_monitors",
        "plugin:window|close",
        "plugin:window|current_monitor",
        "plugin:window|cursor_position",
        "plugin:window|get_all_windows",
        "plugin:window|inner_position",
        "plugin:window|inner_size",
        "plugin:window|internal_toggle_maximize",
        "plugin:window|is_always_on_top",
        "plugin:window|is_closable",
        "plugin:window|is_decorated",
        "plugin:window|is_enabled",
        "plugin:window|is_focused",
        "plugin:window|is_fullscreen",
        "plugin:window|is_maximizable",
        "plugin:window|is_maximized",
        "plugin:window|is_minimizable",
        "plugin:window|is_minimized",
        "plugin:window|is_resizable",
        "plugin:window|is_visible",
        "plugin:window|minimize",
        "plugin:window|monitor_from_point",
        "plugin:window|outer_position",
        "plugin:window|outer_size",
        "plugin:window|primary_monitor",
        "plugin:window|scale_factor",
        "plugin:window|scene_identifier",
        "plugin:window|theme",
        "plugin:window|title",
        "plugin:window|toggle_maximize",
    };
    // Sorting here lets entries be grouped for the reader without regard to byte order. The two
    // can differ, because "|" has a higher code than the lowercase letters: a key starting
    // "plugin:application|" would sort before "plugin:app|name", although the shorter area name
    // looks as if it came first.
    std::ranges::sort(keys);
    return keys;
}();

}  // namespace

// The span refers to an array with static storage, and its views refer to string literals, so the
// result stays valid for the whole run.
std::span<const std::string_view> granted_plugin_commands() { return kGranted; }

// Matches the whole key byte for byte, so a different letter case or a trailing space is refused.
// With 99 entries the search needs about seven halvings. A name without the "plugin:" prefix gets
// false too, so false on its own does not mean that a backend command is forbidden.
bool plugin_command_granted(std::string_view key) { return std::ranges::binary_search(kGranted, key); }

// The key is passed as an argument and not as part of the format string, so braces inside it are
// printed unchanged.
std::string plugin_not_allowed_text(std::string_view key) { return fmt::format("Command {} not allowed by ACL", key); }

}  // namespace tarnwick::shell
