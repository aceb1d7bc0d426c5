/*
 * Seals secrets with AES-256-GCM under a key kept for the user, and opens them again. Keys come
 * from an ordered list of stores: the Secret Service when a session bus is named, then a private
 * key file. protect_secret seals with the first store that yields a key, creating one if needed.
 * unprotect_secret checks the text's form, then tries the stores' existing keys in turn through
 * open_decoded. Both creating paths hold one mutex and keep one order: look, make, store, look
 * again, so the key returned is the one that was really kept.
 */
#include <fcntl.h>
#include <libsecret/secret.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "common/system_error.hpp"
#include "common/text.hpp"
#include "platform/data_protection.hpp"
#include "platform/files.hpp"
#include "platform/linux/data_protection_linux.hpp"

namespace tarnwick::platform {
namespace {

constexpr std::size_t nonce_bytes = 12;
constexpr std::size_t tag_bytes = 16;
constexpr std::size_t key_text_bytes = 64;
constexpr std::size_t key_file_limit = 4096;

// --- base64, strict: the standard alphabet with padding, nothing else ---

std::string to_base64(std::string_view bytes) {
    // Four letters for each started group of three: 29 bytes, the smallest sealed value, give 4 *
    // ((29 + 2) / 3) = 40. EVP_EncodeBlock also writes a zero after them, which lands on the
    // string's own terminator.
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

bool is_base64_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// EVP_DecodeBlock by itself skips surrounding white space and counts padding as zero bytes, so the
// form is checked first and the padding cut off afterwards: "QQ==" decodes to 3 bytes and is cut
// to 1.
std::optional<std::string> from_base64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (text.ends_with("==")) padding = 2;
    else if (text.ends_with('=')) padding = 1;
    for (std::size_t i = 0; i + padding < text.size(); ++i) {
        if (!is_base64_letter(text[i])) return std::nullopt;
    }
    std::string bytes(text.size() / 4 * 3, '\0');
    if (EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size())) < 0) {
        return std::nullopt;
    }
    bytes.resize(bytes.size() - padding);
    return bytes;
}

// --- keys as text ---

std::string key_to_hex(const SecretKey& key) {
    std::string text;
    for (unsigned char byte : key) text += fmt::format("{:02x}", byte);
    return text;
}

// Accepts what key_to_hex writes, with one optional line feed as in the key file; capital digits
// are refused. The pair "3f" becomes 3 * 16 + 15 = 63.
std::optional<SecretKey> key_from_hex(std::string_view text) {
    if (text.ends_with('\n')) text.remove_suffix(1);
    if (text.size() != key_text_bytes) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    SecretKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        int high = digit(text[2 * i]), low = digit(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        key[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return key;
}

Result<SecretKey> random_key() {
    SecretKey key{};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return fail("no random bytes for a new key");
    return key;
}

// Text that held key material is wiped before its memory goes back.
struct WipedText {
    std::string text;
    ~WipedText() { OPENSSL_cleanse(text.data(), text.size()); }
};

// --- Secret Service ---

const SecretSchema* sealing_key_schema() {
    static const SecretSchema schema = [] {
        SecretSchema made{};  // the attribute after the last one stays zero: the list's end
        made.name = "org.tarnwick.launcher.DataProtection";
        // Without flags the schema's name takes part in the lookup, so renaming it would hide keys
        // stored earlier.
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return &schema;
}

constexpr const char* purpose = "secret-sealing-key";

// Runs one blocking libsecret call, cancelling it from a watchdog thread once `limit` has passed,
// so a bus that does not answer cannot hang the caller.
template <class Call>
auto with_time_limit(std::chrono::milliseconds limit, Call call) {
    // Declared ahead of the watchdog, as are the mutex, signal and flag: the jthread is destroyed
    // first and joins there, so its thread cannot touch them once they are gone.
    std::unique_ptr<GCancellable, decltype(&g_object_unref)> cancellable(g_cancellable_new(), &g_object_unref);
    std::mutex mutex;
    std::condition_variable finished_signal;
    bool finished = false;
    std::jthread watchdog([&] {
        std::unique_lock lock(mutex);
        // The predicate covers a call that ends before the watchdog waits: it finds finished set
        // and returns at once, though the notification came earlier.
        if (!finished_signal.wait_for(lock, limit, [&] { return finished; })) {
            g_cancellable_cancel(cancellable.get());
        }
    });
    auto result = call(cancellable.get());
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    finished_signal.notify_one();
    return result;
}

std::string take_error(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

// Callers rely on three outcomes: an error, a success without a key, and a success with one. A
// lookup cancelled at the limit sets the GError, so it comes out as an error and not as a missing
// key.
Result<std::optional<SecretKey>> secret_service_find(std::chrono::milliseconds limit) {
    GError* error = nullptr;
    gchar* found = with_time_limit(limit, [&](GCancellable* cancellable) {
        return secret_password_lookup_sync(sealing_key_schema(), cancellable, &error, "purpose", purpose, nullptr);
    });
    if (error) return fail(fmt::format("Secret Service: {}", take_error(error)));
    if (!found) return std::optional<SecretKey>();
    WipedText text{found};
    secret_password_free(found);
    auto key = key_from_hex(text.text);
    if (!key) return fail("Secret Service: the stored key is damaged");
    return key;
}

// One lock for every first use in this process, so two threads never make two keys.
std::mutex& key_creation_mutex() {
    // Both creating functions hold it from the first look to the last. It is not recursive, so the
    // find functions they call must not take it.
    static std::mutex mutex;
    return mutex;
}

// The limit counts for each call, not for the whole: with 5 seconds, lookup, store and second
// lookup can take about 15, while other first uses wait for the lock.
Result<SecretKey> secret_service_find_or_create(std::chrono::milliseconds limit) {
    std::lock_guard lock(key_creation_mutex());
    auto existing = secret_service_find(limit);
    // A lookup that failed says nothing about whether a key exists: making one now could
    // replace a key that values are sealed with.
    if (!existing) return std::unexpected(existing.error());
    if (*existing) return **existing;
    auto key = random_key();
    if (!key) return std::unexpected(key.error());
    WipedText text{key_to_hex(*key)};
    GError* error = nullptr;
    gboolean stored = with_time_limit(limit, [&](GCancellable* cancellable) {
        return secret_password_store_sync(sealing_key_schema(), SECRET_COLLECTION_DEFAULT,
                                          "Tarnwick launcher data protection key", text.text.c_str(), cancellable,
                                          &error, "purpose", purpose, nullptr);
    });
    if (!stored || error) return fail(fmt::format("Secret Service: {}", take_error(error)));
    // Read back what the keyring now holds: when another launcher stored its own key at the
    // same moment, both go on with the one that stayed.
    auto kept = secret_service_find(limit);
    if (!kept) return std::unexpected(kept.error());
    if (!*kept) return fail("Secret Service: the new key was not kept");
    return **kept;
}

// --- key file ---

std::string file_error(const std::filesystem::path& file, std::string_view what, int error) {
    return fmt::format("key file \"{}\": {}: {}", path_text(file), what, system_error_text(error));
}

// Gives the same three outcomes as secret_service_find. A missing file alone counts as no key; a
// foreign or damaged one is an error, which keeps key_file_find_or_create from making a second
// key.
Result<std::optional<SecretKey>> key_file_find(const std::filesystem::path& file) {
    auto opened = open_regular_file(file);
    if (!opened) {
        if (opened.error().missing) return std::optional<SecretKey>();
        return fail(fmt::format("key file \"{}\": open: {}", path_text(file), opened.error().text));
    }
    struct stat info {};
    // Asks about the open descriptor and not the path, so the checks hold for the very file that
    // is read below, even if the name is replaced meanwhile.
    if (fstat(opened->descriptor(), &info) != 0) return fail(file_error(file, "stat", errno));
    if (!S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
        return fail(fmt::format("key file \"{}\" is not a file of this user", path_text(file)));
    }
    // One group or other bit is enough, write and execute included: 0640 & 077 leaves 040 and is
    // refused, 0600 leaves 0.
    if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        return fail(fmt::format("key file \"{}\" may be read by other users; refusing to use it", path_text(file)));
    }
    // A key file holds the key's hexadecimal text and a line feed; anything longer is damaged.
    auto read = read_open_file(*opened, key_file_limit);
    if (!read) return fail(fmt::format("key file \"{}\": read: {}", path_text(file), read.error()));
    WipedText text{std::move(*read)};
    auto key = key_from_hex(text.text);
    if (!key) return fail(fmt::format("key file \"{}\" is damaged", path_text(file)));
    return key;
}

// Missing parents get the ordinary mode from create_directories; the last folder has its own mkdir
// so that it starts with 0700. A folder already there passes with the mode it has.
Result<void> make_private_folder(const std::filesystem::path& folder) {
    std::error_code error;
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), error);
    if (error) return fail(fmt::format("key folder \"{}\": {}", path_text(folder), error.message()));
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail(fmt::format("key folder \"{}\": {}", path_text(folder), system_error_text(errno)));
    }
    return {};
}

// Writes the key to a fresh private file beside the target and links it into place, so the key
// file appears whole or not at all, and never replaces one that another launcher made first.
Result<void> publish_key_file(const std::filesystem::path& file, const SecretKey& key) {
    auto suffix = random_key();
    if (!suffix) return std::unexpected(suffix.error());
    auto temporary = file;
    temporary += fmt::format(".new-{:02x}{:02x}{:02x}{:02x}", (*suffix)[0], (*suffix)[1], (*suffix)[2], (*suffix)[3]);
    // O_EXCL makes an existing file or link under that name an error instead of something to write
    // through. Mode 0600 holds from the start, as key_file_find requires.
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(file_error(temporary, "create", errno));
    WipedText text{key_to_hex(key) + "\n"};
    int error = 0;
    std::size_t done = 0;
    while (done < text.text.size() && !error) {
        ssize_t count = write(fd, text.text.data() + done, text.text.size() - done);
        if (count > 0) done += static_cast<std::size_t>(count);
        else if (errno != EINTR) error = errno;
    }
    // The contents are flushed before link gives them their final name, so the name is not
    // published ahead of the key.
    if (!error && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && !error) error = errno;
    // link fails with EEXIST where rename would overwrite. That counts as success, since the
    // caller reads the file back and takes the key found there.
    if (!error && link(temporary.c_str(), file.c_str()) != 0 && errno != EEXIST) error = errno;
    unlink(temporary.c_str());
    if (error) return fail(file_error(file, "write", error));
    return {};
}

Result<SecretKey> key_file_find_or_create(const std::filesystem::path& file) {
    std::lock_guard lock(key_creation_mutex());
    auto existing = key_file_find(file);
    if (!existing) return std::unexpected(existing.error());
    if (*existing) return **existing;
    if (auto made = make_private_folder(file.parent_path()); !made) return std::unexpected(made.error());
    auto key = random_key();
    if (!key) return std::unexpected(key.error());
    if (auto published = publish_key_file(file, *key); !published) return std::unexpected(published.error());
    // Whatever is in place now is the key, ours or the one another launcher linked first.
    auto kept = key_file_find(file);
    if (!kept) return std::unexpected(kept.error());
    if (!*kept) return fail(fmt::format("key file \"{}\" vanished", path_text(file)));
    return **kept;
}

std::string joined_errors(const std::vector<std::string>& errors) {
    std::string text;
    for (const auto& error : errors) text += (text.empty() ? "" : "; ") + error;
    return text;
}

}  // namespace

// Builds the whole value in one buffer and encrypts straight into it. Five bytes of text give 34:
// version at 0, nonce at 1 to 12, body at 13 to 17, tag at 18 to 33, then 48 base64 letters.
Result<std::string> seal_with_key(const SecretKey& key, std::string_view plaintext) {
    // OpenSSL counts in int; secrets are tokens, far below this.
    if (plaintext.size() > (std::size_t{1} << 30)) return fail("the text is too long to seal");
    std::string sealed(1 + nonce_bytes + plaintext.size() + tag_bytes, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    out[0] = seal_version;
    unsigned char* nonce = out + 1;
    unsigned char* body = nonce + nonce_bytes;
    unsigned char* tag = body + plaintext.size();
    // A fresh nonce for each call: GCM loses its protection when one key meets the same nonce
    // twice. Equal texts therefore seal to different values.
    if (RAND_bytes(nonce, static_cast<int>(nonce_bytes)) != 1) return fail("no random bytes for a nonce");

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    // The order is fixed: key and nonce, the version byte as authenticated data (a null output
    // means it is not encrypted), the text, the final step, and then the tag, which exists only
    // after that. The chain stops at the first failure, a null context included.
    bool ok = context && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
              EVP_EncryptUpdate(context.get(), nullptr, &length, out, 1) == 1 &&
              EVP_EncryptUpdate(context.get(), body, &length, reinterpret_cast<const unsigned char*>(plaintext.data()),
                                static_cast<int>(plaintext.size())) == 1 &&
              EVP_EncryptFinal_ex(context.get(), body + length, &length) == 1 &&
              EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag_bytes), tag) == 1;
    if (!ok) return fail("encryption failed");
    return to_base64(sealed);
}

namespace {

const std::string wrong_key_text = "the sealed value is damaged or was sealed with another key";

// The raw bytes of a sealed value, once its form and version are right.
Result<std::string> decode_sealed(std::string_view sealed_text) {
    auto sealed = from_base64(sealed_text);
    if (!sealed) return fail("not a sealed value");
    // At least 29 bytes, the size for an empty text. open_decoded subtracts these parts from an
    // unsigned size, which would wrap around on anything shorter.
    if (sealed->size() < 1 + nonce_bytes + tag_bytes) return fail("the sealed value is cut short");
    const auto version = static_cast<unsigned char>((*sealed)[0]);
    if (version != seal_version) return fail(fmt::format("unknown seal version {}", version));
    return std::move(*sealed);
}

// Expects bytes that passed decode_sealed. Being apart from the decoding, it lets unprotect_secret
// decode once and try several keys on the result.
Result<std::string> open_decoded(const SecretKey& key, std::string_view sealed) {
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
    const unsigned char* nonce = in + 1;
    const unsigned char* body = nonce + nonce_bytes;
    const std::size_t body_bytes = sealed.size() - 1 - nonce_bytes - tag_bytes;
    const unsigned char* tag = body + body_bytes;

    std::string plaintext(body_bytes, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plaintext.data());
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    // Mirrors the sealing, except that the tag is set before the final step, which is where it is
    // compared. The version byte is fed in again, or the tag would not match.
    bool ok = context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
              EVP_DecryptUpdate(context.get(), nullptr, &length, in, 1) == 1 &&
              EVP_DecryptUpdate(context.get(), out, &length, body, static_cast<int>(body_bytes)) == 1 &&
              EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag_bytes),
                                  const_cast<unsigned char*>(tag)) == 1 &&
              EVP_DecryptFinal_ex(context.get(), out + length, &length) == 1;
    if (!ok) {
        // GCM hands out text before the tag has been checked, so what stands here is unverified
        // and must not reach the caller.
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        return fail(wrong_key_text);
    }
    return plaintext;
}

}  // namespace

bool has_sealed_form(std::string_view text) {
    // Any version: a value sealed by a later launcher is still a seal, not a clear text.
    const auto bytes = from_base64(text);
    // A test of form alone, with no key tried: 40 letters without padding decode to 30 bytes and
    // pass, while "abcd" gives 3 and does not.
    return bytes && bytes->size() >= 1 + nonce_bytes + tag_bytes;
}

Result<std::string> open_with_key(const SecretKey& key, std::string_view sealed_text) {
    auto sealed = decode_sealed(sealed_text);
    if (!sealed) return sealed;
    return open_decoded(key, *sealed);
}

KeyStore secret_service_key_store(std::chrono::milliseconds limit) {
    return {"Secret Service", [limit] { return secret_service_find(limit); },
            [limit] { return secret_service_find_or_create(limit); }};
}

KeyStore key_file_store(std::filesystem::path file) {
    std::string name = fmt::format("key file \"{}\"", path_text(file));
    return {std::move(name), [file] { return key_file_find(file); }, [file] { return key_file_find_or_create(file); }};
}

std::filesystem::path key_file_path(const std::filesystem::path& launcher_data_folder) {
    return launcher_data_folder / "keys" / "data-protection.key";
}

// Order matters: protect_secret takes the first store that yields a key, so the keyring is
// preferred and the file is the fallback. An empty bus address counts as unset.
KeyStores user_key_stores(const std::filesystem::path& launcher_data_folder, const EnvironmentLookup& environment) {
    KeyStores stores;
    if (auto bus = environment("DBUS_SESSION_BUS_ADDRESS"); bus && !bus->empty()) {
        stores.push_back(secret_service_key_store());
    }
    stores.push_back(key_file_store(key_file_path(launcher_data_folder)));
    return stores;
}

Result<std::string> protect_secret(std::string_view plaintext, const KeyStores& keys) {
    std::vector<std::string> errors;
    for (const auto& store : keys) {
        auto key = store.find_or_create();
        if (!key) {
            errors.push_back(key.error());
            continue;
        }
        auto sealed = seal_with_key(*key, plaintext);
        OPENSSL_cleanse(key->data(), key->size());
        if (!sealed) return fail("protect secret: " + sealed.error());
        return sealed;
    }
    if (errors.empty()) return fail("protect secret: no key store");
    return fail("protect secret: no key: " + joined_errors(errors));
}

Result<std::string> unprotect_secret(std::string_view sealed_text, const KeyStores& keys) {
    // The form is checked before any key is asked for, so text that was never sealed (a token
    // an earlier version wrote in the clear) is told apart without a trip to the keyring.
    auto sealed = decode_sealed(sealed_text);
    if (!sealed) return fail("unprotect secret: " + sealed.error());
    std::vector<std::string> errors;
    bool any_key = false;
    // Goes on until a key fits, because the value may have been sealed with the file's key while
    // the keyring was out of reach.
    for (const auto& store : keys) {
        auto key = store.find();
        if (!key) {
            errors.push_back(key.error());
            continue;
        }
        // No key here is not an error, as the next store may have it. Using find means that
        // opening never creates a key, which could not open an existing value anyway.
        if (!*key) continue;
        any_key = true;
        auto opened = open_decoded(**key, *sealed);
        OPENSSL_cleanse((*key)->data(), (*key)->size());
        if (opened) return opened;
    }
    // A key that was tried and did not fit outranks store errors: if the keyring fails and the
    // file's key does not match, this is the text returned.
    if (any_key) return fail("unprotect secret: " + wrong_key_text);
    if (errors.empty()) return fail("unprotect secret: no key to open it with");
    return fail("unprotect secret: no key: " + joined_errors(errors));
}

}  // namespace tarnwick::platform
