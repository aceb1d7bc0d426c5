// The program's entry: builds the application context on a short-lived thread with an 8 MiB
// stack, then runs the desktop shell on the main thread until the window closes. The program
// reads no command line, environment setting or configuration file of its own (its test build,
// tarnwick-launcher-test, may be given a settings file: tests/shell/launcher).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app/dispatcher.hpp"
#include "config/settings.hpp"
#include "platform/process_signals.hpp"
#include "platform/threads.hpp"
#include "shell/app_context.hpp"
#include "shell/secrets_plugin.hpp"
#include "shell/web_shell.hpp"

#ifdef TARNWICK_TEST_LAUNCHER
#include "test_launcher_plugin.hpp"
#endif

namespace tarnwick {
namespace {

constexpr int kStartupFailure = 101;
constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// Ends the process at once: command tasks still running are cut off where they are, and no
// static state is torn down under them.
[[noreturn]] void end_process(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

[[noreturn]] void fail_startup(const std::string& line) {
    std::fputs((line + "\n").c_str(), stderr);
    end_process(kStartupFailure);
}

shell::AppContext create_context_on_big_stack() {
    std::optional<shell::AppContext> context;
    auto ran = platform::run_on_thread_with_stack(kContextStackBytes, [&context] {
        try {
            context = shell::create_app_context();
        } catch (...) {
            context.reset();
        }
    });
    if (!ran) fail_startup(fmt::format("unable to create thread with 8MiB stack: {}", ran.error()));
    if (!context) fail_startup("the generated application context failed during creation");
    return std::move(*context);
}

#ifdef TARNWICK_TEST_LAUNCHER
Settings startup_settings() {
    auto settings = test_launcher_settings();
    if (!settings) fail_startup("error while running Tarnwick launcher: " + settings.error());
    return std::move(*settings);
}
#endif

}  // namespace

void run() {
#ifdef TARNWICK_TEST_LAUNCHER
    static const Settings settings = startup_settings();
#else
    // The backend's settings: the defaults (the data folder is the platform's own).
    static const Settings settings;
#endif
    shell::WebShellOptions options;
    options.dispatch = [](CommandCall call) { return dispatch_command(settings, std::move(call)); };
    shell::add_secrets_plugin(options.extra_plugins,
                              [] { return platform::user_key_stores(launcher_data_dir(settings)); });
#ifdef TARNWICK_TEST_LAUNCHER
    add_test_launcher_plugin(options, settings);
#endif
    static const shell::AppContext context = create_context_on_big_stack();
    if (auto ran = shell::run_web_shell(context, std::move(options)); !ran) fail_startup(ran.error());
}

int launcher_main() {
    platform::ignore_file_size_signal();
    run();
    end_process(0);
}

}  // namespace tarnwick

int main() { return tarnwick::launcher_main(); }
