// The program's own context over the page files generated at build time (embedded_page.cpp in
// the build tree). Kept apart from app_context.cpp so that tests can build contexts of their own
// without the generated table.
#include "shell/app_context.hpp"
#include "shell/embedded_page.hpp"

namespace tarnwick::shell {

AppContext create_app_context() { return build_app_context(embedded_page_files(), embedded_window_icon_png()); }

}  // namespace tarnwick::shell
