#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <memory>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/child_process.hpp"
#include "platform/file_lock.hpp"
#include "support.hpp"

namespace tarnwick::platform {
namespace {

using tarnwick::testing::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Test programs are small shell scripts; the code under test never goes through a shell.
ChildSpec shell(std::string script, std::optional<std::filesystem::path> folder = std::nullopt) {
    return {"/bin/sh", {"-c", std::move(script)}, std::move(folder)};
}

std::vector<std::string> all_lines(NativeHandle pipe) {
    PipeLineReader reader{pipe};
    std::vector<std::string> lines;
    while (auto line = read_line(reader)) lines.push_back(*line);
    EXPECT_EQ(reader.error, "");
    return lines;
}

// Starts the script and reads both streams on their own threads while this one waits, the way
// a game session uses a child.
struct Finished {
    std::vector<std::string> out, err;
    WaitOutcome outcome;
};

Finished run_to_end(const ChildSpec& spec) {
    auto child = start_child(spec);
    EXPECT_TRUE(child.has_value()) << child.error();
    Finished finished;
    std::thread out_reader([&] { finished.out = all_lines(child->stdout_pipe.get()); });
    std::thread err_reader([&] { finished.err = all_lines(child->stderr_pipe.get()); });
    auto outcome = wait_child(*child);
    out_reader.join();
    err_reader.join();
    EXPECT_TRUE(outcome.has_value()) << outcome.error();
    if (outcome) finished.outcome = *outcome;
    return finished;
}

TEST(ChildProcess, LinesOfBothStreamsAndTheExitCode) {
    auto finished = run_to_end(
        shell("printf 'a\\r\\nb\\n\\nbad\\377line\\nafter bad\\nno newline'; "
              "printf 'err one\\nerr two' >&2; exit 3"));
    EXPECT_EQ(finished.out, (std::vector<std::string>{"a", "b", "", "bad\xEF\xBF\xBDline", "after bad", "no newline"}));
    EXPECT_EQ(finished.err, (std::vector<std::string>{"err one", "err two"}));
    EXPECT_FALSE(finished.outcome.stop_requested);
    EXPECT_EQ(finished.outcome.status.code, 3);
    EXPECT_EQ(finished.outcome.status.signal, 0);
}

TEST(ChildProcess, ArgumentsArePassedAsTheyAre) {
    // Characters a shell would act on reach the program untouched, one argument each.
    ChildSpec spec{"/bin/sh",
                   {"-c", "for a in \"$@\"; do echo \"[$a]\"; done", "name", "two words", "$HOME", "*", ""},
                   {}};
    auto finished = run_to_end(spec);
    EXPECT_EQ(finished.out, (std::vector<std::string>{"[two words]", "[$HOME]", "[*]", "[]"}));
    EXPECT_EQ(finished.outcome.status.code, 0);
}

TEST(ChildProcess, WorkingFolderStandardInputAndEnvironment) {
    TempDir dir;
    ASSERT_EQ(setenv("TARNWICK_CHILD_TEST", "inherited", 1), 0);
    auto finished = run_to_end(shell("pwd; echo \"$TARNWICK_CHILD_TEST\"; cat; echo end", dir.path()));
    unsetenv("TARNWICK_CHILD_TEST");
    EXPECT_EQ(finished.out, (std::vector<std::string>{dir.path().string(), "inherited", "end"}));
}

TEST(ChildProcess, RelativeProgramIsTakenFromTheLaunchersFolder) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "elsewhere");
    tarnwick::testing::write_file(dir.path() / "tool.sh", "#!/bin/sh\necho ran in \"$(pwd)\"\n");
    std::filesystem::permissions(dir.path() / "tool.sh", std::filesystem::perms::owner_all);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    auto finished = run_to_end({"./tool.sh", {}, dir.path() / "elsewhere"});
    std::filesystem::current_path(previous);
    EXPECT_EQ(finished.out, (std::vector<std::string>{"ran in " + (dir.path() / "elsewhere").string()}));
}

TEST(ChildProcess, StopKillsAndReportsNoCode) {
    auto child = start_child(shell("echo ready; exec sleep 30"));
    ASSERT_TRUE(child.has_value()) << child.error();
    EXPECT_GT(child->pid, 0u);
    PipeLineReader reader{child->stdout_pipe.get()};
    EXPECT_EQ(read_line(reader), "ready");

    // The stop comes from another thread while this one waits.
    std::thread stopper([&] { request_stop(*child); });
    auto outcome = wait_child(*child);
    stopper.join();
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_TRUE(outcome->stop_requested);
    EXPECT_EQ(outcome->status.code, std::nullopt);
    EXPECT_EQ(outcome->status.signal, SIGKILL);
    EXPECT_EQ(read_line(reader), std::nullopt);

    // After the reap the pidfd keeps the stop from reaching any other process.
    request_stop(*child);
    EXPECT_FALSE(wait_child(*child).has_value());
}

TEST(ChildProcess, StopRequestedAfterTheEndStillCountsAsAStop) {
    auto child = start_child(shell("exit 0"));
    ASSERT_TRUE(child.has_value()) << child.error();
    PipeLineReader reader{child->stdout_pipe.get()};
    EXPECT_EQ(read_line(reader), std::nullopt);  // the child has closed its output: it is ending
    request_stop(*child);
    auto outcome = wait_child(*child);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_TRUE(outcome->stop_requested);
}

TEST(ChildProcess, EndedBySignalOfItsOwnHasNoCode) {
    auto finished = run_to_end(shell("kill -TERM $$"));
    EXPECT_FALSE(finished.outcome.stop_requested);
    EXPECT_EQ(finished.outcome.status.code, std::nullopt);
    EXPECT_EQ(finished.outcome.status.signal, SIGTERM);
}

TEST(ChildProcess, StartFailuresSayWhatIsWrong) {
    TempDir dir;
    struct Case {
        ChildSpec spec;
        std::string starts_with;
        std::string contains;
    };
    tarnwick::testing::write_file(dir.path() / "not-executable", "#!/bin/sh\n");
    tarnwick::testing::write_file(dir.path() / "a-file", "");
    const Case cases[] = {
        {{dir.path() / "missing-java", {"-version"}, {}},
         "cannot run \"" + (dir.path() / "missing-java").string() + "\": ",
         "No such file"},
        {{"tarnwick-no-such-program", {}, {}}, "cannot run \"tarnwick-no-such-program\": ", "No such file"},
        {{dir.path() / "not-executable", {}, {}}, "cannot run \"", "Permission denied"},
        {shell("true", dir.path() / "no-such-folder"),
         "cannot enter working folder \"" + (dir.path() / "no-such-folder").string() + "\": ", "No such file"},
        {shell("true", dir.path() / "a-file"), "cannot enter working folder \"", "Not a directory"},
    };
    for (const auto& c : cases) {
        auto child = start_child(c.spec);
        ASSERT_FALSE(child.has_value()) << c.starts_with;
        EXPECT_THAT(child.error(), StartsWith(c.starts_with));
        EXPECT_THAT(child.error(), HasSubstr(c.contains));
    }
}

// PATH for the life of a test, put back after it.
class SearchPath {
public:
    explicit SearchPath(const std::string& value) {
        if (const char* was = std::getenv("PATH")) previous_ = was;
        ::setenv("PATH", value.c_str(), 1);
    }
    ~SearchPath() {
        if (previous_) {
            ::setenv("PATH", previous_->c_str(), 1);
        } else {
            ::unsetenv("PATH");
        }
    }
    SearchPath(const SearchPath&) = delete;
    SearchPath& operator=(const SearchPath&) = delete;

private:
    std::optional<std::string> previous_;
};

void write_executable(const std::filesystem::path& path, const std::string& bytes) {
    tarnwick::testing::write_file(path, bytes);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// The first bytes of a program for a machine this one is not: a JDK downloaded for the wrong
// machine, as far as the kernel reads it.
std::string elf_header_of_another_machine() {
    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_machine = EM_X86_64;
#if defined(__x86_64__)
    header.e_machine = EM_AARCH64;
#endif
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof header;
    return {reinterpret_cast<const char*>(&header), sizeof header};
}

// A file with the exec bit that the kernel refuses to run is that program's failure, by path or
// found on PATH: no shell runs it instead and reads its bytes as commands.
TEST(ChildProcess, AFileTheKernelRefusesIsNotRunByAShell) {
    TempDir dir;
    const auto marker = dir.path() / "a shell ran it";
    // A text without "#!" (as a shell would read it: a command), and a program for another machine.
    write_executable(dir.path() / "script-java", "echo ran > '" + marker.string() + "'\n");
    write_executable(dir.path() / "foreign-java", elf_header_of_another_machine());
    const SearchPath path(dir.path().string());
    for (const std::string name : {"script-java", "foreign-java"}) {
        for (const std::filesystem::path& program : {dir.path() / name, std::filesystem::path(name)}) {
            SCOPED_TRACE(program.string());
            auto child = start_child({program, {"-version"}, {}});
            ASSERT_FALSE(child.has_value());
            EXPECT_THAT(child.error(), StartsWith("cannot run \"" + program.string() + "\": "));
            EXPECT_THAT(child.error(), HasSubstr("Exec format error"));
            auto run = run_and_capture({program, {"-version"}, {}}, std::chrono::seconds(30));
            ASSERT_FALSE(run.has_value()) << run->standard_output << run->standard_error;
            EXPECT_THAT(run.error(), HasSubstr("Exec format error"));
        }
    }
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// A bare name is the first entry of PATH that holds it as a program this user may run; an empty
// entry is the launcher's own folder, not the child's.
TEST(ChildProcess, ABareNameIsTheFirstProgramOfThatNameOnPath) {
    TempDir dir;
    for (const auto* folder : {"none", "readable", "a-folder", "runnable", "later", "elsewhere"}) {
        std::filesystem::create_directory(dir.path() / folder);
    }
    tarnwick::testing::write_file(dir.path() / "readable" / "tool", "#!/bin/sh\necho readable\n");
    std::filesystem::create_directory(dir.path() / "a-folder" / "tool");
    write_executable(dir.path() / "runnable" / "tool", "#!/bin/sh\necho runnable\n");
    write_executable(dir.path() / "later" / "tool", "#!/bin/sh\necho later\n");
    {
        const SearchPath path(
            fmt::format("{0}/none:{0}/readable:{0}/a-folder:{0}/runnable:{0}/later", dir.path().string()));
        EXPECT_EQ(run_to_end({"tool", {}, {}}).out, std::vector<std::string>{"runnable"});
    }
    {
        const SearchPath path(fmt::format("{0}/none:{0}/readable:{0}/a-folder", dir.path().string()));
        auto child = start_child({"tool", {}, {}});
        ASSERT_FALSE(child.has_value());
        EXPECT_EQ(child.error(), "cannot run \"tool\": Permission denied");
    }
    {
        const auto previous = std::filesystem::current_path();
        std::filesystem::current_path(dir.path() / "runnable");
        const SearchPath path(fmt::format("{}/none::{}/later", dir.path().string(), dir.path().string()));
        auto finished = run_to_end({"tool", {}, dir.path() / "elsewhere"});
        std::filesystem::current_path(previous);
        EXPECT_EQ(finished.out, std::vector<std::string>{"runnable"});
    }
}

// The launcher's end, however it comes, closes every descriptor it has, the group's watch
// among them: the child goes, and what it started in its group (a wrapper script's java, which
// it runs without exec) goes with it. A game, which does not end with the launcher, has no watch.
TEST(ChildProcess, AGroupThatEndsWithTheLauncherGoesWhenItsWatchCloses) {
    TempDir dir;
    const auto pid_file = dir.path() / "java.pid";
    auto spec = shell(fmt::format("sleep 600 & echo $! > '{}'; echo ready; sleep 600; echo after", pid_file.string()));
    spec.ends_with_launcher = true;
    auto child = start_child(spec);
    ASSERT_TRUE(child.has_value()) << child.error();
    PipeLineReader reader{child->stdout_pipe.get()};
    EXPECT_EQ(read_line(reader), "ready");
    const int java = std::stoi(tarnwick::testing::read_file(pid_file));
    pollfd ended{child->process.get(), POLLIN, 0};
    EXPECT_EQ(poll(&ended, 1, 200), 0);

    ASSERT_GE(child->group_watch.get(), 0);
    child->group_watch.reset();
    EXPECT_EQ(poll(&ended, 1, 20'000), 1) << "the child outlived the launcher";
    EXPECT_TRUE(tarnwick::testing::process_ends(java)) << "the wrapper's java outlived the launcher";
    auto outcome = wait_child(*child);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(outcome->status.signal, SIGKILL);
    EXPECT_EQ(read_line(reader), std::nullopt);  // no process of the group holds the pipe

    auto game = start_child(shell("exit 0"));
    ASSERT_TRUE(game.has_value()) << game.error();
    EXPECT_LT(game->group_watch.get(), 0);
    ASSERT_TRUE(wait_child(*game).has_value());
}

// The descriptors another process has open, as the targets of its /proc/<pid>/fd links.
std::vector<std::string> open_files_of(std::uint32_t pid) {
    std::vector<std::string> targets;
    for (const auto& entry : std::filesystem::directory_iterator(fmt::format("/proc/{}/fd", pid))) {
        std::error_code error;
        auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error) targets.push_back(target.string());
    }
    return targets;
}

std::string pipe_identity(NativeHandle fd) {
    return std::filesystem::read_symlink(fmt::format("/proc/self/fd/{}", fd)).string();
}

TEST(ChildProcess, OneChildNeverHoldsAnothersPipes) {
    // In the C locale `sleep` opens no locale file of its own, which the count below would see.
    auto first = start_child(shell("echo first; LC_ALL=C exec sleep 30"));
    ASSERT_TRUE(first.has_value()) << first.error();
    // A descriptor opened without close-on-exec by someone else is not passed on either.
    int leaky = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 0);
    auto second = start_child(shell("echo second; LC_ALL=C exec sleep 30"));
    close(leaky);
    ASSERT_TRUE(second.has_value()) << second.error();

    PipeLineReader second_out{second->stdout_pipe.get()};
    EXPECT_EQ(read_line(second_out), "second");  // it has started its program
    auto held = open_files_of(second->pid);
    EXPECT_EQ(held.size(), 3u) << ::testing::PrintToString(held);
    for (NativeHandle fd : {first->stdout_pipe.get(), first->stderr_pipe.get()}) {
        EXPECT_THAT(held, ::testing::Not(::testing::Contains(pipe_identity(fd))));
    }

    // The first child's output ends as soon as it is gone, while the second runs on.
    PipeLineReader first_out{first->stdout_pipe.get()};
    EXPECT_EQ(read_line(first_out), "first");
    request_stop(*first);
    ASSERT_TRUE(wait_child(*first).has_value());
    EXPECT_EQ(read_line(first_out), std::nullopt);

    request_stop(*second);
    ASSERT_TRUE(wait_child(*second).has_value());
}

TEST(ChildProcess, SharedBetweenReaderWatcherAndStopperThreads) {
    auto started = start_child(
        shell("i=0; while [ $i -lt 200 ]; do echo out $i; echo err $i >&2; i=$((i+1)); done; exec sleep 30"));
    ASSERT_TRUE(started.has_value()) << started.error();
    auto child = std::make_shared<ChildProcess>(std::move(*started));
    std::vector<std::string> out, err;
    std::jthread out_reader([child, &out] { out = all_lines(child->stdout_pipe.get()); });
    std::jthread err_reader([child, &err] { err = all_lines(child->stderr_pipe.get()); });
    Result<WaitOutcome> outcome = fail("not waited");
    std::jthread watcher([child, &outcome] { outcome = wait_child(*child); });
    // Stop only once everything has been written: the script has then become the sleep.
    while (!tarnwick::testing::read_file(fmt::format("/proc/{}/cmdline", child->pid)).starts_with("sleep")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::jthread stopper([child] { request_stop(*child); });
    stopper.join();
    watcher.join();
    out_reader.join();
    err_reader.join();
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_TRUE(outcome->stop_requested);
    ASSERT_EQ(out.size(), 200u);
    ASSERT_EQ(err.size(), 200u);
    EXPECT_EQ(out.back(), "out 199");
    EXPECT_EQ(err.back(), "err 199");
}

TEST(RunAndCapture, CapturesBothStreamsAndTheCode) {
    auto run = run_and_capture(shell("echo 'openjdk version \"17.0.9\"' >&2; echo out; exit 1"),
                               std::chrono::seconds(30));
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_EQ(run->standard_output, "out\n");
    EXPECT_EQ(run->standard_error, "openjdk version \"17.0.9\"\n");
    EXPECT_FALSE(run->timed_out);
    EXPECT_FALSE(run->output_truncated);
    EXPECT_EQ(run->status.code, 1);
}

TEST(RunAndCapture, KillsAProgramPastTheBound) {
    auto run = run_and_capture({"sleep", {"30"}, {}}, std::chrono::milliseconds(200));
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_TRUE(run->timed_out);
    EXPECT_EQ(run->status.code, std::nullopt);
    EXPECT_EQ(run->status.signal, SIGKILL);
}

TEST(RunAndCapture, OutputBeyondTheCapIsDroppedAndTheProgramFinishes) {
    auto run = run_and_capture(shell("head -c 300000 /dev/zero; echo done >&2"), std::chrono::seconds(30), 1000);
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_EQ(run->standard_output, std::string(1000, '\0'));
    EXPECT_EQ(run->standard_error, "done\n");
    EXPECT_TRUE(run->output_truncated);
    EXPECT_FALSE(run->timed_out);
    EXPECT_EQ(run->status.code, 0);
}

TEST(RunAndCapture, AProgramIsDoneWhenItExitsAndWhatItLeftBehindIsStopped) {
    // The shell ends at once; the process it leaves behind keeps the pipes open. The capture ends
    // with the shell, well before its bound, and takes the process with it.
    TempDir dir;
    const auto pids = (dir.path() / "left-behind.pid").string();
    auto run = run_and_capture(shell("echo before; sh -c 'echo $$ > \"$0\"; exec sleep 600' '" + pids +
                                     "' & "
                                     "while [ ! -s '" +
                                     pids + "' ]; do sleep 0.01; done; echo after >&2; exit 0"),
                               std::chrono::seconds(60));
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_FALSE(run->timed_out);
    EXPECT_EQ(run->status.code, 0);
    EXPECT_EQ(run->standard_output, "before\n");
    EXPECT_EQ(run->standard_error, "after\n");
    EXPECT_TRUE(tarnwick::testing::process_ends(std::stoi(tarnwick::testing::read_file(pids))));
}

TEST(RunAndCapture, MissingProgramFails) {
    auto run = run_and_capture({"tarnwick-no-such-java", {"-version"}, {}}, std::chrono::seconds(5));
    ASSERT_FALSE(run.has_value());
    EXPECT_THAT(run.error(), StartsWith("cannot run \"tarnwick-no-such-java\": "));
}

// Launches start children on command workers, which end while the child may still be wanted
// elsewhere: a child that ends with the launcher does not end with the thread that started it.
TEST(ChildProcess, AChildThatEndsWithTheLauncherOutlivesTheThreadThatStartedIt) {
    auto spec = shell("echo ready; exec sleep 30");
    spec.ends_with_launcher = true;
    Result<ChildProcess> child = fail("not started");
    std::thread([&] { child = start_child(spec); }).join();
    ASSERT_TRUE(child.has_value()) << child.error();
    PipeLineReader reader{child->stdout_pipe.get()};
    EXPECT_EQ(read_line(reader), "ready");
    pollfd ended{child->process.get(), POLLIN, 0};
    EXPECT_EQ(poll(&ended, 1, 500), 0) << "the child ended with the thread that started it";
    request_stop(*child);
    auto outcome = wait_child(*child);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_TRUE(outcome->stop_requested);
}

TEST(ChildProcess, ASharedLockIsFreeOnlyOnceTheChildIsGoneToo) {
    TempDir dir;
    const auto path = dir.path() / "version.lock";
    std::optional<FileLock> held;
    {
        auto taken = FileLock::acquire(path);
        ASSERT_TRUE(taken.has_value()) << taken.error();
        held.emplace(std::move(*taken));
    }
    auto spec = shell("echo ready; exec sleep 30");
    spec.shared_lock = &*held;
    auto child = start_child(spec);
    ASSERT_TRUE(child.has_value()) << child.error();
    PipeLineReader reader{child->stdout_pipe.get()};
    EXPECT_EQ(read_line(reader), "ready");
    EXPECT_EQ(std::filesystem::read_symlink(fmt::format("/proc/{}/fd/3", child->pid)), path);

    held.reset();  // the launcher's holder goes; the child still holds the lock
    auto while_running = FileLock::try_acquire(path);
    ASSERT_TRUE(while_running.has_value()) << while_running.error();
    EXPECT_FALSE(while_running->has_value());

    request_stop(*child);
    ASSERT_TRUE(wait_child(*child).has_value());
    auto after = FileLock::try_acquire(path);
    ASSERT_TRUE(after.has_value()) << after.error();
    EXPECT_TRUE(after->has_value());
}

}  // namespace
}  // namespace tarnwick::platform
