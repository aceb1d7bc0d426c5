/*
 * Checks how the user's folders are chosen from environment variables, with the passwd entry or
 * /tmp as the last resort. Most checks pass a lookup built from a map, so they neither read nor
 * change the real environment; one test covers the lookup that does read it.
 */
#include <pwd.h>
#include <unistd.h>

#include <map>

#include <gtest/gtest.h>

#include "platform/known_folders.hpp"

namespace tarnwick::platform {
namespace {

EnvironmentLookup environment_of(std::map<std::string, std::string> variables) {
    // The map moves into the closure, so the lookup outlives this call. A variable set to an empty
    // text comes back as that text, not as nullopt.
    return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
        auto found = variables.find(std::string(name));
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

std::filesystem::path passwd_home() {
    const passwd* entry = getpwuid(getuid());
    // The text belongs to getpwuid and a later call may overwrite it, so it is copied into a path
    // here.
    return entry ? entry->pw_dir : "";
}

TEST(KnownFolders, RoamingDataPrefersAnAbsoluteXdgDataHome) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::filesystem::path expected;
    };
    // A relative or empty value counts as unset, so the choice falls from XDG_DATA_HOME to HOME
    // and then to the passwd entry.
    const Case cases[] = {
        {{{"XDG_DATA_HOME", "/data/xdg"}, {"HOME", "/home/ann"}}, "/data/xdg"},
        {{{"XDG_DATA_HOME", "relative/xdg"}, {"HOME", "/home/ann"}}, "/home/ann/.local/share"},
        {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/ann"}}, "/home/ann/.local/share"},
        {{{"HOME", "/home/ann"}}, "/home/ann/.local/share"},
        {{}, passwd_home() / ".local" / "share"},
        {{{"HOME", "not/absolute"}}, passwd_home() / ".local" / "share"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(roaming_app_data_folder(environment_of(c.environment)), c.expected) << c.expected;
    }
}

TEST(KnownFolders, ProfileIsHomeElseThePasswdEntry) {
    EXPECT_EQ(user_profile_folder(environment_of({{"HOME", "/home/bob"}})), "/home/bob");
    EXPECT_EQ(user_profile_folder(environment_of({})), passwd_home());
    EXPECT_EQ(user_profile_folder(environment_of({{"HOME", ""}})), passwd_home());
}

TEST(KnownFolders, TemporaryFolderNeedsAnExistingFolder) {
    const auto real_tmp = std::filesystem::temp_directory_path();
    EXPECT_EQ(temporary_folder(environment_of({{"TMPDIR", real_tmp.string()}})), real_tmp);
    EXPECT_EQ(temporary_folder(environment_of({{"TMPDIR", "/no/such/folder"}})), "/tmp");
    EXPECT_EQ(temporary_folder(environment_of({{"TMPDIR", "tmp"}})), "/tmp");
    EXPECT_EQ(temporary_folder(environment_of({})), "/tmp");
}

TEST(KnownFolders, RealEnvironmentReadsTheProcessEnvironment) {
    // Taken before the variable is set: the lookup must read the environment when called, not keep
    // a snapshot.
    auto lookup = real_environment();
    ASSERT_EQ(setenv("TARNWICK_KNOWN_FOLDERS_TEST", "value", 1), 0);
    EXPECT_EQ(lookup("TARNWICK_KNOWN_FOLDERS_TEST"), "value");
    unsetenv("TARNWICK_KNOWN_FOLDERS_TEST");
    EXPECT_EQ(lookup("TARNWICK_KNOWN_FOLDERS_TEST"), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::platform
