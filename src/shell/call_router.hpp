// Where one call of the page goes: a "plugin:" name is checked against the permission table and
// handed to the shell plugin that serves it; any other name goes to the backend's dispatcher,
// which declines the names it does not know.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "common/command_call.hpp"
#include "common/result.hpp"

namespace tarnwick::shell {

using PluginHandler = std::function<void(CommandCall)>;

struct PluginSet {
    std::map<std::string, PluginHandler, std::less<>> handlers;
    // Keys granted beyond the fixed table (a test build's own plugin); empty in the shipped program.
    std::set<std::string, std::less<>> extra_grants;
};

using BackendDispatch = std::function<bool(CommandCall)>;

// Routes `call` and makes sure it is answered unless a handler took it: a plugin name outside
// the permissions is rejected with "Command {} not allowed by ACL"; a granted name that this
// shell does not serve with "Command {} is not available in this shell"; a backend name the
// dispatcher declines with its "Command {} not found".
void route_page_call(const PluginSet& plugins, const BackendDispatch& dispatch, CommandCall call);

// The event plugin's commands, which need nothing of the window: "plugin:event|listen" and
// "plugin:event|unlisten" check the event name (listeners live in the page), and
// "plugin:event|emit" / "plugin:event|emit_to" send the page's own event to every listener.
void add_event_plugin(PluginSet& plugins);

// The link opener's "plugin:opener|open_url": an address in the opener's scope is handed to
// `open` (the desktop's default handler); any other is rejected with
// "Not allowed to open url {}".
void add_opener_url_plugin(PluginSet& plugins, std::function<Result<void>(const std::string& url)> open);

// Reads a text argument of a plugin call; the failure text names the command and the key.
Result<std::string> plugin_text_argument(const CommandCall& call, std::string_view key);

}  // namespace tarnwick::shell
