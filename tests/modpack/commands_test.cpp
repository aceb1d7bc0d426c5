// The two commands as a script reaches them, through `tarnwick-invoke --calls`, and an install
// whose process is killed half-way.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/write.hpp"
#include "modpack_support.hpp"
#include "tools/tool_runner.hpp"

namespace tarnwick::modpack {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace tarnwick::testing;

// Fixture for tests that start the real tool as a separate process. The settings reach it through
// a file and the scratch folder through the environment, so neither depends on state shared with
// the test process.
struct Commands : ::testing::Test, ModpackFixture {
    const std::string jar = fake_bytes(512 * 1024, 5);

    Commands() {
        // The tool and the dispatcher keep their archive in the system's temporary folder.
        ::setenv("TMPDIR", tmp.c_str(), 1);
    }
    // The variable belongs to the whole test process and is inherited by the tools it starts, so
    // it is removed with the fixture; a later test would otherwise point its tools at this test's
    // folder.
    ~Commands() override { ::unsetenv("TMPDIR"); }

    // A pack whose jar stalls after its first piece for `stall`, or until `gate` opens.
    void publish(std::chrono::milliseconds stall, std::shared_ptr<FakeGate> gate = nullptr) {
        // The first 4096 of the jar's 524288 bytes go out before the hold, so a client that waits
        // here has a transfer that has begun but is far from complete.
        FakeReply reply;
        reply.stall_after = 4096;
        reply.stall_body = stall;
        reply.gate = std::move(gate);
        const auto url = modrinth.host("/data/p/mods/big.jar", jar, reply);
        modrinth.publish("pack", "Pack",
                         MrpackBuilder()
                             .index(json::to_json_compact(pack_index("Pack", {pack_file("mods/big.jar", url, jar)})))
                             .file("overrides/options.txt", "fov:70")
                             .bytes());
    }
    fs::path instance() const { return root / "Pack (pack)"; }
    // Writes the settings file anew on each call and returns the option that names it. The path is
    // quoted because the command line passes through a shell.
    std::string settings_option() {
        const auto file = temp.path() / "settings.json";
        write_file(file, json::to_json_compact(settings));
        return "--settings " + shell_quoted(file.string());
    }
};

TEST_F(Commands, TheToolInstallsWithProgressAndCancels) {
    publish(std::chrono::milliseconds(1500));
    // The middle line makes the tool wait until the pack's files are being fetched before it reads
    // the cancel, and the 1.5 second stall keeps the jar unfinished for that long.
    const auto cancelled = run_invoke("--calls " + settings_option(),
                                      R"({"id":1,"cmd":"install_modpack","args":{"slug":"pack","jobId":"t1"}}
{"waitFor":"install:progress","match":{"jobId":"t1","phase":"downloadingFiles"},"timeout":60}
{"id":2,"cmd":"cancel_install","args":{"jobId":"t1"}}
)");
    std::vector<std::string> phases;
    std::map<int, nlohmann::json> answers;
    for (const auto& line : cancelled.lines()) {
        if (line.value("event", "") == "install:progress") {
            // Progress events repeat within a phase, so a phase is recorded where it differs from
            // the one before it. The check below then compares the order of phases and not the
            // number of events.
            const std::string phase = line["payload"]["phase"];
            if (phases.empty() || phases.back() != phase) phases.push_back(phase);
        }
        // Answers are kept by id, so the checks do not depend on which of the two calls is
        // answered first.
        if (line.contains("id")) answers[line["id"].get<int>()] = line;
    }
    EXPECT_THAT(phases, ElementsAre("resolving", "downloadingMrpack", "downloadingFiles", "cancelled"))
        << cancelled.out;
    EXPECT_EQ(answers[1], nlohmann::json({{"id", 1}, {"err", "cancelled"}}));
    EXPECT_EQ(answers[2], nlohmann::json({{"id", 2}, {"ok", nullptr}}));
    EXPECT_EQ(cancelled.status, 1);

    const auto installed = run_invoke(settings_option() + R"( install_modpack '{"slug":"pack","jobId":"t2"}')");
    const auto lines = installed.lines();
    ASSERT_GE(lines.size(), 2u) << installed.out;
    // The last line is the answer to the call and the one before it is the final event, so "done"
    // has to be reported before the result.
    EXPECT_EQ(lines[lines.size() - 2]["payload"], nlohmann::json({{"jobId", "t2"}, {"phase", "done"}}));
    EXPECT_EQ(lines.back()["ok"]["instancePath"], instance().string());
    EXPECT_EQ(installed.status, 0);
}

TEST_F(Commands, AKilledInstallLeavesNoPartialFileAtAFinalName) {
    publish(std::chrono::seconds(30));
    // In each pair index 0 is the end to read from and index 1 the end to write to.
    int to_child[2], from_child[2];
    ASSERT_EQ(::pipe(to_child), 0);
    ASSERT_EQ(::pipe(from_child), 0);
    // The path and the settings file are prepared before the fork, so the child has little left to
    // do but connect its pipes and replace itself with the tool.
    const std::string tool = std::string(TARNWICK_BINARY_DIR) + "/tarnwick-invoke";
    const auto settings_file = temp.path() / "settings.json";
    write_file(settings_file, json::to_json_compact(settings));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child takes the pipes as its standard input and output. If the tool cannot be started,
    // _exit ends the copy without running the test program's exit handlers.
    if (child == 0) {
        ::dup2(to_child[0], 0);
        ::dup2(from_child[1], 1);
        ::close(to_child[1]);
        ::close(from_child[0]);
        ::execl(tool.c_str(), tool.c_str(), "--settings", settings_file.c_str(), "--calls",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    // A call ends at its newline. The pipe stays open for writing until the child is dead, so the
    // tool does not meet the end of its input during the install.
    const std::string call = R"({"id":1,"cmd":"install_modpack","args":{"slug":"pack","jobId":"k1"}})"
                             "\n";
    ASSERT_EQ(::write(to_child[1], call.data(), call.size()), static_cast<ssize_t>(call.size()));

    // Read until the jar is part-way through, then kill the process where it stands.
    std::string out;
    char buffer[4096];
    // The search covers everything read so far, because the text looked for may be split between
    // two reads.
    while (out.find(R"("phase":"downloadingFiles")") == std::string::npos) {
        const auto got = ::read(from_child[0], buffer, sizeof buffer);
        // Zero means that the child closed its output and a negative count that the read failed.
        // Both end the loop, and the assertion after the clean-up reports the missing phase.
        if (got <= 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    ::kill(child, SIGKILL);
    // SIGKILL cannot be caught, so no clean-up of the tool's own runs. Waiting for the child
    // ensures that it has ended before its files are examined.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(to_child[1]);
    ::close(from_child[0]);
    ASSERT_THAT(out, HasSubstr(R"("phase":"downloadingFiles")"));

    EXPECT_FALSE(fs::exists(instance() / "mods" / "big.jar"));
    EXPECT_FALSE(fs::exists(instance() / "tarnwick-pack.json"));
    for (const auto& entry : fs::recursive_directory_iterator(instance())) {
        if (entry.is_directory()) continue;
        // Only a temporary name beside the target may stay after a kill.
        EXPECT_THAT(entry.path().filename().string(), ::testing::StartsWith(".big.jar.tmp-")) << entry.path();
    }
}

TEST_F(Commands, AFileSizeLimitFailsTheWriteAndLeavesNoTemporary) {
    // Limits in 512-byte blocks: 256 blocks take the small archive but not the 512 KB jar; 64
    // blocks not even an archive that carries a 64 KB override.
    publish(std::chrono::milliseconds(0));
    const auto big_archive = MrpackBuilder()
                                 .index(json::to_json_compact(pack_index("Big", {})))
                                 .stored("overrides/padding.bin", fake_bytes(64 * 1024, 6))
                                 .bytes();
    modrinth.publish("big", "Big", big_archive);
    struct Case {
        std::string slug;
        int blocks;
    };
    // 256 blocks are 131072 bytes, a quarter of the jar, so "pack" fails at its jar. 64 blocks are
    // 32768 bytes, half of the stored padding, so "big" fails at its archive, before any pack
    // file.
    const Case cases[] = {{"pack", 256}, {"big", 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slug);
        const auto run = run_invoke(settings_option() + " install_modpack " +
                                        shell_quoted(R"({"slug":")" + c.slug + R"(","jobId":"limited"})"),
                                    "", "ulimit -f " + std::to_string(c.blocks));
        const auto lines = run.lines();
        ASSERT_FALSE(lines.empty()) << run.err;
        // A write past the limit raises SIGXFSZ, which by default ends the process. An ordinary
        // error answer shows that the tool outlives the signal and reports the failed write.
        EXPECT_EQ(lines.back(), nlohmann::json({{"err", "Write error: File too large"}})) << run.out;
        EXPECT_EQ(run.status, 1);
        EXPECT_THAT(temporary_files(), ::testing::IsEmpty());
        EXPECT_FALSE(fs::exists(instance()));
        EXPECT_FALSE(fs::exists(root / "Big (big)"));
        EXPECT_THAT(tree(), Not(Contains(HasSubstr(".tmp-"))));
    }
}

TEST_F(Commands, ASecondProcessWithTheSameJobIdIsRefusedAndTheFirstCompletes) {
    const auto gate = std::make_shared<FakeGate>();
    publish(std::chrono::milliseconds(0), gate);
    const auto call = settings_option() + R"( install_modpack '{"slug":"pack","jobId":"same"}')";
    auto first = std::async(std::launch::async, [&] { return run_invoke(call); });
    // The first holds its archive while its jar is held.
    while (server.hits("/data/p/mods/big.jar") == 0 &&
           first.wait_for(std::chrono::milliseconds(10)) == std::future_status::timeout) {
    }
    // This run has to end while the gate is still closed, since only then is the first install
    // certain to be unfinished. Opening the gate afterwards lets the first one complete.
    const auto second = run_invoke(call);
    gate->open();
    const auto first_run = first.get();

    // The archive's name is made from the job id, so two processes with the same id meet at the
    // same file.
    const auto archive = tmp / fmt::format("tarnwick-{}", ::geteuid()) / "tarnwick-same.mrpack";
    const auto second_lines = second.lines();
    ASSERT_FALSE(second_lines.empty()) << second.err;
    EXPECT_EQ(second_lines.back(),
              nlohmann::json({{"err", "Failed to open " + archive.string() + ": in use by another install"}}));
    const auto first_lines = first_run.lines();
    ASSERT_FALSE(first_lines.empty()) << first_run.err;
    EXPECT_EQ(first_lines.back()["ok"]["instancePath"], instance().string()) << first_run.out;
    EXPECT_EQ(read_file(instance() / "mods/big.jar"), jar);
    EXPECT_THAT(temporary_files(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace tarnwick::modpack
