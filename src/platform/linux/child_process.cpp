#include "platform/child_process.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "common/system_error.hpp"
#include "common/text.hpp"
#include "platform/environment.hpp"

extern char** environ;

namespace tarnwick::platform {
namespace {

constexpr std::size_t read_chunk_bytes = 8192;

// Called through syscall(2): the declarations in glibc 2.36's <sys/pidfd.h> lack C linkage for
// C++ and do not link.
int pidfd_open(pid_t pid, unsigned flags) { return static_cast<int>(syscall(SYS_pidfd_open, pid, flags)); }

int pidfd_send_signal(int pidfd, int signal, siginfo_t* info, unsigned flags) {
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, info, flags));
}

std::unexpected<std::string> call_failed(const char* call, int error) { return fail(failure_text(call, error)); }

// Descriptors 0 to 2 are about to be replaced in the child; a pipe end that happens to sit
// there (the launcher started with a standard stream closed) would be clobbered by the first
// dup2, so it moves above them.
Result<OwnedHandle> above_standard_streams(OwnedHandle fd) {
    if (fd.get() > 2) return fd;
    int moved = fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return call_failed("fcntl", errno);
    return OwnedHandle(moved);
}

struct Pipe {
    OwnedHandle read_end, write_end;
};

Result<Pipe> make_pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return call_failed("pipe2", errno);
    OwnedHandle read_end(ends[0]), write_end(ends[1]);
    auto read_moved = above_standard_streams(std::move(read_end));
    if (!read_moved) return std::unexpected(read_moved.error());
    auto write_moved = above_standard_streams(std::move(write_end));
    if (!write_moved) return std::unexpected(write_moved.error());
    return Pipe{std::move(*read_moved), std::move(*write_moved)};
}

// Opened in the parent so a folder that cannot be entered is named as such before anything is
// started.
Result<OwnedHandle> open_working_folder(const std::filesystem::path& folder) {
    auto refused = [&](int error) {
        return fail(fmt::format("cannot enter working folder \"{}\": {}", path_text(folder), system_error_text(error)));
    };
    OwnedHandle fd(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return refused(errno);
    if (faccessat(fd.get(), ".", X_OK, 0) != 0) return refused(errno);
    return above_standard_streams(std::move(fd));
}

// The thread every child is forked from. A parent-death signal fires when the thread that forked
// the child ends, not when the process does, and command workers come and go: this thread lives
// as long as the process, so a child that ends with the launcher ends with it and with nothing
// less. All signals stay blocked on it, so nothing of the launcher's own handlers can run in a
// child between the fork and the exec.
class SpawnerThread {
public:
    // Runs `work` on the spawner thread and waits until it is done. Fails when no thread could
    // be made (asked again on the next call).
    static Result<void> run(const std::function<void()>& work) {
        // Never destroyed: the thread waits on it until the process is gone.
        static SpawnerThread* spawner = new SpawnerThread;
        std::unique_lock guard(spawner->mutex_);
        if (auto started = spawner->start(); !started) return started;
        spawner->free_.wait(guard, [&] { return spawner->work_ == nullptr; });
        spawner->work_ = &work;
        spawner->done_ = false;
        spawner->changed_.notify_all();
        spawner->changed_.wait(guard, [&] { return spawner->done_; });
        spawner->work_ = nullptr;
        spawner->free_.notify_one();
        return {};
    }

private:
    // With `mutex_` held.
    Result<void> start() {
        if (started_) return {};
        sigset_t all, previous;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous);  // inherited by the new thread
        std::string error;
        try {
            std::thread([this] { serve(); }).detach();
            started_ = true;
        } catch (const std::system_error& failure) {
            error = failure.what();
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (!started_) return fail(fmt::format("start spawner thread: {}", error));
        return {};
    }

    void serve() {
        std::unique_lock guard(mutex_);
        for (;;) {
            changed_.wait(guard, [&] { return work_ != nullptr && !done_; });
            (*work_)();
            done_ = true;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_, free_;
    const std::function<void()>* work_ = nullptr;
    bool done_ = false;
    bool started_ = false;
};

std::unexpected<std::string> cannot_run(const std::filesystem::path& program, const std::string& reason) {
    return fail(fmt::format("cannot run \"{}\": {}", path_text(program), reason));
}

// The file the child is to run: a path with a separator as it is (made absolute, since the child
// enters its working folder first), a bare name as the first entry of PATH (the system's default
// search path when it is unset) that names an executable file. Looked up here, not by an exec
// that searches: such an exec hands a file the kernel refuses to run (a program for another
// machine, a text without "#!") to the shell, which would run its bytes as commands.
Result<std::filesystem::path> program_to_run(const std::filesystem::path& program) {
    std::error_code error;
    if (program.native().find('/') != std::string::npos) {
        if (program.is_absolute()) return program;
        auto absolute = std::filesystem::absolute(program, error);
        if (error) return cannot_run(program, error.message());
        return absolute;
    }
    if (program.empty()) return cannot_run(program, system_error_text(ENOENT));
    std::string search_path;
    if (auto set = environment_variable("PATH")) {
        search_path = std::move(*set);
    } else {
        search_path.resize(confstr(_CS_PATH, nullptr, 0));
        if (!search_path.empty()) {
            confstr(_CS_PATH, search_path.data(), search_path.size());
            search_path.pop_back();  // its terminating zero
        }
    }
    int refused = ENOENT;  // what the search answers when no entry holds the program
    std::string_view rest(search_path);
    for (;;) {
        const auto colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        // An empty entry names the launcher's working folder.
        auto candidate = std::filesystem::absolute(std::filesystem::path(folder.empty() ? "." : folder) / program,
                                                   error);
        struct stat found {};
        if (!error && stat(candidate.c_str(), &found) == 0) {
            if (S_ISREG(found.st_mode) && faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) == 0) {
                return candidate;
            }
            refused = EACCES;  // there, but not a program this user may run: the search goes on
        } else if (!error && errno == EACCES) {
            refused = EACCES;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return cannot_run(program, system_error_text(refused));
}

// What the child does between the fork and the exec, all of it prepared by the parent: only
// async-signal-safe calls may run there.
struct ChildSetup {
    const char* program = nullptr;  // the file itself: nothing is looked up in the child
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    int folder_fd = -1;
    bool inherit_stdin = false;
    int stdout_fd = -1, stderr_fd = -1;  // above 2
    bool ends_with_launcher = false;
    pid_t launcher = 0;
    int shared_fd = -1;  // above 3; kept open as descriptor 3
    int report_fd = -1;  // close-on-exec, above 3: a failure before the exec is written here
};

// Which step failed in the child, with its errno.
enum class ChildStep : int { enter_folder = 1, exec, setup };
struct ChildReport {
    ChildStep step;
    int error;
};

[[noreturn]] void report_and_exit(const ChildSetup& setup, ChildStep step, int error) {
    const ChildReport report{step, error};
    (void)!write(setup.report_fd, &report, sizeof report);
    _exit(127);
}

// Closes every descriptor from `first` on but `kept` (-1: none), one by one: for kernels whose
// close_range lacks what the caller asks of it.
void close_each_from(int first, int kept) {
    rlimit limit{};
    const rlim_t most = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
    const int last = static_cast<int>(std::min<rlim_t>(most, 1 << 20));
    for (int fd = first; fd < last; ++fd) {
        if (fd != kept) (void)close(fd);
    }
}

// Closes every descriptor from `first` on, now.
void close_from(int first) {
    if (close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
    close_each_from(first, -1);  // kernels before 5.9
}

// The watcher of a group that ends with the launcher, forked from the launcher beside the child:
// a process that runs no program and joins the child's group, so that nothing aimed at the
// launcher's own group (a group kill of the launcher, a terminal's signal) reaches it. It waits
// for the end of the launcher's side of the watch pipe (`watch_fd`), which comes when the
// launcher ends, however it ends (the kernel closes its descriptors), and then kills the group,
// itself with it: the program and everything it started that stayed in the group, a wrapper
// script's java included. As a member it keeps the group's id from naming any other group. When
// the launcher ends the group itself (a stop, the bound, the program's end) the watcher goes with
// it, and the launcher reaps it before the child.
[[noreturn]] void watch_group(int watch_fd, pid_t group) {
    (void)setpgid(0, group);
    // Nothing of the launcher's stays open here but what it watches: no pipe, no lock.
    const bool kept = dup2(watch_fd, 0) == 0;
    close_from(1);
    if (kept) {
        char byte;
        for (;;) {
            const ssize_t got = read(0, &byte, 1);
            if (got == 0 || (got < 0 && errno != EINTR)) break;
        }
    }
    (void)kill(-group, SIGKILL);
    _exit(0);
}

// Closes every descriptor from `first` on at the exec, the report pipe up to the exec itself.
void close_the_rest_at_exec(const ChildSetup& setup, int first) {
    if (close_range(static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    // Kernels before 5.11: closed now, but for the report pipe.
    close_each_from(first, setup.report_fd);
}

[[noreturn]] void become_program(const ChildSetup& setup) {
    if (setup.ends_with_launcher) {
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report_and_exit(setup, ChildStep::setup, errno);
        // The launcher ended before the signal was asked for: nothing will send it now.
        if (getppid() != setup.launcher) _exit(127);
    }
    // A group of its own, led by the child: a wrapper script given as the program runs the real
    // program as its child, and a stop must reach that one too.
    if (setpgid(0, 0) != 0) report_and_exit(setup, ChildStep::setup, errno);
    if (setup.folder_fd >= 0 && fchdir(setup.folder_fd) != 0) report_and_exit(setup, ChildStep::enter_folder, errno);
    if (!setup.inherit_stdin) {
        const int null = open("/dev/null", O_RDONLY);
        if (null < 0) report_and_exit(setup, ChildStep::setup, errno);
        if (null != 0) {
            if (dup2(null, 0) < 0) report_and_exit(setup, ChildStep::setup, errno);
            (void)close(null);
        }
    }
    if (dup2(setup.stdout_fd, 1) < 0 || dup2(setup.stderr_fd, 2) < 0) report_and_exit(setup, ChildStep::setup, errno);
    int first_closed = 3;
    if (setup.shared_fd >= 0) {
        if (dup2(setup.shared_fd, 3) < 0) report_and_exit(setup, ChildStep::setup, errno);
        first_closed = 4;
    }
    // Whatever the launcher or a library opened without close-on-exec stays out of the program.
    close_the_rest_at_exec(setup, first_closed);
    // The program starts with default signal handling and nothing blocked, whatever the
    // launcher's threads have set (an ignored SIGPIPE would otherwise survive the exec).
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) (void)sigaction(signal, &by_default, nullptr);
    sigset_t none;
    sigemptyset(&none);
    (void)sigprocmask(SIG_SETMASK, &none, nullptr);
    // Never a shell for a file the kernel refuses (ENOEXEC): that is the program's failure.
    execve(setup.program, setup.argv, setup.envp);
    report_and_exit(setup, ChildStep::exec, errno);
}

// Reaps a child that failed before its exec (it has no pidfd yet).
void reap_unstarted(pid_t pid) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

ExitStatus status_from(const siginfo_t& info) {
    ExitStatus status;
    if (info.si_code == CLD_EXITED) {
        status.code = info.si_status;
    } else {
        status.signal = info.si_status;
    }
    return status;
}

// Ends the group's watcher, killed and reaped through its pidfd, before the child is reaped, so
// that the child's group leaves nothing behind.
void end_watcher(ChildProcess& child) {
    if (child.watcher.get() < 0) return;
    (void)pidfd_send_signal(child.watcher.get(), SIGKILL, nullptr, 0);
    siginfo_t info{};
    while (waitid(P_PIDFD, static_cast<id_t>(child.watcher.get()), &info, WEXITED) != 0 && errno == EINTR) {
    }
    child.watcher.reset();
    child.group_watch.reset();
}

// Reaps the child through its pidfd, blocking until it has ended.
Result<ExitStatus> reap(ChildProcess& child) {
    if (child.reaped) return fail("wait for process: already waited for");
    end_watcher(child);
    siginfo_t info{};
    while (waitid(P_PIDFD, static_cast<id_t>(child.process.get()), &info, WEXITED) != 0) {
        if (errno != EINTR) return fail(fmt::format("wait for process: {}", system_error_text(errno)));
    }
    child.reaped = true;
    return status_from(info);
}

void kill_through_pidfd(const ChildProcess& child) {
    // Through the pidfd only: after the reap this answers ESRCH instead of reaching whatever
    // process got the pid next.
    (void)pidfd_send_signal(child.process.get(), SIGKILL, nullptr, 0);
}

// The child and everything it started that stayed in its group. Only the thread that reaps
// calls this, and only before the reap: while the leader is unreaped its pid (the group's id)
// cannot name any other group.
void kill_group_before_reap(const ChildProcess& child) {
    if (child.reaped) return;
    kill_through_pidfd(child);
    (void)kill(-static_cast<pid_t>(child.pid), SIGKILL);
}

int poll_retrying(pollfd* fds, nfds_t count, int timeout_ms) {
    for (;;) {
        int ready = poll(fds, count, timeout_ms);
        if (ready >= 0 || errno != EINTR) return ready;
    }
}

// One read of at most `size` bytes; 0 at the end of the stream, -1 with errno on failure.
ssize_t read_retrying(int fd, char* buffer, std::size_t size = read_chunk_bytes) {
    for (;;) {
        ssize_t count = read(fd, buffer, size);
        if (count >= 0 || errno != EINTR) return count;
    }
}

}  // namespace

OwnedHandle& OwnedHandle::operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
        reset();
        handle_ = other.release();
    }
    return *this;
}

NativeHandle OwnedHandle::release() {
    NativeHandle handle = handle_;
    handle_ = no_handle;
    return handle;
}

void OwnedHandle::reset() {
    if (handle_ >= 0) close(handle_);
    handle_ = no_handle;
}

Result<ChildProcess> start_child(const ChildSpec& spec) {
    OwnedHandle folder;
    if (spec.working_folder) {
        auto opened = open_working_folder(*spec.working_folder);
        if (!opened) return std::unexpected(opened.error());
        folder = std::move(*opened);
    }

    auto program = program_to_run(spec.program);
    if (!program) return std::unexpected(program.error());

    auto out = make_pipe();
    if (!out) return std::unexpected(out.error());
    auto err = make_pipe();
    if (!err) return std::unexpected(err.error());
    OwnedHandle stop_request(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (stop_request.get() < 0) return call_failed("eventfd", errno);

    // A failure in the child before its exec comes back through this pipe; at the exec it closes.
    auto report = make_pipe();
    if (!report) return std::unexpected(report.error());
    OwnedHandle report_write(fcntl(report->write_end.get(), F_DUPFD_CLOEXEC, 4));
    if (report_write.get() < 0) return call_failed("fcntl", errno);
    report->write_end.reset();

    std::vector<std::string> argument_texts;
    argument_texts.reserve(spec.arguments.size() + 1);
    argument_texts.push_back(spec.program.native());
    argument_texts.insert(argument_texts.end(), spec.arguments.begin(), spec.arguments.end());
    std::vector<char*> argv;
    for (auto& text : argument_texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    // The group's watcher reads this pipe; the launcher holds its only writing end (close-on-exec,
    // so no program started meanwhile keeps it) until it is done with the child or ends.
    const bool watched = spec.ends_with_launcher;
    OwnedHandle group_watch, watch_read;
    if (watched) {
        auto watch = make_pipe();
        if (!watch) return std::unexpected(watch.error());
        group_watch = std::move(watch->write_end);
        watch_read = std::move(watch->read_end);
    }
    // Whatever descriptor the lock sits on, its copy for the child sits above the ones the child
    // fills, so no dup2 there overwrites it.
    OwnedHandle shared;
    if (spec.shared_lock != nullptr) {
        shared = OwnedHandle(fcntl(spec.shared_lock->native_handle(), F_DUPFD_CLOEXEC, 4));
        if (shared.get() < 0) return call_failed("fcntl", errno);
    }

    ChildSetup setup;
    setup.program = program->c_str();
    setup.argv = argv.data();
    setup.envp = environ;
    setup.folder_fd = folder.get();
    setup.inherit_stdin = spec.inherit_standard_input;
    setup.stdout_fd = out->write_end.get();
    setup.stderr_fd = err->write_end.get();
    setup.shared_fd = shared.get();
    setup.ends_with_launcher = spec.ends_with_launcher;
    setup.launcher = getpid();
    setup.report_fd = report_write.get();

    pid_t pid = -1, watcher = -1;
    int fork_error = 0;
    auto ran = SpawnerThread::run([&] {
        pid = fork();
        if (pid == 0) become_program(setup);
        fork_error = errno;
        if (pid > 0 && watched) {
            // At once, while the child has not run its program yet. The group exists from here
            // on: the parent puts the child there too, in case the child has not come so far.
            (void)setpgid(pid, pid);
            watcher = fork();
            if (watcher == 0) watch_group(watch_read.get(), pid);
            if (watcher < 0) fork_error = errno;
        }
        // Our copies of the writing ends go at once, before another child is forked: the
        // readers see the end of the stream as soon as the child (and whatever it started) is
        // gone, and the report's end as soon as it has run the program.
        out->write_end.reset();
        err->write_end.reset();
        report_write.reset();
        shared.reset();
        watch_read.reset();
    });
    if (!ran) return std::unexpected(ran.error());
    if (pid < 0) return cannot_run(spec.program, system_error_text(fork_error));
    // A child that did not start takes its watcher with it (and one whose watcher did not start
    // does not run).
    const auto end_unstarted = [&](bool kill_child) {
        if (kill_child) kill(pid, SIGKILL);
        reap_unstarted(pid);
        if (watcher > 0) {
            kill(watcher, SIGKILL);
            reap_unstarted(watcher);
        }
    };
    if (watched && watcher < 0) {
        end_unstarted(true);
        return cannot_run(spec.program, system_error_text(fork_error));
    }

    ChildReport failure{};
    ssize_t got = 0;
    do {
        got = read(report->read_end.get(), &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    if (got != 0) {
        const int read_error = errno;
        end_unstarted(got != static_cast<ssize_t>(sizeof failure));
        if (got != static_cast<ssize_t>(sizeof failure)) return call_failed("read", got < 0 ? read_error : EIO);
        if (failure.step == ChildStep::enter_folder) {
            return fail(fmt::format("cannot enter working folder \"{}\": {}", path_text(*spec.working_folder),
                                    system_error_text(failure.error)));
        }
        return cannot_run(spec.program, system_error_text(failure.error));
    }

    // The child is not reaped yet, so its pid cannot have been reused; the pidfd taken now
    // names it for good, even after it exits.
    OwnedHandle pidfd(pidfd_open(pid, 0));
    OwnedHandle watcher_pidfd(watched ? pidfd_open(watcher, 0) : no_handle);
    if (pidfd.get() < 0 || (watched && watcher_pidfd.get() < 0)) {
        int error = errno;
        end_unstarted(true);
        return call_failed("pidfd_open", error);
    }

    ChildProcess child;
    child.pid = static_cast<std::uint32_t>(pid);
    child.process = std::move(pidfd);
    child.stop_request = std::move(stop_request);
    child.stdout_pipe = std::move(out->read_end);
    child.stderr_pipe = std::move(err->read_end);
    child.group_watch = std::move(group_watch);
    child.watcher = std::move(watcher_pidfd);
    return child;
}

Result<WaitOutcome> wait_child(ChildProcess& child) {
    if (child.reaped) return fail("wait for process: already waited for");
    std::array<pollfd, 2> fds{{{child.stop_request.get(), POLLIN, 0}, {child.process.get(), POLLIN, 0}}};
    if (poll_retrying(fds.data(), fds.size(), -1) < 0) {
        return fail(fmt::format("wait for process: {}", system_error_text(errno)));
    }
    WaitOutcome outcome;
    // The stop request first: when it is there the outcome is a stop, even if the process
    // had also ended by then.
    if (fds[0].revents & POLLIN) {
        outcome.stop_requested = true;
        kill_group_before_reap(child);
    }
    auto status = reap(child);
    if (!status) return std::unexpected(status.error());
    outcome.status = *status;
    return outcome;
}

void request_stop(const ChildProcess& child) {
    const std::uint64_t one = 1;
    (void)write(child.stop_request.get(), &one, sizeof one);
    kill_through_pidfd(child);
}

std::optional<std::string> read_line(PipeLineReader& reader) {
    for (;;) {
        if (auto line = next_line(reader.splitter)) return line;
        if (reader.ended) return std::nullopt;
        char buffer[read_chunk_bytes];
        ssize_t count = read_retrying(reader.pipe, buffer);
        if (count > 0) {
            push_bytes(reader.splitter, std::string_view(buffer, static_cast<std::size_t>(count)));
            continue;
        }
        if (count < 0) reader.error = system_error_text(errno);
        reader.ended = true;
        return final_line(reader.splitter);
    }
}

Result<CapturedRun> run_and_capture(const ChildSpec& spec, std::chrono::milliseconds timeout, std::size_t output_cap) {
    auto started = start_child(spec);
    if (!started) return std::unexpected(started.error());
    return capture_child(*started, timeout, output_cap);
}

Result<CapturedRun> capture_child(ChildProcess& child, std::chrono::milliseconds timeout, std::size_t output_cap,
                                  const StopCheck& stop) {
    // Whatever ends the capture early, the child does not outlive it unreaped.
    struct ReapOnFailure {
        ChildProcess& child;
        ~ReapOnFailure() {
            if (child.reaped) return;
            kill_group_before_reap(child);
            (void)reap(child);
        }
    } guard{child};
    CapturedRun run;

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::array<pollfd, 3> fds{
        {{child.stdout_pipe.get(), POLLIN, 0}, {child.stderr_pipe.get(), POLLIN, 0}, {child.process.get(), POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&run.standard_output, &run.standard_error};
    // One read of at most `most` bytes of the pipe: how many came, 0 once it has ended.
    auto read_piece = [&](std::size_t i, std::size_t most) -> std::size_t {
        char buffer[read_chunk_bytes];
        const ssize_t count = read_retrying(fds[i].fd, buffer, std::min(most, read_chunk_bytes));
        if (count <= 0) {
            fds[i].fd = -1;  // poll skips negative descriptors
            return 0;
        }
        std::string& sink = *sinks[i];
        const std::size_t room = output_cap - std::min(output_cap, sink.size());
        const std::size_t kept = std::min(room, static_cast<std::size_t>(count));
        sink.append(buffer, kept);
        if (kept < static_cast<std::size_t>(count)) run.output_truncated = true;
        return static_cast<std::size_t>(count);
    };

    // Nothing wakes the poll when the caller stops: it is asked between short polls instead.
    const long long longest_poll = stop ? kStopPollInterval.count() : 60'000;
    bool exited = false;
    while (!exited) {
        if (stop_requested(stop)) {
            run.stopped = true;
            break;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        int ready = poll_retrying(fds.data(), fds.size(),
                                  static_cast<int>(std::min<long long>(left.count(), longest_poll)));
        if (ready < 0) return fail(fmt::format("wait for process: {}", system_error_text(errno)));
        for (std::size_t i = 0; i < sinks.size(); ++i) {
            if (fds[i].fd >= 0 && fds[i].revents != 0) read_piece(i, read_chunk_bytes);
        }
        exited = fds[2].revents != 0;
    }
    // Past the bound, stopped, or ended. Either way what it started in its group goes with it, before the
    // reap, while the group's id cannot name another group.
    kill_group_before_reap(child);
    if (exited) {
        // The program is done once it has exited. What it wrote is in the pipes already; a
        // process that still holds them open (one that left the group) is not waited for.
        for (std::size_t i = 0; i < sinks.size(); ++i) {
            int waiting = 0;
            if (fds[i].fd < 0 || ioctl(fds[i].fd, FIONREAD, &waiting) != 0) continue;
            for (auto left = static_cast<std::size_t>(std::max(waiting, 0)); left > 0;) {
                const std::size_t got = read_piece(i, left);
                if (got == 0) break;
                left -= std::min(left, got);
            }
        }
    }
    auto status = reap(child);
    if (!status) return std::unexpected(status.error());
    run.status = *status;
    run.timed_out = !exited && !run.stopped;
    return run;
}

}  // namespace tarnwick::platform
