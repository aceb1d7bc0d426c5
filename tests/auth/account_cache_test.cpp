/*
 * Runs the linked account's file through saving, loading, unlinking and the storing of a renewed
 * account, on real files in a temporary folder. A save seals both tokens with the key stores it is
 * given, and a load with the same stores must return an equal profile, while a file it cannot use
 * reads as no account and not as an error. Writers take turns through a lock file beside the
 * account file. The later tests hold that lock, block it or kill its holder, then check what each
 * writer reports and what stays on disk.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "auth/account_cache.hpp"
#include "auth_services.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "platform/file_lock.hpp"
#include "platform/files.hpp"

namespace tarnwick::auth {
namespace {

using namespace tarnwick::testing;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::string compact(const std::optional<McProfile>& profile) { return json::to_json_compact(profile); }

// The mask drops the file type but keeps the set-id and sticky bits, so a stray one of those also
// fails a comparison with 0600. If stat fails, the check above reports it and the result is 0.
unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// What follows the last line feed counts as a line, even when it is empty: "{\n}" gives two lines
// and "{\n}\n" gives three. A line feed at the end of the account file would therefore show as a
// tenth line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    lines.push_back(text.substr(start));
    return lines;
}

class AccountCache : public ::testing::Test {
protected:
    TempDir data;
    Settings settings;
    // The keys of the user whose account is saved. A number passed to `fixed_key_stores` gives the
    // keys of some other user.
    platform::KeyStores keys = fixed_key_stores();

    AccountCache() { settings.dataDir = data.path().string(); }
    std::filesystem::path file() const { return data.path() / "mc-auth.json"; }
};

TEST_F(AccountCache, TheFileHoldsNineLinesWithBothTokensSealed) {
    ASSERT_EQ(save_account_cache(settings, linked_profile(), keys), Result<void>());
    const std::string text = read_file(file());
    EXPECT_THAT(text, Not(HasSubstr("game-token")));
    EXPECT_THAT(text, Not(HasSubstr("refresh-token")));

    const auto lines = lines_of(text);
    ASSERT_EQ(lines.size(), 9u) << text;
    EXPECT_EQ(lines[0], "{");
    EXPECT_EQ(lines[1], R"(  "id": "0f3e9c2a",)");
    EXPECT_EQ(lines[2], R"(  "name": "Tarnie",)");
    EXPECT_EQ(lines[3], R"(  "skinUrl": "http://skins.test/worn.png",)");
    EXPECT_THAT(lines[4], StartsWith(R"(  "accessToken": ")"));
    EXPECT_EQ(lines[5], R"(  "accessTokenExpiresAt": 1800000000,)");
    EXPECT_THAT(lines[6], StartsWith(R"(  "refreshToken": ")"));
    EXPECT_EQ(lines[7], R"(  "linkedAt": 1799913600)");
    EXPECT_EQ(lines[8], "}") << "no line feed after the closing brace";

    // The stored values are the sealed tokens, and they open with the user's key alone.
    const auto stored = json::parse_json_value(text).value();
    EXPECT_EQ(platform::unprotect_secret(stored["accessToken"].get<std::string>(), keys), linked_profile().accessToken);
    EXPECT_EQ(platform::unprotect_secret(stored["refreshToken"].get<std::string>(), keys), "refresh-token-Qw2");
    // Another key gives a failure, not garbled text that could pass for a token.
    EXPECT_FALSE(platform::unprotect_secret(stored["accessToken"].get<std::string>(), fixed_key_stores(8)));

    EXPECT_EQ(compact(load_account_cache(settings, keys)), compact(linked_profile()));
}

TEST_F(AccountCache, TheFileAndTheFoldersMadeForItArePrivateWhateverTheUmask) {
    // Neither of these two folder levels exists yet, so the first save has to make both.
    settings.dataDir = (data.path() / "home" / "Tarnwick Launcher").string();
    // With no mask every permission bit that is asked for gets through, so the modes checked below
    // are the ones the save chose itself. The mask belongs to the whole process: both results are
    // kept and checked only after it is restored, since a failed ASSERT would leave the test with
    // the mask still changed.
    const mode_t previous = ::umask(0);
    const auto saved = save_account_cache(settings, linked_profile(), keys);
    ::umask(0277);  // even one that takes the owner's own write bit away
    // Under this mask a file simply created with 0600 would end up as 0400, because 0277 takes
    // away the owner's write bit. The check for 0600 below thus needs the mode to be set
    // regardless of the mask.
    const auto saved_again = save_account_cache(settings, linked_profile(), keys);
    ::umask(previous);
    ASSERT_EQ(saved, Result<void>());
    ASSERT_EQ(saved_again, Result<void>());
    EXPECT_EQ(mode_of(data.path() / "home"), 0700u);
    EXPECT_EQ(mode_of(settings.dataDir), 0700u);
    EXPECT_EQ(mode_of(std::filesystem::path(settings.dataDir) / "mc-auth.json"), 0600u);
}

TEST_F(AccountCache, ClearTextTokensOfAnEarlierLauncherAreReadAndSealedByTheNextSave) {
    write_file(file(), R"({"id":"a","name":"b","skinUrl":null,"accessToken":"plain-access","accessTokenExpiresAt":5,)"
                       R"("refreshToken":"plain-refresh","linkedAt":1})");
    const auto loaded = load_account_cache(settings, keys);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->accessToken, "plain-access");
    EXPECT_EQ(loaded->refreshToken, "plain-refresh");
    EXPECT_THAT(read_file(file()), HasSubstr("plain-access")) << "a load never rewrites the file";

    // The profile that was loaded goes back unchanged, so the sealing happens in the save and the
    // caller has nothing to convert.
    ASSERT_EQ(save_account_cache(settings, *loaded, keys), Result<void>());
    EXPECT_THAT(read_file(file()), Not(HasSubstr("plain-")));
    EXPECT_EQ(compact(load_account_cache(settings, keys)), compact(loaded));
}

TEST_F(AccountCache, ASealThatDoesNotOpenIsNoAccountButATextThatCannotBeOneIsAClearToken) {
    ASSERT_EQ(save_account_cache(settings, linked_profile(), keys), Result<void>());
    const auto stored = json::parse_json_value(read_file(file())).value();
    std::string damaged = stored["accessToken"];
    // The new letter depends on the one that is there, so the text changes whatever the seal
    // holds, and its length stays the same.
    damaged[10] = damaged[10] == 'A' ? 'B' : 'A';  // still Base64, no longer a whole seal

    struct Case {
        std::string label;
        std::string member;
        std::string value;
        platform::KeyStores keys;
    };
    const std::vector<Case> sealed = {
        {"a damaged access token", "accessToken", damaged, keys},
        {"sealed under another user's key", "accessToken", stored["accessToken"], fixed_key_stores(9)},
        {"a refresh token under another key", "refreshToken", stored["refreshToken"], fixed_key_stores(9)},
    };
    for (const auto& c : sealed) {
        // Each case starts from the file as it was saved, so the changes do not add up.
        auto changed = stored;
        changed[c.member] = c.value;
        write_file(file(), json::to_json_pretty(changed));
        EXPECT_EQ(load_account_cache(settings, c.keys), std::nullopt) << c.label;
    }

    // Texts that cannot be seals (too short, or not Base64) are the clear tokens of an earlier launcher.
    for (const std::string clear : {"abcd", "eyJhbGciOi.J9.sig", "M.C5_BAY.0.U.-Cs!*"}) {
        auto changed = stored;
        changed["accessToken"] = clear;
        write_file(file(), json::to_json_pretty(changed));
        const auto loaded = load_account_cache(settings, keys);
        ASSERT_TRUE(loaded) << clear;
        EXPECT_EQ(loaded->accessToken, clear);
        // Only the access token was replaced. The refresh token in the same file is still sealed
        // and must still be opened, so the form is decided for each token by itself.
        EXPECT_EQ(loaded->refreshToken, "refresh-token-Qw2");
    }
}

TEST_F(AccountCache, AKeyFileThatCannotBeUsedLeavesNoAccount) {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // With no session bus in the environment the key is kept in a file under the data folder, as
    // the check for `key_file` confirms.
    const auto user_keys = account_key_stores(settings);
    ASSERT_EQ(save_account_cache(settings, linked_profile(), user_keys), Result<void>());
    ASSERT_TRUE(load_account_cache(settings, user_keys));
    const auto key_file = data.path() / "keys" / "data-protection.key";
    ASSERT_TRUE(std::filesystem::exists(key_file));
    // The load above worked with this same key file, so the added read bits alone make the
    // difference.
    std::filesystem::permissions(key_file, std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
    // The stored text has the form of a seal. With its key refused, it must not fall back to being
    // read as a clear token, or the sealed text itself would be handed on as the access token.
    EXPECT_EQ(load_account_cache(settings, user_keys), std::nullopt) << "the sealed text is no token";
}

TEST_F(AccountCache, AnythingButOneWholeAccountReadsAsNoAccount) {
    // A valid tail shared by several cases, so that what comes before or after it is the only
    // thing wrong with them.
    const std::string rest = R"("accessToken":"t","accessTokenExpiresAt":5,"linkedAt":1)";
    // The number cases mark the limits of a whole number here: 9223372036854775808 is 2^63, one
    // more than a signed 64-bit value can hold, and 1e3 is refused for its form although its value
    // is whole.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty file", ""},
        {"empty object", "{}"},
        {"no linkedAt", R"({"id":"a","name":"b","accessToken":"t","accessTokenExpiresAt":5})"},
        {"linkedAt with a fraction",
         R"({"id":"a","name":"b","accessToken":"t","accessTokenExpiresAt":5,"linkedAt":1.5})"},
        {"linkedAt past the signed range",
         R"({"id":"a","name":"b","accessToken":"t","accessTokenExpiresAt":5,"linkedAt":9223372036854775808})"},
        {"linkedAt with an exponent",
         R"({"id":"a","name":"b","accessToken":"t","accessTokenExpiresAt":5,"linkedAt":1e3})"},
        {"quoted number", R"({"id":"a","name":"b","accessToken":"t","accessTokenExpiresAt":"5","linkedAt":1})"},
        {"null for a required key", R"({"id":null,"name":"b",)" + rest + "}"},
        {"a key twice", R"({"id":"a","id":"a","name":"b",)" + rest + "}"},
        {"cut short", R"({"id":"a","name":"b",)" + rest},
        {"something after the object", R"({"id":"a","name":"b",)" + rest + "}x"},
        {"a list in the record's order", R"(["a","b",null,"t",5,null,1])"},
        {"not JSON", "linked: yes"},
    };
    for (const auto& [label, text] : cases) {
        write_file(file(), text);
        EXPECT_EQ(load_account_cache(settings, keys), std::nullopt) << label;
        EXPECT_EQ(read_file(file()), text) << label << ": the file is left alone";
    }
    std::filesystem::remove(file());
    EXPECT_EQ(load_account_cache(settings, keys), std::nullopt) << "no file";
}

TEST_F(AccountCache, APlantedFileReadsAsNoAccountAtOnceAndTheNextSaveReplacesIt) {
    // A FIFO would block an ordinary open until a writer comes; a link to /dev/zero never ends.
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "fifo" : "link to /dev/zero");
        // Clears the regular file that the previous round's save left, since neither a FIFO nor a
        // link can be made over an existing name. In the first round there is nothing to remove,
        // which is no error.
        std::filesystem::remove(file());
        if (fifo) {
            ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
        } else {
            std::filesystem::create_symlink("/dev/zero", file());
        }
        // There are two levels of optional: the outer one is empty when the time ran out, the
        // inner one when the load came back with no account. Only the second is the wanted result.
        auto loaded = finishes_within(std::chrono::seconds(10), [this] { return load_account_cache(settings, keys); });
        ASSERT_TRUE(loaded.has_value()) << "the read blocked";
        EXPECT_EQ(*loaded, std::nullopt);

        ASSERT_EQ(save_account_cache(settings, linked_profile(), keys), Result<void>());
        // `symlink_status` looks at the entry itself and does not follow a link, so this holds
        // only if the save put a new file in its place and did not write through it.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file())));
        EXPECT_EQ(compact(load_account_cache(settings, keys)), compact(linked_profile()));
    }
}

TEST_F(AccountCache, OptionalKeysMayBeNullOrAbsentAndUnknownKeysAreDroppedOnSave) {
    // This text joins several things a load has to accept: white space around the object, a
    // missing `skinUrl`, a null `refreshToken`, a negative expiry and a key it does not know.
    write_file(file(),
               " \r\n\t{\"id\":\"a\",\"name\":\"b\",\"accessToken\":\"t\",\"accessTokenExpiresAt\":-5,"
               "\"refreshToken\":null,\"linkedAt\":1,\"favourite\":[1,{\"x\":2}]}\n ");
    const auto loaded = load_account_cache(settings, keys);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(
        compact(loaded),
        R"({"id":"a","name":"b","skinUrl":null,"accessToken":"t","accessTokenExpiresAt":-5,"refreshToken":null,"linkedAt":1})");
    ASSERT_EQ(save_account_cache(settings, *loaded, keys), Result<void>());
    const std::string saved = read_file(file());
    EXPECT_THAT(saved, Not(HasSubstr("favourite")));
    // The key was absent in the file that was read. A save writes it out as null, so the two forms
    // become one.
    EXPECT_THAT(saved, HasSubstr("\"skinUrl\": null,"));
    EXPECT_THAT(saved, HasSubstr("\"refreshToken\": null,"));
    EXPECT_THAT(saved, HasSubstr("\"accessTokenExpiresAt\": -5,"));
}

TEST_F(AccountCache, AFailedSaveKeepsTheAccountThatWasLinked) {
    ASSERT_EQ(save_account_cache(settings, linked_profile(), keys), Result<void>());
    const std::string before = read_file(file());
    McProfile other = linked_profile();
    other.name = "Someone Else";

    // Both of the store's functions fail, so there is no key to seal with. The old file has to
    // stay byte for byte, which rules out emptying it before the tokens are sealed.
    const platform::KeyStores broken{{"broken",
                                      []() -> Result<std::optional<platform::SecretKey>> { return fail("gone"); },
                                      []() -> Result<platform::SecretKey> { return fail("store is locked"); }}};
    const auto refused = save_account_cache(settings, other, broken);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), StartsWith("write auth cache: protect secret: "));
    EXPECT_EQ(read_file(file()), before);

    // A folder standing where the file goes: the write fails and leaves nothing behind.
    TempDir other_data;
    Settings blocked = settings;
    blocked.dataDir = other_data.path().string();
    // The folder has something in it, so it can neither be replaced by renaming a file over it nor
    // be removed like an empty one.
    std::filesystem::create_directories(other_data.path() / "mc-auth.json" / "inside");
    const auto not_written = save_account_cache(blocked, other, keys);
    ASSERT_FALSE(not_written);
    EXPECT_THAT(not_written.error(), StartsWith("write auth cache: "));
    std::set<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(other_data.path())) {
        entries.insert(entry.path().filename().string());
    }
    // The lock file stays after a failed save and is expected here; only a temporary file would be
    // a leftover. The listing does not go into subfolders, so `inside` is not in it.
    EXPECT_EQ(entries, (std::set<std::string>{kAccountCacheFileName, kAccountCacheLockName}))
        << "no temporary file is left";

    // A file standing where the folder goes.
    write_file(other_data.path() / "file", "x");
    // The parent of this path is a regular file, so the folder cannot be made. The error's opening
    // words tell this apart from a failed write.
    blocked.dataDir = (other_data.path() / "file" / "data").string();
    const auto no_folder = save_account_cache(blocked, other, keys);
    ASSERT_FALSE(no_folder);
    EXPECT_THAT(no_folder.error(), StartsWith("mkdir auth cache: "));
}

// A holder of the cache's lock that does not let go (a launcher stopped in a debugger, a stale
// lock on a network folder) costs a bounded wait and a text that names the lock file; the
// account stays as it was, and so does the temporary file of the holder's own write.
TEST_F(AccountCache, AWaitForTheLockEndsWithItsBoundOrAStop) {
    ASSERT_EQ(save_account_cache(settings, linked_profile(), keys), Result<void>());
    const std::string before = read_file(file());
    const auto lock_file = account_cache_lock_path(settings);
    EXPECT_EQ(lock_file, data.path() / "mc-auth.lock");
    // A flock lock belongs to the opened file and not to the process, so the calls below have to
    // wait for this one although they run in the same process.
    auto holder = platform::FileLock::acquire(lock_file);
    ASSERT_TRUE(holder.has_value()) << holder.error();
    // The name has the form of a writer's temporary file. A writer may clear such files only while
    // it holds the lock; without it, the file may belong to a write still going on, as here.
    const auto holders_write = data.path() / ".mc-auth.json.tmp-0123456789abcdef";
    write_file(holders_write, "sealed tokens being written");
    const std::string held = "another launcher process holds the account's lock (" + lock_file.string() + ")";
    McProfile other = linked_profile();
    other.name = "Someone Else";
    other.linkedAt += 60;

    // The first member is the longest wait, the second a function that can end it early. It is
    // empty here, so only the 300 ms count.
    const AccountLockWait short_wait{std::chrono::milliseconds(300), {}};
    const auto saved = save_account_cache(settings, other, keys, short_wait);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), held);
    const auto cleared = clear_account(settings, short_wait);
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error(), "The account could not be unlinked: " + held);
    const auto renewed = save_renewed_account(settings, linked_profile(), other, keys, short_wait);
    // Without the lock the cache was not compared with the account the renewal started from, so
    // this end differs from `not_saved`, which is given after a comparison.
    EXPECT_EQ(renewed.end, RenewedSave::End::not_checked);
    EXPECT_EQ(renewed.text, held);
    // The stop is already set, so the call has to return long before its hour is over, and with a
    // text of its own.
    const AccountLockWait stopped{std::chrono::hours(1), [] { return true; }};
    const auto stopped_save = save_account_cache(settings, other, keys, stopped);
    ASSERT_FALSE(stopped_save);
    EXPECT_EQ(stopped_save.error(), platform::kLockWaitStopped);
    EXPECT_EQ(read_file(file()), before);
    EXPECT_TRUE(std::filesystem::exists(holders_write));

    // Once the holder lets go, each goes through at once (and the holder's leftover goes too).
    holder = fail("let go");
    // Putting an error into `holder` destroyed the lock object it held, and that released the
    // lock. The same short wait is now enough.
    EXPECT_EQ(save_account_cache(settings, other, keys, short_wait), Result<void>());
    EXPECT_EQ(clear_account(settings, short_wait), Result<void>());
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_FALSE(std::filesystem::exists(holders_write));

    // The same with the holder a process stopped while it holds the lock (Ctrl-Z, a debugger).
    ASSERT_EQ(save_account_cache(settings, linked_profile(), keys), Result<void>());
    // The child sends one byte through this pipe once it has the lock. Without that signal the
    // unlink below could run before the lock is taken and succeed.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t stopped_holder = ::fork();
    if (stopped_holder == 0) {
        auto lock = platform::FileLock::acquire(lock_file);
        // A stopped process keeps its files open, and with them its lock. The child ends through
        // `_exit`, so it never runs the rest of the test or the fixture's cleanup of the shared
        // folder.
        if (lock && ::write(ready[1], "1", 1) == 1) ::raise(SIGSTOP);
        ::_exit(1);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    // The result is only kept here and is checked after the child has been killed and reaped, so a
    // failed check cannot leave a stopped process behind.
    const auto refused = clear_account(settings, short_wait);
    ::kill(stopped_holder, SIGKILL);
    ::waitpid(stopped_holder, nullptr, 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The account could not be unlinked: " + held);
    EXPECT_TRUE(std::filesystem::exists(file()));
    // The kernel closed the killed child's files, which freed the lock, so nobody has to remove
    // the lock file first.
    EXPECT_EQ(clear_account(settings, short_wait), Result<void>());
}

// flock asks for no write access: a lock file this user may not write (here: immutable; the
// file lock's own tests take one left by another user) guards the account as any other.
TEST_F(AccountCache, ALockFileThatCannotBeWrittenStillGuardsTheAccount) {
    // The cache's lock and the renewal's lock are separate files, and each is planted in a round
    // of its own.
    for (const char* lock_name : {kAccountCacheLockName, kAccountRenewalLockName}) {
        SCOPED_TRACE(lock_name);
        const PlantedEntry plant(data.path() / lock_name, PlantKind::immutable);
        // Where the file cannot be made immutable, the test is skipped and does not fail.
        if (!plant.planted()) GTEST_SKIP() << kNoImmutableFile;
        ASSERT_EQ(save_account_cache(settings, linked_profile(), keys), Result<void>());
        EXPECT_EQ(compact(load_account_cache(settings, keys)), compact(linked_profile()));
        // This lock is held until the end of the round, across the renewed save and the unlink.
        // Both must still get through, so neither may wait for the renewal lock.
        auto renewing = lock_account_renewal(settings);
        ASSERT_TRUE(renewing.has_value()) << renewing.error();
        McProfile renewed = linked_profile();
        renewed.linkedAt += 60;
        EXPECT_EQ(save_renewed_account(settings, linked_profile(), renewed, keys).end, RenewedSave::End::stored);
        EXPECT_EQ(clear_account(settings), Result<void>());
        EXPECT_FALSE(std::filesystem::exists(file()));
        // The lock file must be used as it stands: a writer that replaced it would lock a
        // different file from the one other processes have open.
        EXPECT_TRUE(plant.still_there());
    }
}

// A folder, a FIFO or a link where the lock file goes: no writer can take the lock, so nothing
// can store over an unlink, which still removes the account. Stores fail, naming the entry.
TEST_F(AccountCache, ALockFileNoHolderCanTakeStopsEveryStoreButNoUnlink) {
    const auto lock_file = account_cache_lock_path(settings);
    struct Case {
        const char* what;
        PlantKind kind;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"a folder", PlantKind::folder, "Is a directory"},
        {"a FIFO", PlantKind::fifo, "not a regular file"},
        {"a link", PlantKind::link, "not a regular file"},
    };
    McProfile renewed = linked_profile();
    renewed.linkedAt += 60;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Unlike `remove`, this also clears a folder that has something in it.
        std::filesystem::remove_all(lock_file);
        ASSERT_EQ(save_account_cache(settings, linked_profile(), keys), Result<void>());
        const std::string before = read_file(file());
        // The account has to be saved before the entry is planted, because no store works
        // afterwards. That save made a lock file of its own, which now gives up its name.
        std::filesystem::remove(lock_file);
        const PlantedEntry plant(lock_file, c.kind);
        ASSERT_TRUE(plant.planted());
        const std::string refused = fmt::format("lock auth cache: {}: {}", lock_file.string(), c.reason);

        // The error carries the lock file's path and the reason, so the user can find the entry
        // that is in the way.
        const auto saved = save_account_cache(settings, renewed, keys);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), refused);
        // The account renewed is still there: the renewal may be played, though not kept.
        const auto kept = save_renewed_account(settings, linked_profile(), renewed, keys);
        EXPECT_EQ(kept.end, RenewedSave::End::not_saved);
        EXPECT_EQ(kept.text, refused);
        EXPECT_EQ(read_file(file()), before);

        EXPECT_EQ(clear_account(settings), Result<void>());
        EXPECT_FALSE(std::filesystem::exists(file()));
        // This is the same call that ended in `not_saved` above. With the account gone it ends in
        // `account_changed`, so the comparison with the cache counts before the failure to store.
        EXPECT_EQ(save_renewed_account(settings, linked_profile(), renewed, keys).end,
                  RenewedSave::End::account_changed);
        // The renewal must not bring back an account that was unlinked.
        EXPECT_FALSE(std::filesystem::exists(file()));
        EXPECT_TRUE(plant.still_there());
    }
}

// A renewed account that cannot be sealed or written is still compared with the cache: its
// user must not play as an account unlinked or replaced meanwhile.
TEST_F(AccountCache, ARenewalThatCannotBeSealedIsStillCheckedAgainstTheCache) {
    // Finding the key still works, so the tokens already in the cache can be opened and compared.
    // Only the second function fails, and with it the sealing of the renewed ones.
    const auto key = keys.front();
    const platform::KeyStores read_only{
        {"read only", key.find, []() -> Result<platform::SecretKey> { return fail("store is locked"); }}};
    McProfile renewed = linked_profile();
    renewed.linkedAt += 60;
    // This differs from the linked profile in `linkedAt` alone, by 120. That one field is enough
    // for the cache to count as changed, even with the same id, name and tokens.
    McProfile newer = linked_profile();
    newer.linkedAt += 120;
    struct Case {
        const char* what;
        // What happens to the cache between the start of the renewal and its save.
        std::function<void()> meanwhile;
        RenewedSave::End end;
    };
    const std::vector<Case> cases = {
        {"still linked", [] {}, RenewedSave::End::not_saved},
        {"unlinked", [&] { ASSERT_EQ(clear_account(settings), Result<void>()); }, RenewedSave::End::account_changed},
        {"linked again", [&] { ASSERT_EQ(save_account_cache(settings, newer, keys), Result<void>()); },
         RenewedSave::End::account_changed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Uses the working keys and puts the cache back to the account that the renewal starts
        // from, whatever the previous round left.
        ASSERT_EQ(save_account_cache(settings, linked_profile(), keys), Result<void>());
        c.meanwhile();
        const auto saved = save_renewed_account(settings, linked_profile(), renewed, read_only);
        EXPECT_EQ(saved.end, c.end);
        if (c.end == RenewedSave::End::not_saved) {
            EXPECT_THAT(saved.text, StartsWith("write auth cache: protect secret: "));
        }
    }
}

// A writer killed between writing its temporary file and the rename leaves sealed tokens beside
// the account file; the next writer and every unlink remove them, and only them.
TEST_F(AccountCache, TheNextWriterAndEveryUnlinkRemoveWhatAKilledWriterLeft) {
    // Leaves what a crash in the middle of a save leaves: a written temporary file that was never
    // renamed. SIGKILL lets no destructor run, so the file stays, while the kernel frees the lock.
    // If a step fails, the child exits normally and the check for a signal below reports it.
    const auto killed_writer = [this] {
        const pid_t child = ::fork();
        if (child == 0) {
            auto lock = platform::FileLock::acquire(account_cache_lock_path(settings));
            auto pending = platform::PendingFile::create(file(), platform::FileAccess::owner_only);
            if (lock && pending && pending->write("sealed tokens")) ::kill(::getpid(), SIGKILL);
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
    };
    // Matches by name alone, so the planted link is counted along with the real leftovers, while
    // `foreign`, with `.bak` in its name, is not.
    const auto leftovers = [this] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(data.path())) {
            const auto name = entry.path().filename().string();
            if (name.starts_with(".mc-auth.json.tmp-")) names.insert(name);
        }
        return names;
    };
    // Not a write of the account file, or not a file: never touched.
    const auto foreign = data.path() / ".mc-auth.json.bak.tmp-0123456789abcdef";
    write_file(foreign, "kept");
    const auto link = data.path() / ".mc-auth.json.tmp-0123456789abcdef";
    // Its name fits a temporary file exactly, so only its being a link keeps it from removal. It
    // points at `foreign`, so a cleanup that followed links would show there.
    std::filesystem::create_symlink(foreign, link);

    // The save comes first, so the unlink round has an account file to remove besides the
    // leftovers.
    for (const bool unlink : {false, true}) {
        SCOPED_TRACE(unlink ? "unlink" : "link");
        killed_writer();
        killed_writer();
        // Two killed writers and the link. The second writer does not clear the first one's file,
        // because it uses the lock and the pending file directly and not the save.
        EXPECT_EQ(leftovers().size(), 3u);
        if (unlink) {
            EXPECT_EQ(clear_account(settings), Result<void>());
        } else {
            EXPECT_EQ(save_account_cache(settings, linked_profile(), keys), Result<void>());
        }
        EXPECT_EQ(leftovers(), std::set<std::string>{link.filename().string()});
        EXPECT_EQ(read_file(foreign), "kept");
    }
}

}  // namespace
}  // namespace tarnwick::auth
