// Everything the desktop shell needs to know about the program's one window and its page, fixed
// when the program is built and handed to the shell once at start-up. Nothing here is read
// from disk.
#pragma once

#include <string_view>

#include "shell/page_files.hpp"

namespace tarnwick::shell {

struct AppIdentity {
    std::string_view product_name = "Tarnwick Launcher";
    std::string_view version = "0.1.0";
    std::string_view identifier = "com.tarnwicking.launcher";
    std::string_view package_name = "tarnwick-launcher";
    std::string_view authors = "Tarnwick";
    std::string_view description = "Tarnwick desktop launcher shell";
};

struct WindowConfig {
    std::string_view label = "main";
    std::string_view url = "index.html";  // a path inside the embedded page files
    std::string_view title = "Tarnwick Launcher";
    int width = 1460;
    int height = 920;
    int min_width = 1100;
    int min_height = 720;
    bool decorations = false;  // the page draws its own title bar and window buttons
    bool resizable = true;
    bool maximized = false;
    bool fullscreen = false;
    bool visible = true;
    bool zoom_hotkeys = false;
    bool incognito = false;  // the page's web storage persists between runs
};

struct AppContext {
    AppIdentity identity;
    WindowConfig window;
    PageFileTable page_files;
    std::string_view window_icon_png;  // 32 x 32, 8-bit RGBA
    // Development builds load the page from the local development server instead of the
    // embedded files; empty in a release build.
    std::string_view dev_server_url;
};

// The context for the given embedded files and window icon.
AppContext build_app_context(PageFileTable page_files, std::string_view window_icon_png);

// The program's own context: the files embedded at build time. Runs on start-up's context
// thread.
AppContext create_app_context();

}  // namespace tarnwick::shell
