#include "test_launcher_plugin.hpp"

#include <array>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json/read.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "shell/call_router.hpp"
#include "shell/content_policy.hpp"

namespace tarnwick {
namespace {

// What the page asked the openers to open, in order: {"command": name, "target": url or path}.
struct OpenedLog {
    std::mutex mutex;
    nlohmann::json entries = nlohmann::json::array();

    void add(std::string_view command, const std::string& target) {
        const std::lock_guard lock(mutex);
        entries.push_back({{"command", command}, {"target", target}});
    }
    std::string dump() {
        const std::lock_guard lock(mutex);
        return entries.dump();
    }
};

OpenedLog& opened_log() {
    static auto* log = new OpenedLog;  // handlers may run while the process exits
    return *log;
}

// The openers' checks stay the shell's own; only the desktop is left out, so that a test never
// starts a browser or a file manager.
void add_opener_stand_ins(shell::PluginSet& plugins) {
    shell::add_opener_url_plugin(plugins, [](const std::string& url) -> Result<void> {
        opened_log().add("plugin:opener|open_url", url);
        return {};
    });
    plugins.handlers["plugin:opener|reveal_item_in_dir"] = [](CommandCall call) {
        auto path = shell::plugin_text_argument(call, "path");
        if (!path) {
            call.responder.reject(path.error());
            return;
        }
        opened_log().add("plugin:opener|reveal_item_in_dir", *path);
        call.responder.resolve("null");
    };
    plugins.extra_grants.insert("plugin:test|opened");
    plugins.handlers["plugin:test|opened"] = [](CommandCall call) { call.responder.resolve(opened_log().dump()); };
}

}  // namespace

Result<Settings> test_launcher_settings() {
    const auto file = platform::environment_variable(kTestSettingsVariable);
    if (!file || file->empty()) return Settings{};
    auto text = platform::read_regular_file(*file, platform::kRecordFileLimit);
    if (!text) return fail(fmt::format("test settings {}: {}", *file, text.error()));
    auto settings = json::parse_json_record<Settings>(*text);
    if (!settings) return fail(fmt::format("test settings {}: {}", *file, settings.error()));
    return settings;
}

void add_test_launcher_plugin(shell::WebShellOptions& options, const Settings& settings) {
    options.allow_automation = true;
    options.extra_plugins.extra_grants.insert("plugin:test|emit");
    // Arguments {event, payload, count?}: from a worker thread, as the backend's tasks do, the
    // event is sent (`count` times, default once, as a game's lines come one event each) and the
    // call answered after it with the payload echoed back.
    options.extra_plugins.handlers["plugin:test|emit"] = [](CommandCall call) {
        std::thread([call = std::move(call)] {
            auto event = shell::plugin_text_argument(call, "event");
            if (!event) {
                call.responder.reject(event.error());
                return;
            }
            const auto& args = call.payload.value;
            const std::string payload = args.contains("payload") ? args["payload"].dump() : "null";
            const auto count = args.contains("count") && args["count"].is_number_unsigned()
                                   ? args["count"].get<std::uint64_t>()
                                   : 1;
            for (std::uint64_t i = 0; i < count; ++i) call.app.send(*event, payload);
            call.responder.resolve(payload);
        }).detach();
    };
    add_opener_stand_ins(options.extra_plugins);

    // The page searches Modrinth itself: it goes to the same API as the backend, and its policy
    // lets it connect there instead of the address it was built with.
    const auto shipped = shell::shipped_page_outside_addresses();
    if (settings.modrinthApiBase != shipped.modrinth_api_base) {
        const std::array<std::string_view, 2> outside{shipped.panel_base, settings.modrinthApiBase};
        options.content_security_policy = shell::page_content_security_policy(outside);
        options.page_start_script = fmt::format("globalThis.__TARNWICK_TEST_ADDRESSES__ = {};",
                                                nlohmann::json{{"modrinthApiBase", settings.modrinthApiBase}}.dump());
    }
}

}  // namespace tarnwick
