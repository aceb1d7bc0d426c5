/*
 * Checks how a Java runtime is found and described, first on the pure steps and then through
 * detect_java with real processes. The early tests pass strings in directly: the candidate order,
 * the major version, the banner text and the search along a path list. The detect_java tests put
 * small shell scripts in a temporary folder and, where the search itself matters, point PATH and
 * JAVA_HOME at them through ScopedEnv. A candidate that cannot run, prints nothing or outlasts the
 * time bound yields to the next one, and a custom path has no next one.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/write.hpp"
#include "launch/java_detection.hpp"
#include "support.hpp"

namespace tarnwick::launch {
namespace {

using tarnwick::testing::TempDir;
using tarnwick::testing::write_file;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Sets an environment variable for one test and puts the old value back. Only used while no
// other thread of the test program is running.
class ScopedEnv {
public:
    // The old value is copied into a string before apply runs, since setenv may invalidate the
    // pointer getenv returned. The name is kept as a bare pointer, so it must outlive the object;
    // the callers pass literals.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        apply(value);
    }
    ~ScopedEnv() { apply(old_); }

private:
    // An empty optional removes the variable, which differs from setting it to an empty string.
    // The destructor relies on this to restore a variable that was not set before.
    void apply(const std::optional<std::string>& value) {
        if (value) setenv(name_, value->c_str(), 1);
        else unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> old_;
};

// The absolute interpreter path lets the script start even when a test has replaced PATH; the mode
// adds the exec bit a plain written file lacks.
void write_script(const std::filesystem::path& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
}

TEST(JavaCandidates, CustomPathAloneElseJavaThenJavaHome) {
    const JavaEnvironment home{"/opt/jdk//", "/usr/bin"};
    // Two spaces are not empty, so they count as a custom path and are kept untrimmed; the empty
    // string on the next line counts as none given.
    EXPECT_THAT(java_candidates(std::string("  "), home), ElementsAre("  "));
    EXPECT_THAT(java_candidates(std::string(""), home), ElementsAre("java", "/opt/jdk/bin/java"));
    EXPECT_THAT(java_candidates(std::nullopt, home), ElementsAre("java", "/opt/jdk/bin/java"));
    EXPECT_THAT(java_candidates(std::nullopt, JavaEnvironment{}), ElementsAre("java"));
    // Trailing forward slashes are dropped before "/bin/java" is added, but a backslash stays.
    EXPECT_EQ(java_home_executable("C:\\jdk\\"), "C:\\jdk\\/bin/java");
    EXPECT_EQ(java_home_executable("/opt/jdk"), "/opt/jdk/bin/java");
}

TEST(JavaMajorVersion, FromTheQuotedVersion) {
    // A leading 1 defers to the second number, so "1.8.0_392" gives 8, while "1" and "1.x" have no
    // usable second number. The part before the first dot must be wholly numeric, so "17-ea" gives
    // nothing, though a plus sign is accepted. 4294967296 is one more than 32 bits can hold.
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases{
        {"1.8.0_392", 8}, {"21.0.2", 21}, {"17", 17},         {"1", std::nullopt},          {"17-ea", std::nullopt},
        {"0.9", 0},       {"+11.0", 11},  {"", std::nullopt}, {"4294967296", std::nullopt}, {"1.x", std::nullopt},
    };
    for (const auto& [version, major] : cases) EXPECT_EQ(java_major_version(version), major) << version;
}

TEST(JavaOutput, FirstLineVersionAndVendor) {
    const std::string banner =
        "openjdk version \"1.8.0_392\"\r\n  OpenJDK Runtime Environment (build 1.8.0)  \r\nOpenJDK 64-Bit HotSpot VM\r\n";
    auto info = describe_java_output("/jdk/bin/java", banner, {});
    // The second raw string needs its own delimiter because the vendor's closing parenthesis is
    // followed by a quote, which would end a plain raw string early.
    EXPECT_EQ(json::to_json_compact(info),
              R"({"found":true,"path":"/jdk/bin/java","version_raw":"openjdk version \"1.8.0_392\"",)"
              R"js("major_version":8,"vendor":"OpenJDK Runtime Environment (build 1.8.0)","error":null})js");

    // Without a quoted version the first line is still kept as the raw version; with no second
    // line there is no vendor.
    auto unquoted = describe_java_output("/x/java", "no version here\n", {});
    EXPECT_EQ(unquoted.version_raw, "no version here");
    EXPECT_EQ(unquoted.major_version, std::nullopt);
    EXPECT_EQ(unquoted.vendor, std::nullopt);
}

TEST(JavaOutput, VendorLineLosesUnicodeWhiteSpaceAtBothEnds) {
    // No-break space, ideographic space, next line and an em space around the vendor.
    auto info = describe_java_output(
        "/x/java", "openjdk version \"17\"\n\u00a0\u3000OpenJDK Runtime Environment\u0085\u2003\n", {});
    EXPECT_EQ(info.vendor, "OpenJDK Runtime Environment");
}

TEST(JavaPath, BareNameFoundOnPath) {
    TempDir folder;
    write_script(folder.path() / "b/java", "exit 0");
    const std::string path_list = (folder.path() / "a").string() + ":" + (folder.path() / "b").string();
    // Folder "a" does not exist, so the search has to move on to the second entry.
    EXPECT_EQ(resolve_java_path("java", path_list), (folder.path() / "b/java").string());
    EXPECT_EQ(resolve_java_path("java", std::nullopt), "java");
    EXPECT_EQ(resolve_java_path("java", (folder.path() / "a").string()), "java");
    // A name containing a slash is returned as it is, even though the path list holds a matching
    // file.
    EXPECT_EQ(resolve_java_path("./java", path_list), "./java");

    // An empty entry is the working folder; the joined path is then the bare name.
    const auto launcher_folder = std::filesystem::current_path();
    std::filesystem::current_path(folder.path() / "b");
    const auto from_empty_entry = resolve_java_path("java", ":" + (folder.path() / "a").string());
    // The working folder belongs to the whole process, so it is put back before the temporary
    // folder is removed from under it.
    std::filesystem::current_path(launcher_folder);
    EXPECT_EQ(from_empty_entry, "java");
}

TEST(DetectJava, TheInstalledRuntimeOnThePath) {
    auto info = detect_java(std::nullopt);
    // Stops here on failure, because the following lines dereference the optional fields.
    ASSERT_TRUE(info.found) << info.error.value_or("");
    EXPECT_THAT(*info.path, StartsWith("/"));
    EXPECT_THAT(*info.version_raw, ::testing::HasSubstr("version \""));
    // Ties the test to the machine: the runtime detected in the unmodified environment must be
    // version 17.
    EXPECT_EQ(info.major_version, 17u);
    EXPECT_TRUE(info.vendor.has_value());
    EXPECT_EQ(info.error, std::nullopt);
}

TEST(DetectJava, JavaHomeWhenNothingIsOnThePath) {
    TempDir folder;
    // The banner goes to stderr and the exit code is 1, yet the runtime must count as found: the
    // output decides, not the exit status.
    write_script(folder.path() / "jdk/bin/java",
                 "echo 'java version \"21.0.2\" 2024-01-16' >&2; echo 'Java(TM) SE Runtime Environment' >&2; exit 1");
    ScopedEnv path("PATH", (folder.path() / "empty").string());
    ScopedEnv home("JAVA_HOME", (folder.path() / "jdk").string() + "/");
    auto info = detect_java(std::nullopt);
    ASSERT_TRUE(info.found);
    EXPECT_EQ(info.path, (folder.path() / "jdk/bin/java").string());
    EXPECT_EQ(info.version_raw, "java version \"21.0.2\" 2024-01-16");
    EXPECT_EQ(info.major_version, 21u);
    EXPECT_EQ(info.vendor, "Java(TM) SE Runtime Environment");
}

TEST(DetectJava, ACustomPathIsTheOnlyCandidate) {
    TempDir folder;
    write_script(folder.path() / "custom-java", "echo 'openjdk version \"11.0.20\"'");
    auto info = detect_java((folder.path() / "custom-java").string());
    EXPECT_EQ(info.path, (folder.path() / "custom-java").string());
    EXPECT_EQ(info.major_version, 11u);

    // One that cannot run does not fall back to the runtime on the path.
    auto missing = detect_java((folder.path() / "nothing-here").string());
    EXPECT_EQ(json::to_json_compact(missing),
              R"({"found":false,"path":null,"version_raw":null,"major_version":null,"vendor":null,)"
              R"("error":"Java not found on PATH or common locations"})");
    // Blanks are tried as a path and fail, with no fallback to the installed runtime.
    EXPECT_FALSE(detect_java(std::string("   ")).found);
}

// A file with the exec bit that the kernel refuses (here a text without "#!" that a shell would
// read as a command printing a banner) is not a runtime, by path or on the search path.
TEST(DetectJava, AFileTheKernelRefusesToRunIsNotFound) {
    TempDir folder;
    write_file(folder.path() / "bin/java", "echo 'openjdk version \"17.0.9\"'\n");
    chmod((folder.path() / "bin/java").c_str(), 0755);
    EXPECT_FALSE(detect_java((folder.path() / "bin/java").string()).found);
    ScopedEnv path("PATH", (folder.path() / "bin").string());
    // Removes any JAVA_HOME from the surrounding environment, which could otherwise supply a
    // working runtime as the second candidate.
    ScopedEnv no_home("JAVA_HOME", std::nullopt);
    EXPECT_EQ(json::to_json_compact(detect_java(std::nullopt)),
              R"({"found":false,"path":null,"version_raw":null,"major_version":null,"vendor":null,)"
              R"("error":"Java not found on PATH or common locations"})");
}

TEST(DetectJava, AProbeThatPrintsNothingIsPassedOver) {
    TempDir folder;
    write_script(folder.path() / "bin/java", "exit 0");
    write_script(folder.path() / "jdk/bin/java", "echo 'openjdk version \"17.0.9\"'");
    ScopedEnv path("PATH", (folder.path() / "bin").string());
    ScopedEnv home("JAVA_HOME", (folder.path() / "jdk").string());
    auto info = detect_java(std::nullopt);
    EXPECT_EQ(info.path, (folder.path() / "jdk/bin/java").string());
}

// The script uses exec so that the sleep takes over the shell's own process, and names it by full
// path because PATH holds just the test folder. The 17 it prints before hanging must not be used:
// the answer is 21 from JAVA_HOME.
TEST(DetectJava, AProbeThatHangsIsKilledAtTheBoundAndSkipped) {
    TempDir folder;
    // Prints its banner, then never ends: without the bound the window would freeze.
    write_script(folder.path() / "bin/java", "echo 'openjdk version \"17\"'; exec /bin/sleep 600");
    write_script(folder.path() / "jdk/bin/java", "echo 'openjdk version \"21\"'");
    ScopedEnv path("PATH", (folder.path() / "bin").string());
    ScopedEnv home("JAVA_HOME", (folder.path() / "jdk").string());
    auto info = detect_java(std::nullopt, std::chrono::milliseconds(300));
    EXPECT_EQ(info.path, (folder.path() / "jdk/bin/java").string());
    EXPECT_EQ(info.major_version, 21u);

    // A second guard on the same variable is sound because locals are destroyed in reverse order:
    // this one restores the jdk folder, then the earlier one restores the original value.
    ScopedEnv no_home("JAVA_HOME", std::nullopt);
    EXPECT_FALSE(detect_java(std::nullopt, std::chrono::milliseconds(300)).found);
}

}  // namespace
}  // namespace tarnwick::launch
