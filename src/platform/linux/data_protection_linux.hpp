// The pieces of the Linux data protection, for tests and for composing other key stores.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/data_protection.hpp"

namespace tarnwick::platform {

// Sealed value: base64 of version byte 0x01, 12-byte random nonce, ciphertext, 16-byte tag; the
// version byte is authenticated with the rest.
inline constexpr unsigned char seal_version = 1;

Result<std::string> seal_with_key(const SecretKey& key, std::string_view plaintext);
// Errors carry no prefix; unprotect_secret adds it.
Result<std::string> open_with_key(const SecretKey& key, std::string_view sealed);

// The key in the desktop's Secret Service: schema "org.tarnwick.launcher.DataProtection", one
// attribute "purpose" = "secret-sealing-key", the key as 64 hex digits. Each call gives up after
// `limit`.
KeyStore secret_service_key_store(std::chrono::milliseconds limit = std::chrono::seconds(5));

// The key in a file (64 hex digits and a line feed), mode 0600 in a folder of mode 0700 made on
// first use. A file that is not a regular file of this user, or that others may read, is refused.
KeyStore key_file_store(std::filesystem::path file);

// Where user_key_stores keeps the key file: <data folder>/keys/data-protection.key.
std::filesystem::path key_file_path(const std::filesystem::path& launcher_data_folder);

}  // namespace tarnwick::platform
