// The test build of the launcher (tarnwick-launcher-test) only: lets a WebDriver session drive
// the window, adds "plugin:test|emit", which sends an event (once, or `count` times) through the
// same application handle the backend's commands use, and stands in for the desktop's openers ("plugin:test|opened"
// lists what the page asked them to open). With TARNWICK_TEST_SETTINGS naming a JSON file of the
// backend's settings, the backend and the page's own requests to the Modrinth API go where the
// file says. The shipped launcher has none of this: the code is compiled into the test build alone.
#pragma once

#include "common/result.hpp"
#include "config/settings.hpp"
#include "shell/web_shell.hpp"

namespace tarnwick {

inline constexpr const char* kTestSettingsVariable = "TARNWICK_TEST_SETTINGS";

// The settings of the file named by TARNWICK_TEST_SETTINGS (fields left out keep their
// defaults); the defaults when the variable is not set.
Result<Settings> test_launcher_settings();

void add_test_launcher_plugin(shell::WebShellOptions& options, const Settings& settings);

}  // namespace tarnwick
