#include "auth/account_cache.hpp"

#include <chrono>
#include <expected>

#include <fmt/format.h>

#include "common/system_error.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "platform/files.hpp"
#include "platform/stale_files.hpp"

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

// Why the cache's lock was not had.
struct LockRefusal {
    enum class Why {
        held,      // another holder kept it past the bound
        stopped,   // the caller's stop ended the wait
        unusable,  // no holder can take it (a folder, a FIFO or a link at its path)
    };
    Why why = Why::unusable;
    std::string text;
};

// Held for a check, a write and a rename only: its holders never wait on anything but the disk.
std::expected<platform::FileLock, LockRefusal> lock_account_cache(const Settings& settings,
                                                                  const AccountLockWait& wait) {
    const auto path = account_cache_lock_path(settings);
    const auto deadline = std::chrono::steady_clock::now() + wait.bound;
    auto lock = platform::FileLock::acquire(path, [&] {
        return stop_requested(wait.stop) || std::chrono::steady_clock::now() >= deadline;
    });
    if (lock) return std::move(*lock);
    if (lock.error() != platform::kLockWaitStopped) {
        return std::unexpected(LockRefusal{LockRefusal::Why::unusable,
                                           fmt::format("lock auth cache: {}: {}", path.string(), lock.error())});
    }
    if (stop_requested(wait.stop)) {
        return std::unexpected(LockRefusal{LockRefusal::Why::stopped, std::string(platform::kLockWaitStopped)});
    }
    return std::unexpected(LockRefusal{LockRefusal::Why::held, account_lock_held_text(path)});
}

// The folder the file goes into, made when missing.
Result<void> made_cache_folder(const Settings& settings) {
    const auto path = account_cache_path(settings);
    if (!path.has_parent_path()) return {};
    if (auto made = platform::create_folders(path.parent_path(), platform::FileAccess::owner_only); !made) {
        return fail(fmt::format("mkdir auth cache: {}", made.error()));
    }
    return {};
}

// The folder made and the file's text with both tokens sealed: the slow part of a save, done
// before the lock is taken.
Result<std::string> prepared_cache_text(const Settings& settings, const McProfile& profile,
                                        const platform::KeyStores& keys) {
    if (auto made = made_cache_folder(settings); !made) return fail(made.error());
    McProfile sealed = profile;
    auto access = platform::protect_secret(profile.accessToken, keys);
    if (!access) return fail(fmt::format("write auth cache: {}", access.error()));
    sealed.accessToken = std::move(*access);
    if (profile.refreshToken) {
        auto refresh = platform::protect_secret(*profile.refreshToken, keys);
        if (!refresh) return fail(fmt::format("write auth cache: {}", refresh.error()));
        sealed.refreshToken = std::move(*refresh);
    }
    return account_cache_text(sealed);
}

// Every write of the file is made under the cache's lock, so a temporary file that the lock's
// holder finds beside it is what a writer killed before its rename left: sealed tokens nothing
// else would ever remove. Without the lock, only those long past any live write go.
void remove_left_temporaries(const Settings& settings, bool under_lock) {
    const auto folder = launcher_data_dir(settings);
    std::error_code error;
    // The folder may be reached through a link; the sweep opens the folder itself.
    auto real = std::filesystem::canonical(folder, error);
    if (error) real = folder;
    (void)platform::remove_temporaries_of(real, kAccountCacheFileName,
                                          under_lock ? std::chrono::seconds(0) : platform::kStaleFileAge);
}

// Under the cache's lock: the text written beside the file and renamed over it.
Result<void> replaced_cache_file(const Settings& settings, const std::string& text) {
    remove_left_temporaries(settings, true);
    auto file = platform::PendingFile::create(account_cache_path(settings), platform::FileAccess::owner_only);
    if (!file) return fail(fmt::format("write auth cache: {}", file.error()));
    auto written = file->write(text);
    if (written) written = file->flush(true);
    if (written) written = file->commit();
    if (!written) return fail(fmt::format("write auth cache: {}", written.error()));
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

std::string account_lock_held_text(const std::filesystem::path& lock) {
    return fmt::format("another launcher process holds the account's lock ({})", lock.string());
}

std::filesystem::path account_cache_lock_path(const Settings& settings) {
    return launcher_data_dir(settings) / kAccountCacheLockName;
}

std::filesystem::path account_renewal_lock_path(const Settings& settings) {
    return launcher_data_dir(settings) / kAccountRenewalLockName;
}

Result<void> save_account_cache(const Settings& settings, const McProfile& profile, const platform::KeyStores& keys,
                                const AccountLockWait& wait) {
    auto text = prepared_cache_text(settings, profile, keys);
    if (!text) return fail(text.error());
    auto lock = lock_account_cache(settings, wait);
    if (!lock) return fail(lock.error().text);
    return replaced_cache_file(settings, *text);
}

RenewedSave save_renewed_account(const Settings& settings, const McProfile& renewed_from, const McProfile& renewed,
                                 const platform::KeyStores& keys, const AccountLockWait& wait) {
    using End = RenewedSave::End;
    // A text that cannot be made is no reason to skip the check: whoever uses the renewed
    // account must know whether the cache still holds the one renewed.
    const auto text = prepared_cache_text(settings, renewed, keys);
    auto lock = lock_account_cache(settings, wait);
    if (!lock && lock.error().why != LockRefusal::Why::unusable) return {End::not_checked, lock.error().text};
    // A lock nobody can take lets no writer store either: only an unlink can change the file,
    // and the check sees that as well without the lock.
    if (!holds_account(settings, renewed_from)) return {End::account_changed, {}};
    if (!text) return {End::not_saved, text.error()};
    if (!lock) return {End::not_saved, lock.error().text};
    if (auto done = replaced_cache_file(settings, *text); !done) return {End::not_saved, done.error()};
    return {End::stored, {}};
}

Result<platform::FileLock> lock_account_renewal(const Settings& settings, const StopCheck& stop) {
    return platform::FileLock::acquire(account_renewal_lock_path(settings), stop);
}

Result<void> clear_account(const Settings& settings, const AccountLockWait& wait) {
    const auto path = account_cache_path(settings);
    auto lock = lock_account_cache(settings, wait);
    // A lock nobody can take lets no writer store over the removal either: the account still goes.
    if (!lock && lock.error().why != LockRefusal::Why::unusable) {
        return fail(fmt::format("The account could not be unlinked: {}", lock.error().text));
    }
    std::error_code error;
    std::filesystem::remove(path, error);
    remove_left_temporaries(settings, lock.has_value());
    // A file that stays keeps the account linked: the page must not show it unlinked.
    if (error) {
        return fail(fmt::format("The account could not be unlinked: {}", failure_text("remove auth cache", error)));
    }
    return {};
}

}  // namespace tarnwick::auth
