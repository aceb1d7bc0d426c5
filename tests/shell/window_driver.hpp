// Driving the real launcher in tests: child processes, a private X display, WebKitGTK's WebDriver
// and a session with the test build's window.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick::testing {

namespace fs = std::filesystem;

// A child process with its output in a file; stopped (SIGTERM, then waited for) when dropped.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& log,
          std::optional<int> pass_fd = std::nullopt) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (pass_fd) posix_spawn_file_actions_adddup2(&actions, *pass_fd, 3);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // its own group, stopped as one
        posix_spawnattr_setpgroup(&attributes, 0);
        if (posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }

    // Waits for the child to end by itself; its exit status, or -1.
    int wait() {
        if (pid_ <= 0) return -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // As wait(), but gives up (nullopt, the child left running) after about `seconds`.
    std::optional<int> wait_at_most(int seconds) {
        for (int attempt = 0; pid_ > 0 && attempt < seconds * 20; ++attempt) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

    void stop() {
        if (pid_ <= 0) return;
        kill(-pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// The environment of one window test below `root`: its own home, data, cache, config and runtime
// folders, no session bus and no accessibility bus.
std::vector<std::string> base_environment(const fs::path& root);

// One WebDriver request; the answer's "value", or nullopt when the driver did not answer.
std::optional<nlohmann::json> webdriver(const std::string& method, const std::string& url,
                                        const nlohmann::json& body = nullptr);

// The key under which the driver names an element in a script's answer.
inline constexpr const char* kWebDriverElementKey = "element-6066-11e4-a52e-4f735466cecf";

int free_loopback_port();

// Starts Xvfb on a free display; the display number, read from -displayfd.
std::optional<std::string> start_xvfb(std::optional<Child>& xvfb, const std::vector<std::string>& env,
                                      const fs::path& log);

// WebKitWebDriver on a free port with one session of `binary` (started by the driver with the
// driver's environment `env`). Every wait polls a condition for up to `kWaitSeconds`.
class WindowSession {
public:
    static constexpr int kWaitSeconds = 120;

    WindowSession(const std::vector<std::string>& env, const fs::path& log_dir, const std::string& binary);
    ~WindowSession();
    WindowSession(const WindowSession&) = delete;
    WindowSession& operator=(const WindowSession&) = delete;

    // Empty once the session is open; else what went wrong.
    const std::string& failure() const { return failure_; }
    // The session's address, for requests of the driver that have no method here.
    const std::string& session_url() const { return base_; }

    // Runs a script (a function body; an async one ends by calling its last argument).
    std::optional<nlohmann::json> execute(const std::string& script, bool async = false,
                                          const nlohmann::json& args = nlohmann::json::array());
    // Runs `script` until it returns something other than null, false or "": that value.
    std::optional<nlohmann::json> wait_for(const std::string& script, int seconds = kWaitSeconds);
    // As wait_for, for a text; "(none: ...)" when none came.
    std::string wait_for_text(const std::string& script);
    // Clicks the element `script` returns, once it returns one that has stopped moving and that
    // nothing covers, and the driver takes the click.
    bool click(const std::string& script);
    // Types `text` into the element `script` returns.
    bool type(const std::string& script, const std::string& text);
    // Invokes a command through the page's bridge; its answer, or {"refusal": text}.
    std::optional<nlohmann::json> invoke(const std::string& command, const nlohmann::json& args);
    // A picture of the page as it shows now, written to `file` (PNG).
    bool screenshot(const fs::path& file);

private:
    std::optional<std::string> element(const std::string& script, int seconds);

    std::optional<Child> driver_;
    std::string driver_url_;
    std::string base_;
    std::string failure_;
};

// The driver's keys for WindowSession::type, in UTF-8: Tab (U+E004), Enter (U+E007), Shift
// (U+E008, held for the keys after it).
inline constexpr const char* kTabKey = "\xEE\x80\x84";
inline constexpr const char* kEnterKey = "\xEE\x80\x87";
inline constexpr const char* kShiftKey = "\xEE\x80\x88";

// Moves the keyboard to the element `script` returns as a person would, so that it shows where
// the keys go: a press of Tab from it and Shift+Tab back, through the driver's key presses. True
// once it holds the focus and shows it.
bool keyboard_focus(WindowSession& window, const std::string& script);

// The window's place on the display, as the driver reports it.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

std::optional<Rect> window_rect(WindowSession& window);

// Resizes the window; true once the driver reports the size asked for.
bool resize(WindowSession& window, int width, int height);

// Stores `entries` (key to text) in the page's localStorage and loads the page again; true once
// the new page answers.
bool store_and_reload(WindowSession& window, const nlohmann::json& entries);

// Stores a library of one pack, "Sky" in `instance`, and a preview session, and loads the page
// again; true once the new page answers.
bool store_one_pack_and_reload(WindowSession& window, const fs::path& instance);

// Opens the game console in preview mode on a library of one pack whose folder, `instance`, is
// missing: the backend refuses the launch at once and the console stays open on its session, so
// that only the lines sent with emit_lines reach it. The session's id, or nullopt.
std::optional<std::string> open_console_of_missing_pack(WindowSession& window, const fs::path& instance);

// Sends each of `lines` ({kind, line}) as a launch:line event of `session_id` from the shell's
// worker thread ("plugin:test|emit", the test build's), in order.
bool emit_lines(WindowSession& window, const std::string& session_id, const nlohmann::json& lines);

// Helpers every script of WindowSession may use: byText(selector, text, root?) (the first element
// whose trimmed text is `text`), containing(selector, text, root?) (whose text holds it).
extern const char* const kPageFinders;

}  // namespace tarnwick::testing
