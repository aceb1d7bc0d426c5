/*
 * Fills an AppContext over its defaults; the icon is kept as a view, so its bytes must outlive the
 * context.
 */
#include "shell/app_context.hpp"

namespace tarnwick::shell {

AppContext build_app_context(PageFileTable page_files, std::string_view window_icon_png) {
    AppContext context;
    context.page_files = page_files;
    context.window_icon_png = window_icon_png;
#ifdef TARNWICK_DEV_SERVER_URL
    context.dev_server_url = TARNWICK_DEV_SERVER_URL;
#endif
    return context;
}

}  // namespace tarnwick::shell
