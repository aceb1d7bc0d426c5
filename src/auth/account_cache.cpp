#include "auth/account_cache.hpp"

#include <fmt/format.h>

#include "common/system_error.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "platform/files.hpp"

namespace tarnwick::auth {
namespace {

// An account with its sealed tokens is a few kilobytes.
constexpr std::size_t kAccountCacheLimit = std::size_t{1} << 20;

// A sealed value opens to the token, and a text that cannot be a seal is a token kept in the
// clear. A seal that does not open (damaged, another key, the key unusable) is no token at all:
// handing its text out would send it to the services as if it were one.
std::optional<std::string> opened_token(const std::string& stored, const platform::KeyStores& keys) {
    if (!platform::has_sealed_form(stored)) return stored;
    auto opened = platform::unprotect_secret(stored, keys);
    if (!opened) return std::nullopt;
    return std::move(*opened);
}

// The file holds one object: the record reader's array form is not a cache file.
bool holds_an_object(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && text[first] == '{';
}

}  // namespace

AccountAnswer account_answer(const McProfile& profile) {
    return {profile.id, profile.name, profile.skinUrl, profile.accessTokenExpiresAt, profile.linkedAt};
}

std::filesystem::path account_cache_path(const Settings& settings) {
    return launcher_data_dir(settings) / kAccountCacheFileName;
}

platform::KeyStores account_key_stores(const Settings& settings) {
    return platform::user_key_stores(launcher_data_dir(settings));
}

std::optional<McProfile> load_account_cache(const Settings& settings, const platform::KeyStores& keys) {
    auto text = platform::read_regular_file(account_cache_path(settings), kAccountCacheLimit);
    if (!text || !holds_an_object(*text)) return std::nullopt;
    auto profile = json::parse_json_record<McProfile>(*text);
    if (!profile) return std::nullopt;
    auto access = opened_token(profile->accessToken, keys);
    if (!access) return std::nullopt;
    profile->accessToken = std::move(*access);
    if (profile->refreshToken) {
        auto refresh = opened_token(*profile->refreshToken, keys);
        if (!refresh) return std::nullopt;
        profile->refreshToken = std::move(*refresh);
    }
    return std::move(*profile);
}

std::string account_cache_text(const McProfile& sealed_profile) { return json::to_json_pretty(sealed_profile); }

namespace {

std::filesystem::path cache_lock_path(const Settings& settings) {
    return launcher_data_dir(settings) / kAccountCacheLockName;
}

// Held for a check and a write only: its holders never wait on anything but the disk.
Result<platform::FileLock> lock_account_cache(const Settings& settings) {
    auto lock = platform::FileLock::acquire(cache_lock_path(settings));
    if (!lock) return fail(fmt::format("lock auth cache: {}", lock.error()));
    return lock;
}

// The profile sealed and written out beside the cache file, ready to take its place: the slow
// part of a save, done before the lock is taken.
Result<platform::PendingFile> prepared_cache_file(const Settings& settings, const McProfile& profile,
                                                  const platform::KeyStores& keys) {
    const auto path = account_cache_path(settings);
    if (path.has_parent_path()) {
        if (auto made = platform::create_folders(path.parent_path(), platform::FileAccess::owner_only); !made) {
            return fail(fmt::format("mkdir auth cache: {}", made.error()));
        }
    }
    McProfile sealed = profile;
    auto access = platform::protect_secret(profile.accessToken, keys);
    if (!access) return fail(fmt::format("write auth cache: {}", access.error()));
    sealed.accessToken = std::move(*access);
    if (profile.refreshToken) {
        auto refresh = platform::protect_secret(*profile.refreshToken, keys);
        if (!refresh) return fail(fmt::format("write auth cache: {}", refresh.error()));
        sealed.refreshToken = std::move(*refresh);
    }
    auto file = platform::PendingFile::create(path, platform::FileAccess::owner_only);
    if (!file) return fail(fmt::format("write auth cache: {}", file.error()));
    auto written = file->write(account_cache_text(sealed));
    if (written) written = file->flush(true);
    if (!written) return fail(fmt::format("write auth cache: {}", written.error()));
    return file;
}

Result<void> placed(platform::PendingFile& file) {
    if (auto committed = file.commit(); !committed) return fail(fmt::format("write auth cache: {}", committed.error()));
    return {};
}

// Whether the file holds the account of that id and link time; its tokens are not opened.
bool holds_account(const Settings& settings, const McProfile& account) {
    auto text = platform::read_regular_file(account_cache_path(settings), kAccountCacheLimit);
    if (!text || !holds_an_object(*text)) return false;
    auto stored = json::parse_json_record<McProfile>(*text);
    return stored && stored->id == account.id && stored->linkedAt == account.linkedAt;
}

}  // namespace

Result<void> save_account_cache(const Settings& settings, const McProfile& profile, const platform::KeyStores& keys) {
    auto file = prepared_cache_file(settings, profile, keys);
    if (!file) return fail(file.error());
    auto lock = lock_account_cache(settings);
    if (!lock) return fail(lock.error());
    return placed(*file);
}

Result<bool> save_renewed_account(const Settings& settings, const McProfile& renewed_from, const McProfile& renewed,
                                  const platform::KeyStores& keys) {
    auto file = prepared_cache_file(settings, renewed, keys);
    if (!file) return fail(file.error());
    auto lock = lock_account_cache(settings);
    if (!lock) return fail(lock.error());
    if (!holds_account(settings, renewed_from)) return false;
    if (auto done = placed(*file); !done) return fail(done.error());
    return true;
}

Result<platform::FileLock> lock_account_renewal(const Settings& settings, const StopCheck& stop) {
    return platform::FileLock::acquire(launcher_data_dir(settings) / kAccountRenewalLockName, stop);
}

Result<void> clear_account(const Settings& settings) {
    const auto path = account_cache_path(settings);
    std::error_code error;
    auto lock = lock_account_cache(settings);
    if (!lock) {
        // A data folder that cannot hold the lock file may hold no account either.
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return {};
        return fail(fmt::format("The account could not be unlinked: {}", lock.error()));
    }
    std::filesystem::remove(path, error);
    // A file that stays keeps the account linked: the page must not show it unlinked.
    if (error) {
        return fail(fmt::format("The account could not be unlinked: {}", failure_text("remove auth cache", error)));
    }
    return {};
}

}  // namespace tarnwick::auth
