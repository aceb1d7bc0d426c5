/*
 * Runs the built tool as a child process and checks its standard output and exit status, both for
 * a single command and for calls read from standard input. Status 0 means every call was answered
 * ok, 1 that a call failed or stayed unanswered, and 2 that the arguments, settings or input lines
 * could not be used. Runs share no process state; tests that need settings write them to a
 * temporary folder first and pass the path.
 */
#include <gtest/gtest.h>
#include <string>

#include "fakes/fake_server.hpp"
#include "json/read.hpp"
#include "tool_runner.hpp"

namespace {

using tarnwick::testing::run_invoke;

TEST(Invoke, OneCommandPrintsItsAnswerAndExitStatus) {
    auto info = run_invoke("system_info");
    EXPECT_EQ(info.status, 0);
    auto line = tarnwick::json::parse_json_value(info.out);
    ASSERT_TRUE(line) << info.out;
    EXPECT_EQ((*line)["ok"]["os"], "linux");

    // An unknown name still gets an answer on standard output, hence status 1 and not 2. A single
    // command has no id, so the line holds err alone.
    auto unknown = run_invoke("Launch_instance '{}'");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.out, "{\"err\":\"Command Launch_instance not found\"}\n");

    // With --bytes the argument is passed on raw; without it, x would fail to parse as JSON and
    // give status 2.
    auto bad = run_invoke("kill_instance --bytes 'x'");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("used a bytes payload"), std::string::npos) << bad.out;

    // The last case passes option parsing and fails only when its arguments are parsed as JSON,
    // before anything is dispatched.
    for (const char* usage :
         {"", "--linger", "--linger -1 system_info", "--frobnicate system_info", "a b c", "system_info '{'"}) {
        EXPECT_EQ(run_invoke(usage).status, 2) << usage;
    }
}

TEST(Invoke, SettingsFileAndDataFolder) {
    tarnwick::testing::TempDir dir;
    tarnwick::testing::write_file(dir.path() / "settings.json", R"({"modrinthApiBase":"http://127.0.0.1:9/v2"})");
    EXPECT_EQ(run_invoke("--settings '" + (dir.path() / "settings.json").string() + "' --data-dir '" +
                         dir.path().string() + "' system_info")
                  .status,
              0);
    // A number where a string belongs makes reading the settings fail, so the command never runs.
    tarnwick::testing::write_file(dir.path() / "bad.json", R"({"modrinthApiBase":5})");
    EXPECT_EQ(run_invoke("--settings '" + (dir.path() / "bad.json").string() + "' system_info").status, 2);
}

TEST(Invoke, CallsModeAnswersEveryCallByItsId) {
    auto run = run_invoke("--calls",
                          "{\"id\":1,\"cmd\":\"system_info\"}\n"
                          "{\"wait\":0.05}\n"
                          "\n"
                          "{\"id\":\"two\",\"cmd\":\"Nope\"}\n"
                          "{\"id\":3,\"cmd\":\"kill_instance\",\"bytes\":\"raw\"}\n");
    EXPECT_EQ(run.status, 1);
    const auto lines = run.lines();
    // Five input lines give three answers, as the wait and the blank line print nothing.
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines[0]["id"], 1);
    EXPECT_TRUE(lines[0].contains("ok"));
    // Ids come back as the JSON they were sent as: "two" stays a string, 1 a number.
    EXPECT_EQ(lines[1], nlohmann::json::parse(R"({"id":"two","err":"Command Nope not found"})"));
    EXPECT_EQ(lines[2]["id"], 3);
    EXPECT_NE(lines[2]["err"].get<std::string>().find("bytes payload"), std::string::npos);
}

TEST(Invoke, CallsModeMalformedControlLinesAreUsageErrors) {
    for (const char* input : {"{\"waitFor\":\"launch:line\",\"timeout\":\"soon\"}\n", "{\"wait\":\"soon\"}\n"}) {
        EXPECT_EQ(run_invoke("--calls", input).status, 2) << input;
    }
}

// A call still unanswered when the lingering ends is not a call answered ok.
TEST(Invoke, CallsModeUnansweredCallFailsTheRun) {
    tarnwick::testing::FakeServer server;
    auto stalled = tarnwick::testing::FakeReply::json("[]");
    // Far longer than the one second of lingering below, so no answer can arrive in time.
    stalled.delay_head = std::chrono::seconds(120);
    server.route("GET", "/fabric/versions/loader/1.20.1", stalled);
    tarnwick::testing::TempDir dir;
    tarnwick::testing::write_file(dir.path() / "settings.json",
                                  "{\"fabricMetaBase\":\"" + server.url("/fabric") + "\"}");
    // The linger must be above zero here: in calls mode 0 means waiting practically without a
    // deadline.
    auto run = run_invoke("--linger 1 --calls --settings '" + (dir.path() / "settings.json").string() +
                              "' --data-dir '" + dir.path().string() + "'",
                          "{\"id\":1,\"cmd\":\"create_vanilla_instance\",\"args\":{\"options\":"
                          "{\"name\":\"Slow\",\"mcVersion\":\"1.20.1\",\"loader\":\"fabric\"}}}\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 1);
}

}  // namespace
