#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "json/read.hpp"
#include "support.hpp"

namespace {

struct Run {
    int status = -1;
    std::string out;
};

// Runs the developer tool with a shell command line (test-controlled text only).
Run run_tool(const std::string& arguments, const std::string& stdin_text = "") {
    tarnwick::testing::TempDir scratch;
    const auto input = scratch.path() / "stdin";
    tarnwick::testing::write_file(input, stdin_text);
    const std::string command = std::string(TARNWICK_BINARY_DIR) + "/tarnwick-invoke " + arguments + " < '" +
                                input.string() + "' 2>/dev/null";
    Run run;
    std::FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(Invoke, OneCommandPrintsItsAnswerAndExitStatus) {
    auto info = run_tool("system_info");
    EXPECT_EQ(info.status, 0);
    auto line = tarnwick::json::parse_json_value(info.out);
    ASSERT_TRUE(line) << info.out;
    EXPECT_EQ((*line)["ok"]["os"], "linux");

    auto unknown = run_tool("Launch_instance '{}'");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.out, "{\"err\":\"Command Launch_instance not found\"}\n");

    auto bad = run_tool("kill_instance --bytes 'x'");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("used a bytes payload"), std::string::npos) << bad.out;

    for (const char* usage : {"", "--linger", "--linger -1 system_info", "--frobnicate system_info", "a b c",
                              "system_info '{'"}) {
        EXPECT_EQ(run_tool(usage).status, 2) << usage;
    }
}

TEST(Invoke, SettingsFileAndDataFolder) {
    tarnwick::testing::TempDir dir;
    tarnwick::testing::write_file(dir.path() / "settings.json", R"({"modrinthApiBase":"http://127.0.0.1:9/v2"})");
    EXPECT_EQ(run_tool("--settings '" + (dir.path() / "settings.json").string() + "' --data-dir '" +
                       dir.path().string() + "' system_info")
                  .status,
              0);
    tarnwick::testing::write_file(dir.path() / "bad.json", R"({"modrinthApiBase":5})");
    EXPECT_EQ(run_tool("--settings '" + (dir.path() / "bad.json").string() + "' system_info").status, 2);
}

TEST(Invoke, CallsModeAnswersEveryCallByItsId) {
    auto run = run_tool("--calls",
                        "{\"id\":1,\"cmd\":\"system_info\"}\n"
                        "{\"wait\":0.05}\n"
                        "\n"
                        "{\"id\":\"two\",\"cmd\":\"Nope\"}\n"
                        "{\"id\":3,\"cmd\":\"kill_instance\",\"bytes\":\"raw\"}\n");
    EXPECT_EQ(run.status, 1);
    std::vector<nlohmann::json> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(tarnwick::json::parse_json_value(run.out.substr(start, end - start)).value());
    }
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines[0]["id"], 1);
    EXPECT_TRUE(lines[0].contains("ok"));
    EXPECT_EQ(lines[1], nlohmann::json::parse(R"({"id":"two","err":"Command Nope not found"})"));
    EXPECT_EQ(lines[2]["id"], 3);
    EXPECT_NE(lines[2]["err"].get<std::string>().find("bytes payload"), std::string::npos);
}

}  // namespace
