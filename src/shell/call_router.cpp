/*
 * Decides which handler runs a page's call and answers those it turns away. Names with the plugin
 * prefix are looked up in PluginSet, the rest go to the backend dispatch. The add_ functions fill
 * the handler table and so must run before the calls they serve are routed; their handlers read
 * text arguments through plugin_text_argument and reject with its message when one is missing or
 * not a string.
 */
#include "shell/call_router.hpp"

#include <fmt/format.h>

#include "common/command_call.hpp"
#include "shell/bridge.hpp"
#include "shell/link_opener.hpp"
#include "shell/permissions.hpp"

namespace tarnwick::shell {

void route_page_call(const PluginSet& plugins, const BackendDispatch& dispatch, CommandCall call) {
    if (call.name.starts_with(kPluginPrefix)) {
        // The grant is tested before the handler lookup, so a name without a grant gets the same
        // refusal whether or not a handler exists. A plugin name never falls through to dispatch.
        if (!plugin_command_granted(call.name) && !plugins.extra_grants.contains(call.name)) {
            call.responder.reject(plugin_not_allowed_text(call.name));
            return;
        }
        const auto handler = plugins.handlers.find(call.name);
        if (handler == plugins.handlers.end()) {
            call.responder.reject(fmt::format("Command {} is not available in this shell", call.name));
            return;
        }
        handler->second(std::move(call));
        return;
    }
    // Copied first because call is moved into dispatch; the copies serve the rejection below.
    const std::string name = call.name;
    const Responder responder = call.responder;
    // A false result leads to the not-found text, but the answered() test keeps a call that
    // already has its answer from being rejected on top.
    if (!dispatch(std::move(call)) && !responder.answered()) responder.reject(command_not_found_text(name));
}

Result<std::string> plugin_text_argument(const CommandCall& call, std::string_view key) {
    const auto& args = call.payload.value;
    const auto found = args.is_object() ? args.find(key) : args.end();
    // A null counts as missing, so a url of null gets this text, while a url of 5 gets the type
    // error below, naming a number.
    if (!args.is_object() || found == args.end() || found->is_null())
        return fail(fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", key,
                                call.name, call.name, key));
    if (!found->is_string())
        return fail(fmt::format("invalid args `{}` for command `{}`: invalid type: {}, expected a string", key,
                                call.name, found->type_name()));
    return found->get<std::string>();
}

void add_event_plugin(PluginSet& plugins) {
    const auto checked_name = [](const CommandCall& call) -> Result<std::string> {
        auto event = plugin_text_argument(call, "event");
        if (!event) return event;
        if (!valid_event_name(*event))
            return fail("invalid args `event` for command `" + call.name +
                        "`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
        return event;
    };
    const auto subscription = [checked_name](CommandCall call) {
        auto event = checked_name(call);
        if (!event) {
            call.responder.reject(event.error());
            return;
        }
        // No listener is stored here: listen and unlisten only check the name and succeed.
        call.responder.resolve("null");
    };
    plugins.handlers["plugin:event|listen"] = subscription;
    plugins.handlers["plugin:event|unlisten"] = subscription;
    const auto emit = [checked_name](CommandCall call) {
        auto event = checked_name(call);
        if (!event) {
            call.responder.reject(event.error());
            return;
        }
        const auto& args = call.payload.value;
        // checked_name has succeeded, so args is known to be an object here.
        const auto payload = args.find("payload");
        call.app.send(*event, payload == args.end()
                                  ? "null"
                                  : payload->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        call.responder.resolve("null");
    };
    plugins.handlers["plugin:event|emit"] = emit;
    plugins.handlers["plugin:event|emit_to"] = emit;
}

void add_opener_url_plugin(PluginSet& plugins, std::function<Result<void>(const std::string& url)> open) {
    plugins.handlers["plugin:opener|open_url"] = [open = std::move(open)](CommandCall call) {
        auto url = plugin_text_argument(call, "url");
        if (!url) {
            call.responder.reject(url.error());
            return;
        }
        if (!opener_url_allowed(*url)) {
            call.responder.reject(opener_url_rejection_text(*url));
            return;
        }
        // Runs only for a URL that passed the check above, and the call stays unanswered until
        // open returns.
        auto opened = open(*url);
        if (!opened) {
            call.responder.reject(opened.error());
            return;
        }
        call.responder.resolve("null");
    };
}

}  // namespace tarnwick::shell
