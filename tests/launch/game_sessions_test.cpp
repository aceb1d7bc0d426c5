#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "event_recorder.hpp"
#include "game_jar.hpp"
#include "json/write.hpp"
#include "launch/game_sessions.hpp"
#include "launch/launch_arguments.hpp"
#include "platform/line_splitter.hpp"
#include "support.hpp"

namespace tarnwick::launch {
namespace {

using tarnwick::testing::EventRecorder;
using tarnwick::testing::game_jars;
using tarnwick::testing::is_final_lifecycle;
using tarnwick::testing::TempDir;
using tarnwick::testing::write_file;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> game_arguments(std::vector<std::string> game_args) {
    std::vector<std::string> args{"-cp", game_jars().client.string() + ":" + game_jars().library.string(),
                                  testing::kGameMainClass};
    args.insert(args.end(), game_args.begin(), game_args.end());
    return args;
}

void wait_until_all_games_reported() {
    while (running_game_session_count() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool listed(const std::string& session) {
    for (const auto& running : running_sessions()) {
        if (running.sessionId == session) return true;
    }
    return false;
}

struct GameSessions : ::testing::Test {
    TempDir folder;
    EventRecorder recorder;
    void TearDown() override { wait_until_all_games_reported(); }

    Result<std::uint32_t> start(const std::string& session, const std::string& mode,
                                std::vector<std::string> args = {}) {
        write_file(folder.path() / "mode.txt", mode);
        return start_game_session(recorder.sink(), session, "java", game_arguments(std::move(args)), folder.path());
    }
    void wait_for_line(const std::string& session, const std::string& line) {
        ASSERT_TRUE(recorder.wait_for([&](const auto& event) {
            return event.name == "launch:line" && event.value.value("sessionId", "") == session &&
                   event.value.value("line", "") == line;
        })) << line;
    }
    void wait_for_end(const std::string& session) {
        ASSERT_TRUE(recorder.wait_for([&](const auto& event) { return is_final_lifecycle(event, session); }));
    }
};

TEST_F(GameSessions, ForwardsBothStreamsLineByLineAndReportsTheExit) {
    auto pid = start("exits", "3", {"first arg", "--flag"});
    ASSERT_TRUE(pid.has_value()) << pid.error();
    EXPECT_GT(*pid, 0u);
    wait_for_end("exits");
    wait_for_line("exits", "exiting 3");  // the readers may finish after the watcher
    wait_until_all_games_reported();

    EXPECT_THAT(recorder.lines("exits", "stdout"),
                ElementsAre("cwd=" + folder.path().string(), "arg=first arg", "arg=--flag", testing::kLibraryLine,
                            "crlf line", "bad \xEF\xBF\xBD byte", "exiting 3"));
    EXPECT_THAT(recorder.lines("exits", "stderr"), ElementsAre("to stderr"));
    EXPECT_THAT(recorder.lifecycle("exits"),
                ElementsAre(fmt::format(R"({{"sessionId":"exits","status":"started","pid":{}}})", *pid),
                            R"({"sessionId":"exits","status":"exited","code":3})"));
    EXPECT_FALSE(listed("exits"));
}

TEST_F(GameSessions, KillStopsTheGameAndASecondKillIsRefused) {
    auto pid = start("waits", "wait");
    ASSERT_TRUE(pid.has_value()) << pid.error();
    wait_for_line("waits", "waiting");
    EXPECT_THAT(running_sessions(), ElementsAre(::testing::Field(&RunningSession::pid, *pid)));
    EXPECT_EQ(json::to_json_compact(running_sessions()), fmt::format(R"([{{"sessionId":"waits","pid":{}}}])", *pid));

    ASSERT_TRUE(kill_instance("waits").has_value());
    auto again = kill_instance("waits");
    // Either the watcher has not removed the entry yet, or it has.
    if (!again) {
        EXPECT_TRUE(again.error() == "kill already requested" || again.error() == "session not running");
    }
    wait_for_end("waits");
    EXPECT_EQ(recorder.lifecycle("waits").back(), R"({"sessionId":"waits","status":"killed"})");
    EXPECT_EQ(kill_instance("waits").error(), "session not running");
    EXPECT_THAT(running_sessions(), IsEmpty());
}

TEST_F(GameSessions, ALaterGameUnderTheSameIdReplacesAndStopsTheEarlierOne) {
    auto first = start("twice", "wait");
    ASSERT_TRUE(first.has_value());
    wait_for_line("twice", "waiting");
    auto second = start("twice", "wait");
    ASSERT_TRUE(second.has_value());

    // The first game is stopped and reported killed; the second one stays registered.
    ASSERT_TRUE(recorder.wait_for([&](const auto& event) { return is_final_lifecycle(event, "twice"); }));
    EXPECT_EQ(recorder.lifecycle("twice").back(), R"({"sessionId":"twice","status":"killed"})");
    EXPECT_THAT(running_sessions(), ElementsAre(::testing::Field(&RunningSession::pid, *second)));

    ASSERT_TRUE(kill_instance("twice").has_value());
    ASSERT_TRUE(recorder.wait_for([&](const auto& event) { return is_final_lifecycle(event, "twice"); }, 2));
    EXPECT_EQ(recorder.lifecycle("twice").back(), R"({"sessionId":"twice","status":"killed"})");
    EXPECT_THAT(running_sessions(), IsEmpty());
}

TEST_F(GameSessions, AKillBeforeTheRegistrationStopsTheLaunchAndTheGameItStarts) {
    {
        // A launch still preparing: the kill request reaches it; a second one finds it stopped.
        LaunchClaim claim("early");
        EXPECT_FALSE(claim.stopped());
        ASSERT_TRUE(kill_instance("early").has_value());
        EXPECT_TRUE(claim.stopped());
        EXPECT_EQ(kill_instance("early").error(), "kill already requested");
        EXPECT_THAT(running_sessions(), IsEmpty());

        // A game the stopped launch starts all the same (the kill came while it was spawned) is
        // stopped at once and never listed.
        write_file(folder.path() / "mode.txt", "wait");
        auto pid = start_game_session(recorder.sink(), "early", "java", game_arguments({}), folder.path(), std::nullopt,
                                      &claim);
        ASSERT_TRUE(pid.has_value()) << pid.error();
        EXPECT_THAT(running_sessions(), IsEmpty());
        wait_for_end("early");
        EXPECT_THAT(recorder.lifecycle("early"),
                    ElementsAre(fmt::format(R"({{"sessionId":"early","status":"started","pid":{}}})", *pid),
                                R"({"sessionId":"early","status":"killed"})"));
        EXPECT_TRUE(testing::process_ends(static_cast<int>(*pid)));
    }
    // Once its launch has ended, nothing of the session is left to stop.
    EXPECT_EQ(kill_instance("early").error(), "session not running");

    // A launch that was not stopped registers its game, and ends its claim there.
    LaunchClaim claim("late");
    write_file(folder.path() / "mode.txt", "wait");
    auto pid = start_game_session(recorder.sink(), "late", "java", game_arguments({}), folder.path(), std::nullopt,
                                  &claim);
    ASSERT_TRUE(pid.has_value()) << pid.error();
    wait_for_line("late", "waiting");
    EXPECT_THAT(running_sessions(), ElementsAre(::testing::Field(&RunningSession::pid, *pid)));
    ASSERT_TRUE(kill_instance("late").has_value());
    EXPECT_FALSE(claim.stopped());
    wait_for_end("late");
    EXPECT_EQ(recorder.lifecycle("late").back(), R"({"sessionId":"late","status":"killed"})");
}

TEST_F(GameSessions, AProgramThatCannotStartIsRefusedWithoutAnEvent) {
    auto pid = start_game_session(recorder.sink(), "missing", folder.path() / "no-such-java", {}, folder.path());
    ASSERT_FALSE(pid.has_value());
    EXPECT_THAT(pid.error(), ::testing::StartsWith("failed to spawn java: "));
    EXPECT_THAT(recorder.events(), IsEmpty());
    EXPECT_EQ(kill_instance("missing").error(), "session not running");

    // A file the kernel refuses to run, exec bit and all (a text without "#!", as a Windows
    // java.exe on a shared partition is too), is refused as such; no shell runs it as a game.
    const auto refused = folder.path() / "text-java";
    tarnwick::testing::write_file(refused, "echo 'a shell ran this'\n");
    std::filesystem::permissions(refused, std::filesystem::perms::owner_all);
    pid = start_game_session(recorder.sink(), "refused", refused, {}, folder.path());
    ASSERT_FALSE(pid.has_value());
    EXPECT_EQ(pid.error(), fmt::format("failed to spawn java: cannot run \"{}\": Exec format error", refused.string()));
    EXPECT_THAT(recorder.events(), IsEmpty());
}

TEST_F(GameSessions, KillStopsWhatAWrapperScriptStartedAndTheReadersEnd) {
    // A wrapper given as Java runs the game as its child instead of replacing itself with it.
    auto pid = start_game_session(recorder.sink(), "wrapped", "/bin/sh", {"-c", "sleep 300 & echo \"game $!\"; wait"},
                                  folder.path());
    ASSERT_TRUE(pid.has_value()) << pid.error();
    ASSERT_TRUE(recorder.wait_for([&](const auto& event) {
        return event.name == "launch:line" && event.value.value("line", "").starts_with("game ");
    }));
    const std::string game_pid = recorder.lines("wrapped", "stdout").front().substr(5);

    ASSERT_TRUE(kill_instance("wrapped").has_value());
    wait_for_end("wrapped");
    EXPECT_EQ(recorder.lifecycle("wrapped").back(), R"({"sessionId":"wrapped","status":"killed"})");
    // The game held both pipes: the readers finish only once it is gone too.
    wait_until_all_games_reported();
    const auto stat = tarnwick::testing::read_file("/proc/" + game_pid + "/stat");
    // Gone, or a zombie waiting for whoever inherited it.
    EXPECT_TRUE(stat.empty() || stat.find(") Z ") != std::string::npos) << stat;
}

TEST_F(GameSessions, TheTokenIsMaskedWhereAnOverlongLineIsCutAroundIt) {
    // The token starts five bytes before the 1 MiB piece boundary.
    const std::string token = "secret-token-0123456789";
    auto pid = start_game_session(recorder.sink(), "long", "/bin/sh",
                                  {"-c", "head -c 1048571 /dev/zero | tr '\\0' a; echo \"" + token + " end\""},
                                  folder.path(), token);
    ASSERT_TRUE(pid.has_value()) << pid.error();
    wait_for_end("long");
    wait_until_all_games_reported();
    std::string console;
    for (const auto& piece : recorder.lines("long", "stdout")) console += piece;
    EXPECT_EQ(console, std::string(1048571, 'a') + "*** end");
}

// A token too short to be a secret ("a", "0", "java") is not searched for in the game's output:
// it would mask every such letter. One of 16 characters or more is masked wherever it appears.
TEST_F(GameSessions, OnlyATokenLongEnoughToBeASecretIsMaskedInTheConsole) {
    const std::string line = "Loading java from /opt/java-17/lib, 1 of 0 - ";
    struct Case {
        std::string token;
        std::string shown;  // the line with the token after it, as the page gets it
    };
    const std::vector<Case> cases = {
        {"a", line + "a"},
        {"1", line + "1"},
        {"0", line + "0"},
        {"-", line + "-"},
        {"java", line + "java"},
        {"fifteen-chars-x", line + "fifteen-chars-x"},
        {"sixteen-chars-xy", line + "***"},
        // Characters count, not bytes: 15 characters in 16 bytes are no secret.
        {"fifteen-chars-\xC3\xA9", line + "fifteen-chars-\xC3\xA9"},
    };
    for (const auto& c : cases) {
        const std::string session = "short." + std::to_string(&c - cases.data());
        auto pid = start_game_session(recorder.sink(), session, "/bin/sh",
                                      {"-c", "printf '%s\\n' \"$1$2\"", "sh", line, c.token}, folder.path(), c.token);
        ASSERT_TRUE(pid.has_value()) << pid.error();
        wait_for_line(session, c.shown);
        wait_for_end(session);
        EXPECT_THAT(recorder.lines(session, "stdout"), ElementsAre(c.shown)) << c.token;
    }
}

// The console's pieces of an over-long line, each masked on its own as the output reader does,
// whichever way the pipe's reads fall around the token.
TEST(ConsolePieces, NoReadBoundaryLetsAPartOfTheTokenThrough) {
    const std::string token = "tok-ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";  // no '.', the filler
    const auto fragment_shown = [&](const std::string& piece) {
        for (std::size_t at = 0; at + 8 <= token.size(); ++at) {
            if (piece.find(token.substr(at, 8)) != std::string::npos) return true;
        }
        return false;
    };
    // A bound the token fits in, and one it does not.
    for (const std::size_t limit : {std::size_t{64}, std::size_t{16}}) {
        // Every start that puts the token across the bound.
        for (std::size_t start = limit > token.size() ? limit - token.size() + 1 : 0; start < limit; ++start) {
            const std::string line = std::string(start, '.') + token + std::string(30, '.') + "\n";
            // The first read ends at every offset inside the token; the rest comes in one read,
            // or a byte at a time.
            for (std::size_t first = start + 1; first < start + token.size(); ++first) {
                for (const bool bytewise : {false, true}) {
                    SCOPED_TRACE(
                        fmt::format("limit {} start {} first read {} bytewise {}", limit, start, first, bytewise));
                    platform::LineSplitter splitter;
                    splitter.limit = limit;
                    splitter.unbroken = token;
                    std::vector<std::string> pieces;
                    const auto take = [&](std::string_view bytes) {
                        platform::push_bytes(splitter, bytes);
                        while (auto piece = platform::next_line(splitter)) pieces.push_back(mask_secret(*piece, token));
                    };
                    take(std::string_view(line).substr(0, first));
                    if (bytewise) {
                        for (std::size_t at = first; at < line.size(); ++at) take(std::string_view(line).substr(at, 1));
                    } else {
                        take(std::string_view(line).substr(first));
                    }
                    if (auto last = platform::final_line(splitter)) pieces.push_back(mask_secret(*last, token));

                    std::string console;
                    for (const auto& piece : pieces) {
                        EXPECT_FALSE(fragment_shown(piece)) << piece;
                        EXPECT_LE(piece.size(), std::max(limit, token.size())) << piece;
                        console += piece;
                    }
                    EXPECT_EQ(console, std::string(start, '.') + "***" + std::string(30, '.'));
                    if (::testing::Test::HasFailure()) return;  // one case tells it all
                }
            }
        }
    }
}

TEST_F(GameSessions, AnExitBySignalHasNoCode) {
    // A shell stands in for a game that the system ends with a signal of its own.
    auto pid = start_game_session(recorder.sink(), "signalled", "/bin/sh", {"-c", "kill -TERM $$"}, folder.path());
    ASSERT_TRUE(pid.has_value());
    wait_for_end("signalled");
    EXPECT_EQ(recorder.lifecycle("signalled").back(), R"({"sessionId":"signalled","status":"exited","code":null})");
}

}  // namespace
}  // namespace tarnwick::launch
