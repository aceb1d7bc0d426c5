// The page's protected secrets (the hosting session token kept at rest in web storage), over the
// platform's per-user data protection:
//   "plugin:secrets|protect"   {secret: text}  -> the sealed text (Base64, safe to store)
//   "plugin:secrets|unprotect" {sealed: text}  -> the secret text; rejected with a text starting
//                                                 "unprotect secret: " for a damaged or foreign seal
// Both run off the main thread: the Secret Service may take a while to answer.
#pragma once

#include <functional>

#include "platform/data_protection.hpp"
#include "shell/call_router.hpp"

namespace tarnwick::shell {

// The key stores to use for one call, looked up afresh each time (the desktop's Secret Service
// may come and go while the launcher runs).
using KeyStoresLookup = std::function<platform::KeyStores()>;

void add_secrets_plugin(PluginSet& plugins, KeyStoresLookup key_stores);

}  // namespace tarnwick::shell
