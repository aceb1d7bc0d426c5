#include "shell/secrets_plugin.hpp"

#include <string>
#include <thread>

#include <openssl/evp.h>

#if __has_include("platform/data_protection.hpp")
#include "platform/data_protection.hpp"
#define TARNWICK_HAVE_DATA_PROTECTION 1
#endif

namespace tarnwick::shell {
namespace {

// Adapter over the platform's data protection, so the plugin's contract stays the same while
// that layer settles.
Result<std::string> platform_protect(std::string_view secret) {
#ifdef TARNWICK_HAVE_DATA_PROTECTION
    return platform::protect_secret(secret);
#else
    (void)secret;
    return fail("protect secret: data protection is not available in this build");
#endif
}

Result<std::string> platform_unprotect(std::string_view sealed) {
#ifdef TARNWICK_HAVE_DATA_PROTECTION
    return platform::unprotect_secret(sealed);
#else
    (void)sealed;
    return fail("unprotect secret: data protection is not available in this build");
#endif
}

std::string base64_encode(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int size = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(size));
    return out;
}

Result<std::string> base64_decode(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return fail("unprotect secret: the sealed text is damaged");
    std::string out(text.size() / 4 * 3, '\0');
    const int size = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (size < 0) return fail("unprotect secret: the sealed text is damaged");
    std::size_t padding = 0;
    if (text.ends_with("==")) padding = 2;
    else if (text.ends_with('=')) padding = 1;
    out.resize(static_cast<std::size_t>(size) - padding);
    return out;
}

std::string json_string(std::string_view text) {
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Sealing may wait on the desktop's Secret Service, so it runs off the main thread.
PluginHandler off_main_thread(std::string_view key, Result<std::string> (*step)(std::string_view)) {
    return [key = std::string(key), step](CommandCall call) {
        std::thread([call = std::move(call), key, step] {
            auto argument = plugin_text_argument(call, key);
            if (!argument) {
                call.responder.reject(argument.error());
                return;
            }
            auto result = step(*argument);
            if (result)
                call.responder.resolve(json_string(*result));
            else
                call.responder.reject(result.error());
        }).detach();
    };
}

}  // namespace

Result<std::string> seal_page_secret(std::string_view secret) {
    auto sealed = platform_protect(secret);
    if (!sealed) return sealed;
    return base64_encode(*sealed);
}

Result<std::string> open_page_secret(std::string_view sealed) {
    auto bytes = base64_decode(sealed);
    if (!bytes) return bytes;
    return platform_unprotect(*bytes);
}

void add_secrets_plugin(PluginSet& plugins) {
    plugins.handlers["plugin:secrets|protect"] = off_main_thread("secret", seal_page_secret);
    plugins.handlers["plugin:secrets|unprotect"] = off_main_thread("sealed", open_page_secret);
}

}  // namespace tarnwick::shell
