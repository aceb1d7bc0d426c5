// The page's protected secrets (the hosting session token kept at rest in web storage):
// "plugin:secrets|protect" {secret} answers the sealed text, "plugin:secrets|unprotect" {sealed}
// answers the secret. Sealing is the platform's per-user data protection; the sealed text is
// opaque ASCII (Base64) that only this user on this machine can open.
#pragma once

#include "shell/call_router.hpp"

namespace tarnwick::shell {

void add_secrets_plugin(PluginSet& plugins);

// The two steps the plugin runs, on the calling thread.
Result<std::string> seal_page_secret(std::string_view secret);
Result<std::string> open_page_secret(std::string_view sealed);

}  // namespace tarnwick::shell
