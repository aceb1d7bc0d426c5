// The one linked Microsoft account, kept between runs in "mc-auth.json" in the launcher data
// folder. Every operation reads or writes the file afresh; nothing is kept in memory.
//
// In the file, and only there, both tokens are sealed with the platform's data protection (the
// sealed form is Base64 text). A token value that cannot be a sealed value was written in the
// clear by an earlier launcher and is used as it is; the next save seals it. A value of the
// sealed form that does not open (damaged, sealed under another key, or the key unusable) makes
// the file read as no account, as any other damage does. The file is private to the user (0600; folders made for it 0700)
// and is replaced whole through a temporary file, so an interrupted save keeps the old account.
//
// Every writer (a link, the store of a renewal, an unlink) holds the cache's lock, beside the
// file and across processes too (the window and the tool share the file), for its check, its
// write and its rename only, never across a request: an unlink never waits for a sign-in
// service. A renewal also holds the renewal lock, from before it reads the account it renews
// until its result is stored, so that renewals of one account, in one process or several,
// follow one another and a later one finds the account already renewed. A renewal stores its
// account only over the account it renewed: an unlink or a newer link made meanwhile stays.
//
// No wait for either lock is without end: a holder that does not let go (a process stopped in
// a debugger, a stale lock on a network folder) costs a bounded wait and an error that names
// the lock file. A lock file this user may read but not write still locks. One that no holder
// can take (a folder, a FIFO or a link at its path) lets no writer store; an unlink then still
// removes the account. Temporary files of writes killed before their rename are removed by the
// next writer and by every unlink, under the lock (every write is made under it).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "common/stop_check.hpp"
#include "config/settings.hpp"
#include "json/record.hpp"
#include "platform/data_protection.hpp"
#include "platform/file_lock.hpp"

namespace tarnwick::auth {

struct McProfile {
    std::string id;
    std::string name;
    std::optional<std::string> skinUrl;
    std::string accessToken;  // the game services' token: a secret
    std::int64_t accessTokenExpiresAt = 0;
    std::optional<std::string> refreshToken;  // the Microsoft refresh token: a secret
    std::int64_t linkedAt = 0;
};

constexpr auto describe_json(const McProfile*) {
    using R = McProfile;
    return json::record<R>("McProfile", json::required("id", &R::id), json::required("name", &R::name),
                           json::optional("skinUrl", &R::skinUrl), json::required("accessToken", &R::accessToken),
                           json::required("accessTokenExpiresAt", &R::accessTokenExpiresAt),
                           json::optional("refreshToken", &R::refreshToken), json::required("linkedAt", &R::linkedAt));
}

// The account as the command answers give it to the page: without its tokens. The launch reads
// them from the cache itself, and no script in the page is to reach them.
struct AccountAnswer {
    std::string id;
    std::string name;
    std::optional<std::string> skinUrl;
    std::int64_t accessTokenExpiresAt = 0;
    std::int64_t linkedAt = 0;
};

constexpr auto describe_json(const AccountAnswer*) {
    using R = AccountAnswer;
    return json::record<R>("AccountAnswer", json::required("id", &R::id), json::required("name", &R::name),
                           json::optional("skinUrl", &R::skinUrl),
                           json::required("accessTokenExpiresAt", &R::accessTokenExpiresAt),
                           json::required("linkedAt", &R::linkedAt));
}

AccountAnswer account_answer(const McProfile& profile);

inline constexpr const char* kAccountCacheFileName = "mc-auth.json";
inline constexpr const char* kAccountCacheLockName = "mc-auth.lock";
inline constexpr const char* kAccountRenewalLockName = "mc-auth-renewal.lock";

// How long a command waits for the cache's lock, whose holders keep it for a read, a write and a
// rename: far past any of those, and short enough for a person waiting on an answer.
inline constexpr std::chrono::milliseconds kAccountLockBound = std::chrono::seconds(5);

// A wait for the cache's lock: at most `bound`, and over once `stop` turns true.
struct AccountLockWait {
    std::chrono::milliseconds bound = kAccountLockBound;
    StopCheck stop;
};

// The error of a wait for one of the account's locks that ran out: "another launcher process
// holds the account's lock ({lock file})".
std::string account_lock_held_text(const std::filesystem::path& lock);

// <launcher data folder>/mc-auth.json; creates nothing.
std::filesystem::path account_cache_path(const Settings& settings);

// The key stores that seal the tokens: the user's own, found beside the launcher data folder.
platform::KeyStores account_key_stores(const Settings& settings);

// The cached account, or none when the file is missing or does not read as one account (any
// failure, silently; the file is left as it is).
std::optional<McProfile> load_account_cache(const Settings& settings, const platform::KeyStores& keys);

// Replaces the cached account, under the cache's lock. Errors: "mkdir auth cache: {}" (the
// folder cannot be made), "write auth cache: {}" (sealing or writing failed), "lock auth cache:
// {lock file}: {}" (no holder can take the lock), account_lock_held_text (held past the wait's
// bound) and platform::kLockWaitStopped; the old file is then untouched.
Result<void> save_account_cache(const Settings& settings, const McProfile& profile, const platform::KeyStores& keys,
                                const AccountLockWait& wait = {});

// How the store of a renewal ended.
struct RenewedSave {
    enum class End {
        // The cache holds the renewed account.
        stored,
        // The cache holds another account or none: nothing written.
        account_changed,
        // The cache still holds the account renewed, but the save failed (`text`).
        not_saved,
        // The lock was not had in time or the wait was stopped (`text`): the cache may hold
        // anything.
        not_checked,
    };
    End end = End::not_checked;
    std::string text;
};

// The same for a renewal of `renewed_from`: stored only when the cache, checked under the lock,
// still holds that account (the same `id` and `linkedAt`); checked too when the renewed account
// cannot be sealed or written, and, without the lock, when no holder can take it (no writer can
// then store either). Texts as save_account_cache's.
RenewedSave save_renewed_account(const Settings& settings, const McProfile& renewed_from, const McProfile& renewed,
                                 const platform::KeyStores& keys, const AccountLockWait& wait = {});

// <launcher data folder>/mc-auth.lock and <launcher data folder>/mc-auth-renewal.lock.
std::filesystem::path account_cache_lock_path(const Settings& settings);
std::filesystem::path account_renewal_lock_path(const Settings& settings);

// The renewal lock (see above); waits until it is free, or fails with the lock's own text
// (platform::kLockWaitStopped once `stop` turns true). A renewal bounds its wait with `stop`.
Result<platform::FileLock> lock_account_renewal(const Settings& settings, const StopCheck& stop = {});

// The file's text for a profile whose tokens are already sealed: pretty, no final line feed.
std::string account_cache_text(const McProfile& sealed_profile);

// Command `mc_auth_clear`: deletes the file under the cache's lock, and without it when no holder
// can take the lock; none is no error. A file that cannot be deleted fails with "The account
// could not be unlinked: remove auth cache: {os error}", a lock held past the wait's bound with
// "The account could not be unlinked: " and account_lock_held_text.
Result<void> clear_account(const Settings& settings, const AccountLockWait& wait = {});

}  // namespace tarnwick::auth
