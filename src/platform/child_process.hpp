// Child processes: a program started with an argument vector (never through a shell), in a
// working folder, with its standard output and standard error each on a pipe of ours, standard
// input empty and the launcher's environment inherited.
//
// Thread use: one thread waits (wait_child), one thread per stream reads lines (read_line on its
// own PipeLineReader), and any thread may call request_stop at any time, as often as it likes.
// The ChildProcess must outlive all of them (share it, e.g. through a shared_ptr). Every started
// child must be waited for once, or it stays a zombie until the launcher ends.
//
// Linux: pipes and every other descriptor are close-on-exec, and the child closes every descriptor
// above 2 (above 3 when it shares a lock) before it runs the program, so no game ever holds another
// game's pipe; fork and execve of the file the launcher found (a bare name is looked up on PATH
// here, never by the exec: no shell ever runs a file the kernel refuses), with the working folder
// entered in the child, which leads a process group of its own. Every child is forked from one
// thread that lives as long as the launcher, so a parent-death signal (PR_SET_PDEATHSIG, asked for
// in the child, which then checks that the launcher is still its parent) fires when the launcher
// ends and not when the thread that asked for the child does. A group that ends with the launcher
// also has a watcher: a process forked from the launcher right after the child, which joins the
// child's group, runs no program and waits for the end of a pipe whose only writing end the
// launcher holds; when the launcher ends, it kills the group. The launcher reaps it before the
// child. A pidfd is taken at once, and from then on the process is only waited for, signalled and
// reaped through it, so a recycled pid is never touched. A stop also kills the group (before the
// reap, while its id cannot have been reused), so a wrapper script's program goes with it. Nothing
// else in the launcher may reap children (no waitpid(-1), no SIGCHLD ignored).
//
// Windows: CreateProcessW with the command line quoted by the C runtime's rules and
// STARTUPINFOEXW + PROC_THREAD_ATTRIBUTE_HANDLE_LIST so only the two pipe ends and NUL are
// inherited; lpCurrentDirectory for the working folder; the process handle plays the pidfd's
// part: WaitForMultipleObjects on it and a manual-reset event for the stop request,
// TerminateProcess to stop, GetExitCodeProcess for the code (always present there); ReadFile on
// the anonymous pipes; a job object stands in for the process group. A child that ends with the
// launcher goes into a job object with JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE whose one handle the
// launcher keeps (the system closes it however the launcher ends); a shared lock's handle goes
// into the handle list, and as a byte-range lock there goes with the process that took it, the
// next holder of that lock also waits for the job, named after the lock file, to be empty.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/stop_check.hpp"
#include "platform/file_lock.hpp"
#include "platform/line_splitter.hpp"

namespace tarnwick::platform {

#ifdef _WIN32
using NativeHandle = void*;
inline constexpr NativeHandle no_handle = nullptr;
#else
using NativeHandle = int;
inline constexpr NativeHandle no_handle = -1;
#endif

// Closes the handle it holds when it goes away.
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(NativeHandle handle) : handle_(handle) {}
    OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.release()) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept;
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { reset(); }

    NativeHandle get() const { return handle_; }
    NativeHandle release();
    void reset();

private:
    NativeHandle handle_ = no_handle;
};

struct ChildSpec {
    // A name without a separator is looked up on PATH; a relative path with one is taken from
    // the launcher's working folder, not from the child's.
    std::filesystem::path program;
    std::vector<std::string> arguments;  // after the program itself, which is argument 0
    std::optional<std::filesystem::path> working_folder;  // none: the launcher's own
    // A game inherits the launcher's standard input; a probe gets an empty one.
    bool inherit_standard_input = false;
    // Killed when the launcher ends, however it ends (its own exit, a crash, SIGKILL), with
    // everything it started that stayed in its process group; the end of the thread that started
    // it does not count. A game outlives the launcher; an installer does not.
    bool ends_with_launcher = false;
    // A lock the child holds as well, for as long as it lives (Linux: as its descriptor 3): it is
    // free again only once both the holder in the launcher and the child are gone. What the child
    // starts may inherit it; with ends_with_launcher, what stays in the group goes with the
    // launcher too.
    const FileLock* shared_lock = nullptr;
};

struct ExitStatus {
    std::optional<int> code;  // none when the process was ended by a signal
    int signal = 0;  // the signal that ended it; 0 when it exited by itself
};

struct WaitOutcome {
    bool stop_requested = false;  // a stop was asked for before the end was seen
    ExitStatus status;
};

struct ChildProcess {
    std::uint32_t pid = 0;
    OwnedHandle process;  // Linux: the pidfd
    OwnedHandle stop_request;  // Linux: an eventfd that request_stop raises
    OwnedHandle stdout_pipe;  // reading ends
    OwnedHandle stderr_pipe;
    // Linux, for a child that ends with the launcher: the writing end whose close makes the
    // watcher end the child's group (the launcher's end closes it), and the watcher's pidfd.
    // Both go, the watcher killed and reaped, just before the child is reaped.
    OwnedHandle group_watch;
    OwnedHandle watcher;
    bool reaped = false;  // set by wait_child, on the waiting thread only
};

// Starts the program. Errors: "cannot enter working folder \"{}\": {}" and
// "cannot run \"{}\": {}" with the system's text (a file the kernel refuses to run gives "Exec
// format error"; a refused fork and a failed step of the child's setup read so too), or the
// failing call and its text.
Result<ChildProcess> start_child(const ChildSpec& spec);

// Blocks until the process has ended, or until a stop is requested, in which case the process
// and what it started in its process group are killed (Linux: SIGKILL) and then waited for. A
// pending stop request is looked at before the process's own end, so it wins when both are there. Reaps the process: call it once.
Result<WaitOutcome> wait_child(ChildProcess& child);

// Asks for the process to be stopped: kills it at once and wakes the waiting thread, which
// reports the stop. Safe from any thread, before, during or after the wait; never touches a
// process other than this child.
void request_stop(const ChildProcess& child);

// Reads one of a child's output pipes line by line (rules of line_splitter.hpp, read through an
// 8192-byte buffer).
struct PipeLineReader {
    explicit PipeLineReader(NativeHandle pipe_to_read) : pipe(pipe_to_read) {}
    NativeHandle pipe;
    LineSplitter splitter;
    bool ended = false;
    std::string error;  // the read error that ended the stream, if any
};

// The next line, or none once the stream has ended (end of file or a read error; the final
// line without a line feed is delivered before that).
std::optional<std::string> read_line(PipeLineReader& reader);

struct CapturedRun {
    std::string standard_output;  // raw bytes, at most the output cap each
    std::string standard_error;
    bool output_truncated = false;
    bool timed_out = false;  // still running at the bound, so it was killed
    bool stopped = false;  // the caller's stop came first, so it was killed
    ExitStatus status;
};

// Runs a program with both streams captured and waits at most `timeout` for it; past that it is
// killed with its process group (and reaped) and reported as timed out. The program is done once
// it has exited: what it started in its group is killed then, what the pipes hold at that moment
// is its output, and a process that keeps them open is not waited for. Output beyond
// `output_cap` bytes per stream is read and dropped so the program never blocks on a full pipe.
// Fails when it cannot be started (start_child's texts) or, once started, as capture_child does.
Result<CapturedRun> run_and_capture(const ChildSpec& spec, std::chrono::milliseconds timeout,
                                    std::size_t output_cap = std::size_t{1} << 20);

// The same for a child already started, which it waits for and reaps. A `stop` that turns true
// while it runs ends it as the bound does (killed with its group, reaped), reported as stopped.
// Fails only when reading a pipe or waiting for the process fails ("wait for process: {}"); the
// child is then killed and reaped before it returns.
Result<CapturedRun> capture_child(ChildProcess& child, std::chrono::milliseconds timeout,
                                  std::size_t output_cap = std::size_t{1} << 20, const StopCheck& stop = {});

}  // namespace tarnwick::platform
