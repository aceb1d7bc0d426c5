#include "test_launcher_plugin.hpp"

#include <thread>

#include "shell/call_router.hpp"

namespace tarnwick {

void add_test_launcher_plugin(shell::WebShellOptions& options) {
    options.allow_automation = true;
    options.extra_plugins.extra_grants.insert("plugin:test|emit");
    // Arguments {event, payload}: from a worker thread, as the backend's tasks do, the event is
    // sent first and the call answered after it with the payload echoed back.
    options.extra_plugins.handlers["plugin:test|emit"] = [](CommandCall call) {
        std::thread([call = std::move(call)] {
            auto event = shell::plugin_text_argument(call, "event");
            if (!event) {
                call.responder.reject(event.error());
                return;
            }
            const auto& args = call.payload.value;
            const std::string payload = args.contains("payload") ? args["payload"].dump() : "null";
            call.app.send(*event, payload);
            call.responder.resolve(payload);
        }).detach();
    };
}

}  // namespace tarnwick
