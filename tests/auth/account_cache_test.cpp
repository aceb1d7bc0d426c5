#include <sys/stat.h>

#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "auth/account_cache.hpp"
#include "auth_services.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace tarnwick::auth {
namespace {

using namespace tarnwick::testing;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::string compact(const std::optional<McProfile>& profile) { return json::to_json_compact(profile); }

unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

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
    EXPECT_FALSE(platform::unprotect_secret(stored["accessToken"].get<std::string>(), fixed_key_stores(8)));

    EXPECT_EQ(compact(load_account_cache(settings, keys)), compact(linked_profile()));
}

TEST_F(AccountCache, TheFileAndTheFoldersMadeForItArePrivateWhateverTheUmask) {
    settings.dataDir = (data.path() / "home" / "Tarnwick Launcher").string();
    const mode_t previous = ::umask(0);
    const auto saved = save_account_cache(settings, linked_profile(), keys);
    ::umask(0277);  // even one that takes the owner's own write bit away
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

    ASSERT_EQ(save_account_cache(settings, *loaded, keys), Result<void>());
    EXPECT_THAT(read_file(file()), Not(HasSubstr("plain-")));
    EXPECT_EQ(compact(load_account_cache(settings, keys)), compact(loaded));
}

TEST_F(AccountCache, ASealThatDoesNotOpenIsNoAccountButATextThatCannotBeOneIsAClearToken) {
    ASSERT_EQ(save_account_cache(settings, linked_profile(), keys), Result<void>());
    const auto stored = json::parse_json_value(read_file(file())).value();
    std::string damaged = stored["accessToken"];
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
        EXPECT_EQ(loaded->refreshToken, "refresh-token-Qw2");
    }
}

TEST_F(AccountCache, AKeyFileThatCannotBeUsedLeavesNoAccount) {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const auto user_keys = account_key_stores(settings);
    ASSERT_EQ(save_account_cache(settings, linked_profile(), user_keys), Result<void>());
    ASSERT_TRUE(load_account_cache(settings, user_keys));
    const auto key_file = data.path() / "keys" / "data-protection.key";
    ASSERT_TRUE(std::filesystem::exists(key_file));
    std::filesystem::permissions(key_file, std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
    EXPECT_EQ(load_account_cache(settings, user_keys), std::nullopt) << "the sealed text is no token";
}

TEST_F(AccountCache, AnythingButOneWholeAccountReadsAsNoAccount) {
    const std::string rest = R"("accessToken":"t","accessTokenExpiresAt":5,"linkedAt":1)";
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
        std::filesystem::remove(file());
        if (fifo) {
            ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
        } else {
            std::filesystem::create_symlink("/dev/zero", file());
        }
        auto loaded = finishes_within(std::chrono::seconds(10), [this] { return load_account_cache(settings, keys); });
        ASSERT_TRUE(loaded.has_value()) << "the read blocked";
        EXPECT_EQ(*loaded, std::nullopt);

        ASSERT_EQ(save_account_cache(settings, linked_profile(), keys), Result<void>());
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file())));
        EXPECT_EQ(compact(load_account_cache(settings, keys)), compact(linked_profile()));
    }
}

TEST_F(AccountCache, OptionalKeysMayBeNullOrAbsentAndUnknownKeysAreDroppedOnSave) {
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
    EXPECT_THAT(saved, HasSubstr("\"skinUrl\": null,"));
    EXPECT_THAT(saved, HasSubstr("\"refreshToken\": null,"));
    EXPECT_THAT(saved, HasSubstr("\"accessTokenExpiresAt\": -5,"));
}

TEST_F(AccountCache, AFailedSaveKeepsTheAccountThatWasLinked) {
    ASSERT_EQ(save_account_cache(settings, linked_profile(), keys), Result<void>());
    const std::string before = read_file(file());
    McProfile other = linked_profile();
    other.name = "Someone Else";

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
    std::filesystem::create_directories(other_data.path() / "mc-auth.json" / "inside");
    const auto not_written = save_account_cache(blocked, other, keys);
    ASSERT_FALSE(not_written);
    EXPECT_THAT(not_written.error(), StartsWith("write auth cache: "));
    std::set<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(other_data.path())) {
        entries.insert(entry.path().filename().string());
    }
    EXPECT_EQ(entries, (std::set<std::string>{kAccountCacheFileName, kAccountCacheLockName}))
        << "no temporary file is left";

    // A file standing where the folder goes.
    write_file(other_data.path() / "file", "x");
    blocked.dataDir = (other_data.path() / "file" / "data").string();
    const auto no_folder = save_account_cache(blocked, other, keys);
    ASSERT_FALSE(no_folder);
    EXPECT_THAT(no_folder.error(), StartsWith("mkdir auth cache: "));
}

}  // namespace
}  // namespace tarnwick::auth
