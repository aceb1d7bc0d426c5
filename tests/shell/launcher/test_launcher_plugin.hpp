// The test build of the launcher (tarnwick-launcher-test) only: lets a WebDriver session drive
// the window and adds "plugin:test|emit", which sends one event through the same application
// handle the backend's commands use.
#pragma once

#include "shell/web_shell.hpp"

namespace tarnwick {

void add_test_launcher_plugin(shell::WebShellOptions& options);

}  // namespace tarnwick
