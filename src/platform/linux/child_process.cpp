#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "common/system_error.hpp"
#include "common/text.hpp"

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

// Opened in the parent so a folder that cannot be entered is named as such, not mistaken for a
// missing program (posix_spawn reports both with the same errno).
Result<OwnedHandle> open_working_folder(const std::filesystem::path& folder) {
    auto refused = [&](int error) {
        return fail(fmt::format("cannot enter working folder \"{}\": {}", path_text(folder), system_error_text(error)));
    };
    OwnedHandle fd(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return refused(errno);
    if (faccessat(fd.get(), ".", X_OK, 0) != 0) return refused(errno);
    return above_standard_streams(std::move(fd));
}

// RAII for the two posix_spawn attribute objects.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Prepares what the child does between fork and exec. Each call only records an action; its
// failure is ENOMEM or a bad descriptor.
int prepare_child(SpawnSetup& setup, int folder_fd, int stdout_fd, int stderr_fd, bool inherit_stdin) {
    int error = 0;
    if (folder_fd >= 0) error = posix_spawn_file_actions_addfchdir_np(&setup.actions, folder_fd);
    if (!error && !inherit_stdin) error = posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    if (!error) error = posix_spawn_file_actions_adddup2(&setup.actions, stdout_fd, 1);
    if (!error) error = posix_spawn_file_actions_adddup2(&setup.actions, stderr_fd, 2);
    // Whatever the launcher or a library opened without close-on-exec stays out of the game.
    if (!error) error = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    // The game starts with default signal handling and nothing blocked, whatever the launcher's
    // threads have set (an ignored SIGPIPE would otherwise survive the exec).
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    if (!error) error = posix_spawnattr_setsigdefault(&setup.attributes, &all);
    if (!error) error = posix_spawnattr_setsigmask(&setup.attributes, &none);
    // A group of its own, led by the child: a wrapper script given as the program runs the real
    // program as its child, and a stop must reach that one too.
    if (!error) error = posix_spawnattr_setpgroup(&setup.attributes, 0);
    if (!error) {
        error = posix_spawnattr_setflags(&setup.attributes,
                                         POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    }
    return error;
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

// Reaps the child through its pidfd, blocking until it has ended.
Result<ExitStatus> reap(ChildProcess& child) {
    if (child.reaped) return fail("wait for process: already waited for");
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

    // The child enters its working folder before the exec, so a relative program path is made
    // absolute here, against the launcher's own folder.
    std::filesystem::path program = spec.program;
    if (program.is_relative() && program.native().find('/') != std::string::npos) {
        std::error_code error;
        program = std::filesystem::absolute(program, error);
        if (error) return fail(fmt::format("cannot run \"{}\": {}", path_text(spec.program), error.message()));
    }

    auto out = make_pipe();
    if (!out) return std::unexpected(out.error());
    auto err = make_pipe();
    if (!err) return std::unexpected(err.error());
    OwnedHandle stop_request(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (stop_request.get() < 0) return call_failed("eventfd", errno);

    SpawnSetup setup;
    if (int error = prepare_child(setup, folder.get(), out->write_end.get(), err->write_end.get(),
                                  spec.inherit_standard_input)) {
        return call_failed("posix_spawn setup", error);
    }

    std::vector<std::string> argument_texts;
    argument_texts.reserve(spec.arguments.size() + 1);
    argument_texts.push_back(spec.program.native());
    argument_texts.insert(argument_texts.end(), spec.arguments.begin(), spec.arguments.end());
    std::vector<char*> argv;
    for (auto& text : argument_texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (int error = posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ)) {
        return fail(fmt::format("cannot run \"{}\": {}", path_text(spec.program), system_error_text(error)));
    }
    // Our copies of the writing ends go now, so the readers see the end of the stream as soon
    // as the child (and whatever it started) is gone.
    out->write_end.reset();
    err->write_end.reset();

    // The child is not reaped yet, so its pid cannot have been reused; the pidfd taken now
    // names it for good, even after it exits.
    OwnedHandle pidfd(pidfd_open(pid, 0));
    if (pidfd.get() < 0) {
        int error = errno;
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return call_failed("pidfd_open", error);
    }

    ChildProcess child;
    child.pid = static_cast<std::uint32_t>(pid);
    child.process = std::move(pidfd);
    child.stop_request = std::move(stop_request);
    child.stdout_pipe = std::move(out->read_end);
    child.stderr_pipe = std::move(err->read_end);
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
            kill_through_pidfd(child);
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
