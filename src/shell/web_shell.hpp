// The desktop shell: one native window showing the embedded page in a web view, the script
// bridge between the page and the backend, and the window commands the page may call.
// Linux: GTK 3 and WebKitGTK 4.1 (shell/linux/web_shell.cpp). Windows would map the same
// contract onto a Win32 window with WebView2 (WebResourceRequested for the page's origin,
// WebMessageReceived / ExecuteScript for the bridge).
#pragma once

#include <functional>
#include <string>

#include "common/result.hpp"
#include "shell/app_context.hpp"
#include "shell/call_router.hpp"

namespace tarnwick::shell {

struct WebShellOptions {
    // The backend's command handler (dispatch_command in the shipped program).
    BackendDispatch dispatch;
    // Plugins beyond the shell's own (the protected-secret plugin; a test build adds its own).
    PluginSet extra_plugins;
    // Lets a WebDriver session drive the window. Only a test build of the launcher sets it.
    bool allow_automation = false;
    // The page's Content-Security-Policy when not empty (else this build's own), and a script
    // run in the main frame before the page's own, after the bridge's. Only a test build of the
    // launcher sets them, to point the page at services it fakes on loopback.
    std::string content_security_policy;
    std::string page_start_script;
};

// Builds the window from `context` and runs the event loop on the calling (main) thread until
// the window is closed. The error is the whole line for the standard error stream:
// "error while running Tarnwick launcher: ..." when the shell cannot be built (no display, no
// web view), "Failed to setup app: ..." when the configured window cannot be created.
Result<void> run_web_shell(const AppContext& context, WebShellOptions options);

}  // namespace tarnwick::shell
