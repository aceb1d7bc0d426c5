// The tables that the page build generates into the build tree (tools/embed_page_files.cpp
// writes their definitions).
#pragma once

#include <string_view>

#include "shell/page_files.hpp"

namespace tarnwick::shell {

PageFileTable embedded_page_files();
std::string_view embedded_window_icon_png();

}  // namespace tarnwick::shell
