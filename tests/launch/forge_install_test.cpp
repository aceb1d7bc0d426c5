#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launch/forge_install.hpp"
#include "support.hpp"

namespace tarnwick::launch {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace tarnwick::testing;

// A stand-in for `java`: a shell script that records its arguments and does what the test asks.
std::string fake_java(const TempDir& folder, const std::string& body) {
    const auto script = folder.path() / "java";
    write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (folder.path() / "args.txt").string() + "\"\n" + body);
    ::chmod(script.c_str(), 0755);
    return script.string();
}

TEST(InstallerOutputTail, LastTwentyLines) {
    std::string twenty_five, six_to_twenty_five;
    for (int i = 1; i <= 25; ++i) {
        twenty_five += fmt::format("line {}\n", i);
        if (i >= 6) six_to_twenty_five += fmt::format("{}line {}", i > 6 ? "\n" : "", i);
    }
    const std::vector<std::pair<std::string, std::string>> cases{
        {twenty_five, six_to_twenty_five},
        {"alpha\r\nbeta", "alpha\nbeta"},
        {"", ""},
        {"\n", ""},
        {"one\n\nthree\n", "one\n\nthree"},
        {"cr\rinside\n", "cr\rinside"},
        {"no line feed", "no line feed"},
    };
    for (const auto& [output, tail] : cases) EXPECT_EQ(installer_output_tail(output), tail) << output;
}

TEST(InstallLocks, OneLockPerKeyThatSerialises) {
    const auto forge = loader_install_lock("forge:1.20.1:47.2.0");
    EXPECT_EQ(loader_install_lock("forge:1.20.1:47.2.0"), forge);
    EXPECT_NE(loader_install_lock("forge:1.20.1:47.2.1"), forge);
    EXPECT_NE(loader_install_lock("neoforge:47.2.0"), forge);

    // Holders one at a time: every thread sees nobody else inside.
    int inside = 0, most_inside = 0;
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                std::lock_guard held(*forge);
                most_inside = std::max(most_inside, ++inside);
                --inside;
            }
        });
    }
    threads.clear();
    EXPECT_EQ(most_inside, 1);
}

TEST(RunLoaderInstaller, ArgumentsSeedAndOutput) {
    TempDir folder;
    const auto cache = folder.path() / "cache";
    const auto java = fake_java(folder, "printf 'x'; printf 'y' >&2; printf '\\377' >&2; exit 0\n");
    auto output = run_loader_installer(java, folder.path() / "forge-installer.jar", cache);
    ASSERT_TRUE(output.has_value()) << output.error();
    EXPECT_EQ(*output, "xy\xEF\xBF\xBD");
    EXPECT_EQ(read_file(folder.path() / "args.txt"),
              fmt::format("-jar\n{}\n--installClient\n{}\n", (folder.path() / "forge-installer.jar").string(),
                          cache.string()));
    EXPECT_EQ(read_file(cache / "launcher_profiles.json"), R"({"profiles":{},"version":3})");

    // An existing profiles file is the installers' own: left as it is.
    write_file(cache / "launcher_profiles.json", "theirs");
    ASSERT_TRUE(run_loader_installer(java, "i.jar", cache).has_value());
    EXPECT_EQ(read_file(cache / "launcher_profiles.json"), "theirs");
}

TEST(RunLoaderInstaller, Failures) {
    TempDir folder;
    const auto cache = folder.path() / "cache";
    struct Case {
        std::string script, error;
    };
    const std::vector<Case> cases{
        {"printf 'x'; printf 'y' >&2; exit 1\n", "forge installer exited with Some(1): xy"},
        {"echo out; echo err >&2; exit 255\n", "forge installer exited with Some(255): out\nerr\n"},
        {"kill -9 $$\n", "forge installer exited with None: "},
    };
    for (const auto& c : cases) {
        auto output = run_loader_installer(fake_java(folder, c.script), "i.jar", cache);
        ASSERT_FALSE(output.has_value()) << c.script;
        EXPECT_EQ(output.error(), c.error);
    }

    auto missing = run_loader_installer((folder.path() / "no-java").string(), "i.jar", cache);
    EXPECT_THAT(missing.error(), StartsWith("spawn forge installer: cannot run "));

    write_file(folder.path() / "file", "");
    auto unseeded = run_loader_installer(fake_java(folder, "exit 0\n"), "i.jar", folder.path() / "file/cache");
    EXPECT_THAT(unseeded.error(), StartsWith("seed launcher_profiles.json: "));
}

TEST(RunLoaderInstaller, PastItsBoundTheInstallerIsKilledAndReaped) {
    TempDir folder;
    const auto pid_file = folder.path() / "pid";
    const auto java = fake_java(folder, fmt::format("echo started; echo $$ > '{}'; exec sleep 600\n", pid_file.string()));
    auto output = run_loader_installer(java, "i.jar", folder.path() / "cache", std::chrono::seconds(2));
    ASSERT_FALSE(output.has_value());
    EXPECT_EQ(output.error(), std::string(kInstallerTimedOut));
    EXPECT_EQ(output.error().size(), 128u);
    // Gone, not even a zombie: the pid names no process any more.
    const auto pid = std::stoi(read_file(pid_file));
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(MergeForgeProfile, ClassPathMainClassAndArguments) {
    game::LaunchPlan plan;
    plan.classpath = {"/lib/a.jar", "/v/client.jar"};
    plan.extra_jvm_args = {"-Dkeep"};
    plan.main_class_override = "Old";
    ForgeProfile profile;
    profile.mainClass = "cpw.mods.bootstraplauncher.BootstrapLauncher";
    profile.arguments = ForgeArguments{
        {"--launchTarget", "forgeclient"},
        {nlohmann::json::parse(R"({"rules":[{"action":"allow","os":{"name":"osx"}}],"value":["-XstartOnFirstThread"]})"),
         "-p", "${library_directory}/a.jar${classpath_separator}${library_directory}/b.jar"}};
    profile.minecraftArguments = "  --tweakClass  alpha\tbeta ";
    auto merged = merge_forge_profile(plan, profile, {"/lib/a.jar", "/lib/forge.jar"}, game::OsName::windows);
    EXPECT_THAT(merged.classpath, ElementsAre("/lib/a.jar", "/v/client.jar", "/lib/a.jar", "/lib/forge.jar"));
    EXPECT_EQ(merged.main_class_override, "cpw.mods.bootstraplauncher.BootstrapLauncher");
    EXPECT_THAT(merged.extra_jvm_args,
                ElementsAre("-Dkeep", "-p", "${library_directory}/a.jar${classpath_separator}${library_directory}/b.jar"));
    EXPECT_THAT(merged.extra_game_args, ElementsAre("--launchTarget", "forgeclient", "--tweakClass", "alpha", "beta"));
    EXPECT_THAT(merge_forge_profile(plan, profile, {}, game::OsName::osx).extra_jvm_args,
                ElementsAre("-Dkeep", "-XstartOnFirstThread", "-p", HasSubstr("b.jar")));

    ForgeProfile bare;
    bare.mainClass = "";
    auto untouched = merge_forge_profile(plan, bare, {}, game::OsName::windows);
    EXPECT_EQ(untouched.classpath, plan.classpath);
    EXPECT_THAT(untouched.extra_jvm_args, ElementsAre("-Dkeep"));
    EXPECT_TRUE(untouched.extra_game_args.empty());
    EXPECT_EQ(untouched.main_class_override, "");
}

TEST(InstallerAddresses, VersionsAreOneSegmentEach) {
    Settings settings;
    settings.forgeMavenBase = "https://forge.example";
    settings.neoforgeMavenBase = "https://neo.example";
    EXPECT_EQ(forge_installer_url(settings, "1.20.1", "47.2.0"),
              "https://forge.example/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar");
    EXPECT_EQ(forge_installer_url(settings, "1.20.1", ""),
              "https://forge.example/net/minecraftforge/forge/1.20.1-/forge-1.20.1--installer.jar");
    EXPECT_EQ(neoforge_installer_url(settings, "21.1.77"),
              "https://neo.example/releases/net/neoforged/neoforge/21.1.77/neoforge-21.1.77-installer.jar");
    EXPECT_EQ(neoforge_installer_url(settings, "a/b?c#d"),
              "https://neo.example/releases/net/neoforged/neoforge/a%2Fb%3Fc%23d/neoforge-a%2Fb%3Fc%23d-installer.jar");
}

}  // namespace
}  // namespace tarnwick::launch
