/*
 * Registers two commands that share one wrapper: it reads a named text argument, runs a platform
 * function on it in a detached worker, and answers through the call's responder.
 */
#include "shell/secrets_plugin.hpp"

#include <string>

#include "common/detached_workers.hpp"

namespace tarnwick::shell {
namespace {

using Step = Result<std::string> (*)(std::string_view, const platform::KeyStores&);

PluginHandler off_main_thread(std::string key, Step step, KeyStoresLookup key_stores) {
    return [key = std::move(key), step, key_stores = std::move(key_stores)](CommandCall call) {
        // The worker takes over the call and copies the rest, because the handler may return
        // before the worker runs and may be called again.
        start_detached_worker([call = std::move(call), key, step, key_stores] {
            auto argument = plugin_text_argument(call, key);
            if (!argument) {
                call.responder.reject(argument.error());
                return;
            }
            auto result = step(*argument, key_stores());
            if (!result) {
                call.responder.reject(result.error());
                return;
            }
            // The answer is a quoted JSON string. Invalid UTF-8 in the result is replaced, where
            // the default error handler would throw inside the worker.
            call.responder.resolve(
                nlohmann::json(std::move(*result)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        });
    };
}

}  // namespace

void add_secrets_plugin(PluginSet& plugins, KeyStoresLookup key_stores) {
    plugins.handlers["plugin:secrets|protect"] = off_main_thread("secret", platform::protect_secret, key_stores);
    plugins.handlers["plugin:secrets|unprotect"] = off_main_thread("sealed", platform::unprotect_secret, key_stores);
}

}  // namespace tarnwick::shell
