// Per-user protection of secrets at rest (tokens in files the launcher writes, the page's
// hosting session token). A protected value is base64 text, so it fits in JSON files and web
// storage; only the same user on the same machine can turn it back.
//
// Windows: CryptProtectData / CryptUnprotectData in the current user's scope with
// CRYPTPROTECT_UI_FORBIDDEN, the blob written as base64; the key stores below are not used there
// (user_key_stores gives an empty list and the functions ignore it).
//
// Linux: a random 256-bit key per user seals each value with AES-256-GCM. The key lives in the
// desktop's Secret Service when a D-Bus session is there, else in a key file readable only by
// the user inside the launcher data folder. Protecting uses the first store that gives a key
// (creating it on first use); unprotecting tries the key of every store that has one, so values
// sealed while the Secret Service was away still open once it is back, and the other way round.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "platform/known_folders.hpp"

namespace tarnwick::platform {

using SecretKey = std::array<unsigned char, 32>;

// One place a user's key can live. Injected so tests never touch the real keyring.
struct KeyStore {
    std::string name;  // for error texts: "Secret Service", "key file \"...\""
    // The key when the store has one, none when it has none yet, or why it cannot tell.
    std::function<Result<std::optional<SecretKey>>()> find;
    // The key, made and kept on first use.
    std::function<Result<SecretKey>()> find_or_create;
};

using KeyStores = std::vector<KeyStore>;

// The user's stores, in order of preference: the Secret Service (only when
// DBUS_SESSION_BUS_ADDRESS is set, so no bus is ever started or waited for without one), then
// the key file of the launcher data folder.
KeyStores user_key_stores(const std::filesystem::path& launcher_data_folder,
                          const EnvironmentLookup& environment = real_environment());

// The sealed form of the text. Errors start with "protect secret: ".
Result<std::string> protect_secret(std::string_view plaintext, const KeyStores& keys);

// The text back. A value that is not a sealed value, a damaged or shortened one, one of an
// unknown version or one sealed with another key is refused with a text starting with
// "unprotect secret: "; never returns anything but the original text.
Result<std::string> unprotect_secret(std::string_view sealed, const KeyStores& keys);

// True when the text has the form of a sealed value (strict base64, long enough for one), so
// that a failure to open it means a damaged value or an unusable key, not a text that was never
// sealed. Asks no key store. Windows: base64 of at least a protected blob's fixed header.
bool has_sealed_form(std::string_view text);

}  // namespace tarnwick::platform
