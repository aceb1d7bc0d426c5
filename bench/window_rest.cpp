// The launcher's cost at rest: the CPU time of the test build's process tree (the launcher and
// its WebKit processes, read from /proc) over a window of seconds after each screen has settled,
// in the real window under Xvfb with a window manager (openbox), driven through WebDriver. Each
// screen (sign-in, then in preview mode Discover, Browse, My Modpacks, Servers and Settings, and
// last the game console open on a session that prints nothing) is measured focused, behind
// another window that holds the focus, and minimised; WebKitGTK's MiniBrowser on a static page,
// focused on a display of its own, is measured in the same rounds. No driver request is made
// during a window, so that the driver's own work is not counted. Each row prints min / median /
// max over the rounds, in per cent of one core, with the machine's load. The first round also
// says what the window redrew meanwhile, read from the X server's damage reports: redraws a
// second and the pixels of each (a step that redraws the whole window shows as its full size).
// Then typing, focused: 20 keys sent as the X server's own key presses (XTEST) at 40 ms a key into
// each screen's fields (the sign-in screen's, the top bar's search on each tab, the Java path on
// Settings), from the last key until the field holds every key; and on the sign-in screen keys
// typed into the e-mail field just before a click on the password field, which must all stay in
// the e-mail field. The page's Modrinth searches are answered by a fake on loopback, each with
// hits of its own text, so that every key's searches come back with new packs to draw.
// Options: --repeats N, --window-ms N (the measured window), --settle-ms N (the wait before it),
// --launcher PATH (another test build of the launcher, an older one say), --typing-only 1,
// --rest-only 1, --screens NAME,NAME (measure only these rows: "sign-in", "Discover", ...,
// "console"), --focused-only 1, --style CSS (a style sheet laid over the page on each screen
// before its window, to weigh one motion's share: ".hero-particle { display: none }"),
// --search-delay-ms N (how long the fake waits before each search answer), --size WxH (the
// window's size, 1460x920 unless given).

// Before Xlib, whose macros (Success, Status) would clash with names of the HTTP library.
#include "fakes/fake_modrinth.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <dirent.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "shell/launcher/test_launcher_plugin.hpp"
#include "shell/window_driver.hpp"

namespace {

using namespace tarnwick;
using namespace tarnwick::testing;
using bench::Samples;
using nlohmann::json;

struct Options {
    int repeats = 3;
    int window_ms = 5000;
    int settle_ms = 2500;
    bool rest = true;
    bool typing = true;
    bool focused_only = false;
    int search_delay_ms = 0;
    std::optional<std::pair<int, int>> size;  // the window's, when not the launcher's own
    std::vector<std::string> screens;  // empty: every row
    std::string style;
    fs::path launcher = fs::path(TARNWICK_BINARY_DIR) / "tests" / "tarnwick-launcher-test";
};

Options parse_options(int argc, char** argv) {
    Options options;
    bench::read_number_options(argc, argv, [&](const std::string& name, std::size_t value) {
        if (name == "--repeats") options.repeats = std::max(1, static_cast<int>(value));
        else if (name == "--window-ms") options.window_ms = std::max(500, static_cast<int>(value));
        else if (name == "--settle-ms") options.settle_ms = static_cast<int>(value);
        else if (name == "--typing-only" && value) options.rest = false;
        else if (name == "--rest-only" && value) options.typing = false;
        else if (name == "--focused-only" && value) options.focused_only = true;
        else if (name == "--search-delay-ms") options.search_delay_ms = static_cast<int>(value);
    });
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--launcher") options.launcher = argv[i + 1];
        else if (name == "--style") options.style = argv[i + 1];
        else if (name == "--size") {
            int width = 0, height = 0;
            if (std::sscanf(argv[i + 1], "%dx%d", &width, &height) == 2) options.size = {width, height};
        } else if (name == "--screens") {
            std::string list = argv[i + 1];
            for (std::size_t start = 0; start <= list.size();) {
                const auto end = std::min(list.find(',', start), list.size());
                if (end > start) options.screens.push_back(list.substr(start, end - start));
                start = end + 1;
            }
        }
    }
    return options;
}

// One process as /proc/PID/stat gives it.
struct ProcessTimes {
    pid_t parent = 0;
    unsigned long long ticks = 0;  // user and system time, in clock ticks
};

std::optional<ProcessTimes> read_stat(pid_t pid) {
    const auto stat = read_file(fs::path("/proc") / std::to_string(pid) / "stat");
    // The command name, in parentheses, may hold spaces: the fields are counted after it.
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos) return std::nullopt;
    std::vector<std::string> fields;
    std::string field;
    for (char c : stat.substr(name_end + 2)) {
        if (c == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // After the name: state (3), ppid (4), ..., utime (14), stime (15).
    if (fields.size() < 13) return std::nullopt;
    ProcessTimes times;
    times.parent = static_cast<pid_t>(std::strtol(fields[1].c_str(), nullptr, 10));
    times.ticks = std::strtoull(fields[11].c_str(), nullptr, 10) + std::strtoull(fields[12].c_str(), nullptr, 10);
    return times;
}

// The CPU ticks of `root` and every process below it, each by its pid.
std::map<pid_t, unsigned long long> tree_ticks(pid_t root) {
    std::map<pid_t, ProcessTimes> all;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
            if (pid <= 0) continue;
            if (auto times = read_stat(pid)) all[pid] = *times;
        }
        closedir(proc);
    }
    std::map<pid_t, unsigned long long> tree;
    const auto below_root = [&](pid_t pid) {
        for (int depth = 0; pid > 1 && depth < 64; ++depth) {
            if (pid == root) return true;
            const auto found = all.find(pid);
            if (found == all.end()) return false;
            pid = found->second.parent;
        }
        return false;
    };
    for (const auto& [pid, times] : all) {
        if (below_root(pid)) tree[pid] = times.ticks;
    }
    return tree;
}

// What the tree of a process used over a window: per cent of one core, and which of its
// processes used it (by name, most first).
struct TreeUse {
    double percent = 0;
    std::string by;
};

std::string process_name(pid_t pid) {
    auto name = read_file(fs::path("/proc") / std::to_string(pid) / "comm");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

// The ticks of the processes alive at both ends of the window (a process that ends meanwhile
// takes its ticks with it), plus those of new ones.
TreeUse tree_use(pid_t root, int window_ms) {
    const auto before = tree_ticks(root);
    const auto start = bench::Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(window_ms));
    const auto after = tree_ticks(root);
    const double seconds = bench::seconds_since(start);
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    unsigned long long used = 0;
    std::map<std::string, unsigned long long> by_name;
    for (const auto& [pid, ticks] : after) {
        const auto found = before.find(pid);
        const auto own = ticks - (found == before.end() ? 0 : std::min(ticks, found->second));
        used += own;
        if (own > 0) by_name[process_name(pid)] += own;
    }
    std::vector<std::pair<unsigned long long, std::string>> ranked;
    for (const auto& [name, ticks] : by_name) ranked.emplace_back(ticks, name);
    std::sort(ranked.rbegin(), ranked.rend());
    TreeUse use;
    use.percent = 100.0 * static_cast<double>(used) / tick / seconds;
    for (const auto& [ticks, name] : ranked)
        use.by += fmt::format("{}{} {:.1f}", use.by.empty() ? "" : ", ", name, 100.0 * ticks / tick / seconds);
    return use;
}

// What the window handed the X server to show over a window of time: its redraws (damage
// reports less than 4 ms apart count as one) and the pixels they covered.
struct Redraws {
    int frames = 0;
    double pixels = 0;
    double seconds = 0;
    std::string text() const {
        if (seconds <= 0) return "redraws not read";
        return fmt::format("{:.1f} redraws/s, {:.0f} kpx each", frames / seconds,
                           frames > 0 ? pixels / frames / 1000 : 0.0);
    }
};

// Reads the damage of `window` on `display_name` for `window_ms`, on a connection of its own.
Redraws watch_redraws(const std::string& display_name, Window window, int window_ms) {
    Redraws seen;
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display) return seen;
    int event_base = 0, error_base = 0;
    if (!XDamageQueryExtension(display, &event_base, &error_base)) {
        XCloseDisplay(display);
        return seen;
    }
    const Damage damage = XDamageCreate(display, window, XDamageReportRawRectangles);
    XSync(display, False);
    const auto start = bench::Clock::now();
    const auto until = start + std::chrono::milliseconds(window_ms);
    auto last = start - std::chrono::seconds(1);
    while (bench::Clock::now() < until) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != event_base + XDamageNotify) continue;
            const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
            const auto now = bench::Clock::now();
            if (now - last > std::chrono::milliseconds(4)) ++seen.frames;
            last = now;
            seen.pixels += static_cast<double>(notify.area.width) * notify.area.height;
        }
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, 5);
    }
    seen.seconds = bench::seconds_since(start);
    XDamageDestroy(display, damage);
    XCloseDisplay(display);
    return seen;
}

// The pid of a process named `name` whose environment holds `display` as its DISPLAY.
std::optional<pid_t> process_on_display(const std::string& name, const std::string& display) {
    std::optional<pid_t> found;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
            if (pid <= 0) continue;
            const fs::path dir = fs::path("/proc") / entry->d_name;
            auto comm = read_file(dir / "comm");
            while (!comm.empty() && comm.back() == '\n') comm.pop_back();
            if (comm != name.substr(0, 15)) continue;
            const auto environment = read_file(dir / "environ");
            if (environment.find(std::string("DISPLAY=") + display + '\0') != std::string::npos ||
                environment.starts_with("DISPLAY=" + display + '\0'))
                found = pid;
        }
        closedir(proc);
    }
    return found;
}

// The machine's load over the last minute, as uptime prints it.
double load_average() {
    double load = 0;
    std::sscanf(read_file("/proc/loadavg").c_str(), "%lf", &load);
    return load;
}

// The top-level windows the window manager lists.
std::vector<Window> client_windows(Display* display) {
    const Atom list = XInternAtom(display, "_NET_CLIENT_LIST", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Window> windows;
    if (XGetWindowProperty(display, DefaultRootWindow(display), list, 0, 1024, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        const auto* ids = reinterpret_cast<const Window*>(data);
        windows.assign(ids, ids + count);
        XFree(data);
    }
    return windows;
}

std::optional<pid_t> window_pid(Display* display, Window window) {
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<pid_t> pid;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        if (count == 1) pid = static_cast<pid_t>(*reinterpret_cast<const unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

// The window of process `pid`, once the window manager lists it.
std::optional<Window> window_of(Display* display, pid_t pid) {
    for (int attempt = 0; attempt < 400; ++attempt) {
        for (const Window window : client_windows(display)) {
            if (window_pid(display, window) == pid) return window;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

// Asks the window manager to give `window` the focus (raising it, and showing it again when
// minimised), as a task bar does.
void activate(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager: the manager obeys it at once
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

// Starts openbox on the display into `manager`; nothing when it is not installed (the focus rows
// are then not measured).
void start_window_manager(std::optional<Child>& manager, const std::vector<std::string>& env, const fs::path& log) {
    if (std::system("command -v openbox >/dev/null 2>&1") != 0) return;
    manager.emplace(std::vector<std::string>{"openbox", "--sm-disable"}, env, log);
}

// Waits until a window manager owns the screen (it selects the root's redirect events).
bool wait_for_window_manager(Display* display) {
    const Atom owner = XInternAtom(display, "WM_S0", False);
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (XGetSelectionOwner(display, owner) != None) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// One display with Xvfb and a window manager, and a plain window of the bench's own that can take
// the focus from the one measured.
struct Desk {
    std::optional<Child> xvfb;
    std::optional<Child> manager;
    std::string name;
    Display* display = nullptr;
    Window other = 0;

    bool open(const std::vector<std::string>& env, const fs::path& root) {
        const auto display_name = start_xvfb(xvfb, env, root / "xvfb.log");
        if (!display_name) return false;
        name = *display_name;
        for (int attempt = 0; attempt < 200 && !display; ++attempt) {
            display = XOpenDisplay(name.c_str());
            if (!display) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!display) return false;
        auto with_display = env;
        with_display.push_back("DISPLAY=" + name);
        start_window_manager(manager, with_display, root / "openbox.log");
        if (!manager || !wait_for_window_manager(display)) {
            manager.reset();
            return true;
        }
        const int screen = DefaultScreen(display);
        other = XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 100, 700, 500, 0, 0,
                                    WhitePixel(display, screen));
        XStoreName(display, other, "Another window");
        XMapWindow(display, other);
        XFlush(display);
        return true;
    }
    ~Desk() {
        if (display) XCloseDisplay(display);
    }
    bool managed() const { return manager.has_value(); }
};

// A program's fresh home at `root` and `desk` opened for it: its environment with the display,
// or none when no display could be had.
std::optional<std::vector<std::string>> open_desk(Desk& desk, const fs::path& root) {
    fs::remove_all(root);
    auto env = base_environment(root);
    if (!desk.open(env, root)) return std::nullopt;
    env.push_back("DISPLAY=" + desk.name);
    return env;
}

enum class WindowState { focused, behind, minimised };
constexpr const char* kStateNames[] = {"focused", "behind another", "minimised"};

void put_in_state(Desk& desk, Window window, WindowState state) {
    switch (state) {
        case WindowState::focused: activate(desk.display, window); break;
        case WindowState::behind:
            activate(desk.display, window);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            activate(desk.display, desk.other);
            break;
        case WindowState::minimised:
            activate(desk.display, window);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            XIconifyWindow(desk.display, window, DefaultScreen(desk.display));
            XFlush(desk.display);
            break;
    }
}

// What the page says of its window: focus, visibility, whether its endless motions rest, the
// stepped motions it shows (each by its marker) and the endless CSS animations still running
// (each by its element's first class).
std::string page_view(WindowSession& window) {
    const auto seen = window.execute(R"JS(
const count = (names) => {
  const counts = {};
  for (const name of names) counts[name] = (counts[name] ?? 0) + 1;
  return Object.entries(counts).map(([name, n]) => name + " x" + n).join(" ") || "none";
};
const stepped = [...document.querySelectorAll("[data-endless]")].map((element) => element.dataset.endless);
const running = document.getAnimations()
  .filter((animation) => animation.effect?.getTiming().iterations === Infinity && animation.playState === "running")
  .map((animation) => String(animation.effect.target?.classList?.[0] ?? "?"));
return [document.hasFocus() ? "focus" : "no focus", document.visibilityState,
  document.documentElement.hasAttribute("data-window-rest") ? "resting" : "moving",
  matchMedia("(prefers-reduced-motion: reduce)").matches ? "reduced motion" : "full motion",
  "stepped: " + count(stepped), "CSS running: " + count(running)].join(", ");)JS");
    return seen && seen->is_string() ? seen->get<std::string>() : "(no answer)";
}

// Typing as a person does it: key presses of the X server's own, at a steady pace whatever the
// page is doing, into the window that holds the X focus.
constexpr int kKeyMs = 40;

void press(Display* display, KeySym symbol) {
    const KeyCode code = XKeysymToKeycode(display, symbol);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
}

// Types `text` (lower-case letters and blanks) one key every kKeyMs; the time of the last key.
// `pressed`, when given, gets the time each key was sent.
bench::Clock::time_point type_keys(Display* display, const std::string& text,
                                   std::vector<bench::Clock::time_point>* pressed = nullptr) {
    auto at = bench::Clock::now();
    for (std::size_t n = 0; n < text.size(); ++n) {
        if (n > 0) at += std::chrono::milliseconds(kKeyMs);
        std::this_thread::sleep_until(at);
        const char key[2] = {text[n], '\0'};
        if (pressed) pressed->push_back(bench::Clock::now());
        press(display, text[n] == ' ' ? XK_space : XStringToKeysym(key));
    }
    return at;
}

// A script's expression for the field, as `return (FIELD)` finds it.
std::string field_value(const std::string& field) {
    return "const field = " + field + "; return field ? field.value : null;";
}

// Gives `field` the page's focus with its text selected, so that the next key replaces it.
bool focus_field(WindowSession& window, const std::string& field) {
    return window
        .wait_for("const field = " + field + "; if (!field) return false; field.focus(); field.select(); " +
                  "return document.activeElement === field;")
        .has_value();
}

// Seconds from `last_key` until `field`'s value ends with `typed` (nothing after 10 s). Polled
// without pause: each answer waits for the page's thread, as the keys do.
std::optional<double> seconds_until_typed(WindowSession& window, const std::string& field, const std::string& typed,
                                          bench::Clock::time_point last_key) {
    const auto until = bench::Clock::now() + std::chrono::seconds(10);
    while (bench::Clock::now() < until) {
        const auto value = window.execute(field_value(field));
        if (value && value->is_string() && value->get_ref<const std::string&>().ends_with(typed))
            return bench::seconds_since(last_key);
    }
    return std::nullopt;
}

// Clicks the middle of `field` with the X server's pointer: the window's origin on the screen
// plus the field's place in the page.
bool click_field(Display* display, Window window, WindowSession& session, const std::string& field) {
    const auto box = session.execute("const field = " + field +
                                     "; if (!field) return null; const box = field.getBoundingClientRect(); "
                                     "return [box.left + box.width / 2, box.top + box.height / 2];");
    if (!box || !box->is_array() || box->size() != 2) return false;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), static_cast<int>((*box)[0].get<double>()),
                          static_cast<int>((*box)[1].get<double>()), &x, &y, &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    return true;
}

// The typing rows: each a field's lag in seconds, and the keys that reached another field; then
// what the page drew of the top bar's search: each key, and each section of the tab once final.
struct TypingRows {
    std::map<std::string, Samples> lag;
    std::vector<std::string> order;
    Samples misplaced;
    std::map<std::string, Samples> drawn;  // milliseconds, by row
    std::vector<std::string> drawn_order;

    void add(const std::string& name, std::optional<double> seconds) {
        if (!lag.contains(name)) order.push_back(name);
        // A field that never held every key counts as the wait's whole 10 s.
        lag[name].add(seconds.value_or(10.0));
    }
    void add_drawn(const std::string& name, double ms) {
        if (!drawn.contains(name)) drawn_order.push_back(name);
        drawn[name].add(ms);
    }
};

// The page's clock (performance.now(), ms) at the bench's `now`, from the driver round trip that
// took least time of a few: the page's answer is taken to come from the trip's middle.
std::optional<double> page_clock_offset(WindowSession& window) {
    std::optional<double> offset;
    double best_trip = 1e9;
    for (int trip = 0; trip < 7; ++trip) {
        const auto sent = bench::Clock::now();
        const auto page_now = window.execute("return performance.now();");
        const auto back = bench::Clock::now();
        if (!page_now || !page_now->is_number()) continue;
        const double trip_ms = std::chrono::duration<double, std::milli>(back - sent).count();
        if (trip_ms >= best_trip) continue;
        best_trip = trip_ms;
        const double middle_ms =
            std::chrono::duration<double, std::milli>((sent + (back - sent) / 2).time_since_epoch()).count();
        offset = page_now->get<double>() - middle_ms;
    }
    return offset;
}

double page_time(bench::Clock::time_point at, double offset) {
    return std::chrono::duration<double, std::milli>(at.time_since_epoch()).count() + offset;
}

// What the page draws while the top bar's search takes keys, recorded in the page: the time of
// every frame (once it is drawn) with the field's length it drew, and for each named
// section (of Discover) when it last changed: its nodes, texts or styles (an entrance's steps), an
// animation of its own running at a frame, a picture of it loaded. A section is final at the first
// frame after its last change. Each section's index maps it to its search, whose answer's arrival
// is the end of that search's response as the page's resource timing saw it.
constexpr const char* kTypingRecorder = R"JS(
const [field, sections] = arguments;
performance.clearResourceTimings();
performance.setResourceTimingBufferSize(1000);
const record = { frames: [], changed: {}, observers: [], running: true };
window.__typingRecord?.stop?.();
window.__typingRecord = record;
for (const name of Object.keys(sections)) {
  const section = document.querySelector(`section[aria-label="${name}"]`);
  record.changed[name] = performance.now();
  if (!section) continue;
  const touch = () => { record.changed[name] = performance.now(); };
  const observer = new MutationObserver(touch);
  observer.observe(section, { subtree: true, childList: true, attributes: true, characterData: true });
  section.addEventListener("load", touch, true);
  record.observers.push(() => { observer.disconnect(); section.removeEventListener("load", touch, true); });
}
record.stop = () => { record.running = false; record.observers.forEach((stop) => stop()); };
const input = document.querySelector(field);
// When the page took each key: the field's length after it, at its input event.
record.inputs = [];
const took = () => record.inputs.push([performance.now(), input.value.length]);
if (input) {
  input.addEventListener("input", took, true);
  record.observers.push(() => input.removeEventListener("input", took, true));
}
// A message posted from a frame's callbacks is taken after that frame's rendering: its time is
// when the frame was drawn.
const drawn = new MessageChannel();
let length = -1;
drawn.port1.onmessage = () => record.frames.push([performance.now(), length]);
const frame = () => {
  if (!record.running) return;
  const now = performance.now();
  length = input ? input.value.length : -1;
  drawn.port2.postMessage(null);
  for (const name of Object.keys(sections)) {
    const section = document.querySelector(`section[aria-label="${name}"]`);
    if (section?.getAnimations({ subtree: true }).some((animation) => animation.playState === "running")) record.changed[name] = now;
  }
  requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
return true;
)JS";

// The record's summary: each frame's time and length, each section's final frame and the end of
// the answer it shows (its index's last search for `text`).
constexpr const char* kTypingSummary = R"JS(
const [sections, text] = arguments;
const record = window.__typingRecord;
if (!record) return null;
record.stop();
const final = {};
for (const [name, index] of Object.entries(sections)) {
  const changed = record.changed[name];
  const after = record.frames.find(([time]) => time >= changed);
  const answers = performance.getEntriesByType("resource").filter((entry) => {
    const url = new URL(entry.name);
    return url.pathname.endsWith("/search") && url.searchParams.get("index") === index && (url.searchParams.get("query") ?? "") === text;
  });
  const answer = answers[answers.length - 1];
  final[name] = { at: after ? after[0] : changed, answered: answer ? answer.responseEnd : null, left: answer ? answer.startTime : null };
}
return { frames: record.frames, inputs: record.inputs, final };
)JS";

// Discover's sections, each with the index of its search.
const nlohmann::json kDiscoverSections = {{"Featured Modpacks", "follows"},
                                          {"Popular Modpacks", "downloads"},
                                          {"Fresh updates", "updated"}};

constexpr const char* kTwentyKeys = "skyblock tech quests";
constexpr const char* kSearchSelector = "[data-testid=top-bar] input[type=search]";
const std::string kSearchField = fmt::format("document.querySelector('{}')", kSearchSelector);
constexpr const char* kEmailField = "document.querySelector('[data-testid=sign-in] input[name=email]')";
constexpr const char* kPasswordField = "document.querySelector('[data-testid=sign-in] input[name=password]')";
constexpr const char* kJavaPathField = "containing('label', 'Java path override')?.querySelector('input')";

// The sign-in screen: its e-mail field, then keys typed into it just before a click on the
// password field (which must all stay in the e-mail field), then the password field.
void type_on_sign_in(Display* display, Window x_window, WindowSession& window, TypingRows& rows) {
    if (focus_field(window, kEmailField))
        rows.add("sign-in, e-mail",
                 seconds_until_typed(window, kEmailField, kTwentyKeys, type_keys(display, kTwentyKeys)));
    const std::string before_click = "playerone";
    const std::string after_click = "secretword";
    if (!focus_field(window, kEmailField)) return;
    type_keys(display, before_click);
    std::this_thread::sleep_for(std::chrono::milliseconds(kKeyMs));
    if (!click_field(display, x_window, window, kPasswordField)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(kKeyMs));
    const auto last = type_keys(display, after_click);
    rows.add("sign-in, password after a click", seconds_until_typed(window, kPasswordField, after_click, last));
    const auto email = window.execute(field_value(kEmailField));
    const auto got = email && email->is_string() ? email->get<std::string>() : std::string();
    // The keys that left the e-mail field, or that came into it from the password.
    rows.misplaced.add(std::abs(static_cast<double>(got.size()) - static_cast<double>(before_click.size())) +
                       (got.starts_with(before_click) ? 0 : 1));
    window.execute(
        "for (const field of document.querySelectorAll('[data-testid=sign-in] input')) field.blur(); return true;");
}

// Keys typed into the top bar's search with the page's record running: each key's time from its
// press to the first frame that drew it, the worst of them, and on Discover each section's time
// from its answer's arrival (and from the last key) to its final frame; and, to tell where a late
// section lost its time, when the page took the last key and when each section's search for it
// left. One line a run goes to the standard error. Nothing is asked of the
// page while the keys go, so that the driver takes no time from it.
void type_search_recorded(Display* display, WindowSession& window, const std::string& tab, TypingRows& rows,
                          int settle_ms) {
    const auto sections = tab == "Discover" ? kDiscoverSections : nlohmann::json::object();
    const auto offset = page_clock_offset(window);
    if (!offset || !window.execute(kTypingRecorder, false, nlohmann::json::array({kSearchSelector, sections}))) {
        rows.add(tab + ", search", std::nullopt);
        return;
    }
    std::vector<bench::Clock::time_point> pressed;
    const auto last_key = type_keys(display, kTwentyKeys, &pressed);
    rows.add(tab + ", search", seconds_until_typed(window, kSearchField, kTwentyKeys, last_key));
    // Long enough for the slowest entrance and pictures to end.
    std::this_thread::sleep_until(last_key + std::chrono::milliseconds(std::max(settle_ms, 2500)));
    const auto summary = window.execute(kTypingSummary, false, nlohmann::json::array({sections, kTwentyKeys}));
    if (!summary || !summary->is_object()) return;
    const auto& frames = (*summary)["frames"];
    double worst = 0;
    std::string keys;
    for (std::size_t n = 0; n < pressed.size(); ++n) {
        const double press_at = page_time(pressed[n], *offset);
        double drawn_at = -1;
        for (const auto& frame : frames) {
            if (frame[1].get<double>() >= static_cast<double>(n + 1) && frame[0].get<double>() >= press_at) {
                drawn_at = frame[0].get<double>();
                break;
            }
        }
        // A key no frame drew counts as the whole wait.
        const double late = drawn_at < 0 ? 10000.0 : drawn_at - press_at;
        rows.add_drawn(tab + ", search: each key drawn", late);
        keys += fmt::format("{}{:.0f}", keys.empty() ? "" : " ", late);
        worst = std::max(worst, late);
    }
    rows.add_drawn(tab + ", search: worst key of a run", worst);
    const double last_key_at = page_time(last_key, *offset);
    std::string run = fmt::format("{} run: keys drawn after {} ms, worst key {:.0f} ms", tab, keys, worst);
    for (const auto& input : (*summary)["inputs"]) {
        if (input[1].get<double>() < static_cast<double>(pressed.size())) continue;
        const double taken = input[0].get<double>() - last_key_at;
        rows.add_drawn(tab + ", search: last key taken after its press", taken);
        run += fmt::format(", last key taken +{:.0f}", taken);
        break;
    }
    double last_final = 0;
    for (const auto& [name, final] : (*summary)["final"].items()) {
        const double at = final["at"].get<double>();
        rows.add_drawn(tab + ", " + name + " final after the last key", at - last_key_at);
        last_final = std::max(last_final, at - last_key_at);
        run += fmt::format(", {}: ", name);
        if (final["left"].is_number()) {
            rows.add_drawn(tab + ", " + name + " search left after the last key",
                           final["left"].get<double>() - last_key_at);
            run += fmt::format("left +{:.0f} ", final["left"].get<double>() - last_key_at);
        }
        run += fmt::format("final +{:.0f}", at - last_key_at);
        if (final["answered"].is_number())
            rows.add_drawn(tab + ", " + name + " final after its answer", at - final["answered"].get<double>());
        else std::fprintf(stderr, "%s: no answer of the final text seen for %s\n", tab.c_str(), name.c_str());
    }
    if (!(*summary)["final"].empty()) {
        rows.add_drawn(tab + ", every section final after the last key", last_final);
        run += fmt::format("; every section final +{:.0f} ms", last_final);
    }
    std::fprintf(stderr, "%s (load %.2f)\n", run.c_str(), load_average());
}

// A tab: the top bar's search (emptied again with Escape), and on Settings the Java path.
void type_on_tab(Display* display, WindowSession& window, const std::string& tab, TypingRows& rows, int settle_ms) {
    if (focus_field(window, kSearchField)) {
        type_search_recorded(display, window, tab, rows, settle_ms);
        press(display, XK_Escape);
        window.wait_for("const field = " + std::string(kSearchField) + "; return field && field.value === '';", 10);
    }
    if (tab == "Settings" && focus_field(window, kJavaPathField))
        rows.add(tab + ", Java path",
                 seconds_until_typed(window, kJavaPathField, kTwentyKeys, type_keys(display, kTwentyKeys)));
    window.execute("document.activeElement?.blur(); return true;");
}

struct LauncherScreen {
    std::string name;
    std::string show;  // a script that brings the screen up (a click), or empty
    std::string ready;  // a script that is true once it shows
};

// Static HTML and no script, as in the paint bench.
std::string nav(const std::string& tab) { return "document.querySelector('[data-nav=" + tab + "]')"; }

std::string tab_shown(const std::string& tab) {
    return "return document.querySelector('[data-testid=tab-view][data-tab=" + tab + "]') !== null;";
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse_options(argc, argv);
    const fs::path& mini_browser = bench::kMiniBrowser;
    if (!fs::exists(options.launcher)) {
        std::fprintf(stderr, "no launcher test build at %s (build tarnwick-launcher-test)\n", options.launcher.c_str());
        return 1;
    }
    TempDir temp;
    // The searches the page sends itself go to the fake, as they would go out to the service.
    FakeServer modrinth_server;
    FakeModrinth modrinth(modrinth_server);
    modrinth.answer_searches();
    modrinth_server.set_answer_delay(std::chrono::milliseconds(options.search_delay_ms));
    // The launcher's settings file: the fields left out keep their defaults.
    const auto settings_file = temp.path() / "settings.json";
    write_file(settings_file, nlohmann::json{{"modrinthApiBase", modrinth.api_base()}}.dump());
    const auto plain_page = bench::plain_page_for_mini_browser(temp.path());
    if (!plain_page) return 1;
    const fs::path& page = *plain_page;

    const std::vector<LauncherScreen> screens = {
        {"sign-in", "", "return document.querySelector('[data-testid=preview-button]') !== null;"},
        {"Discover", "return document.querySelector('[data-testid=preview-button]');", tab_shown("discover")},
        {"Browse", "return " + nav("browse") + ";", tab_shown("browse")},
        {"My Modpacks", "return " + nav("modpacks") + ";", tab_shown("modpacks")},
        {"Servers", "return " + nav("servers") + ";", tab_shown("servers")},
        {"Settings", "return " + nav("settings") + ";", tab_shown("settings")},
    };
    const std::size_t console_row = screens.size();
    std::vector<std::array<Samples, 3>> rows(screens.size() + 1);
    Samples plain;
    std::vector<std::string> page_views(rows.size() * 3);
    Samples loads;
    TypingRows typing;

    for (int round = 0; round < options.repeats; ++round) {
        loads.add(load_average());
        // MiniBrowser first, focused on its own display.
        if (options.rest) {
            const fs::path root = temp.path() / "mini";
            Desk desk;
            const auto env = open_desk(desk, root);
            if (!env) {
                std::fprintf(stderr, "no display for MiniBrowser\n");
                return 1;
            }
            Child browser({mini_browser.string(), "file://" + page.string()}, *env, root / "program.log");
            std::this_thread::sleep_for(std::chrono::milliseconds(2000));
            const auto pid = process_on_display("MiniBrowser", desk.name);
            if (pid && desk.managed()) {
                if (const auto window = window_of(desk.display, *pid)) activate(desk.display, *window);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(options.settle_ms));
            if (pid) plain.add(tree_use(*pid, options.window_ms).percent);
        }

        const fs::path root = temp.path() / "launcher";
        Desk desk;
        auto env = open_desk(desk, root);
        if (!env) {
            std::fprintf(stderr, "no display for the launcher\n");
            return 1;
        }
        env->push_back(std::string(kTestSettingsVariable) + "=" + settings_file.string());
        WindowSession window(*env, root, options.launcher.string());
        if (!window.failure().empty()) {
            std::fprintf(stderr, "the window did not open: %s\n", window.failure().c_str());
            return 1;
        }
        if (options.size && !resize(window, options.size->first, options.size->second)) {
            std::fprintf(stderr, "the window did not take the size %dx%d\n", options.size->first, options.size->second);
            return 1;
        }
        const auto pid = process_on_display(options.launcher.filename().string(), desk.name);
        const auto x_window = pid && desk.managed() ? window_of(desk.display, *pid) : std::nullopt;
        if (!pid) {
            std::fprintf(stderr, "the launcher's process was not found\n");
            return 1;
        }
        const auto measured = [&](const std::string& name) {
            return options.screens.empty() || std::ranges::find(options.screens, name) != options.screens.end();
        };
        const auto lay_style_over = [&] {
            if (!options.style.empty())
                window.execute("const sheet = document.createElement('style'); sheet.textContent = " +
                               nlohmann::json(options.style).dump() + "; document.head.append(sheet); return true;");
        };
        const auto measure = [&](std::size_t row) {
            lay_style_over();
            for (int state = 0; state < 3; ++state) {
                if (state > 0 && (!x_window || options.focused_only)) break;
                if (x_window) put_in_state(desk, *x_window, static_cast<WindowState>(state));
                std::this_thread::sleep_for(std::chrono::milliseconds(options.settle_ms));
                const auto seen = round == 0 ? page_view(window) : std::string();
                std::future<Redraws> redraws;
                if (x_window && round == 0)
                    redraws = std::async(std::launch::async, watch_redraws, desk.name, *x_window, options.window_ms);
                const auto use = tree_use(*pid, options.window_ms);
                const auto redrawn = redraws.valid() ? redraws.get().text() : std::string();
                rows[row][state].add(use.percent);
                if (round == 0)
                    page_views[row * 3 + state] = seen + (use.by.empty() ? "" : "; by " + use.by) +
                                                  (redrawn.empty() ? "" : "; " + redrawn);
            }
            if (x_window) put_in_state(desk, *x_window, WindowState::focused);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        };
        for (std::size_t row = 0; row < screens.size(); ++row) {
            const auto& screen = screens[row];
            if ((!screen.show.empty() && !window.click(screen.show)) || !window.wait_for(screen.ready)) {
                std::fprintf(stderr, "round %d: %s did not show\n", round + 1, screen.name.c_str());
                break;
            }
            if (options.rest && measured(screen.name)) measure(row);
            if (options.typing && x_window && measured(screen.name)) {
                lay_style_over();
                put_in_state(desk, *x_window, WindowState::focused);
                std::this_thread::sleep_for(std::chrono::milliseconds(options.settle_ms));
                if (row == 0) type_on_sign_in(desk.display, *x_window, window, typing);
                else type_on_tab(desk.display, window, screen.name, typing, options.settle_ms);
            }
        }
        if (options.rest && measured("console")) {
            if (open_console_of_missing_pack(window, root / "missing-pack")) measure(console_row);
            else std::fprintf(stderr, "round %d: the console did not open\n", round + 1);
        }
        std::fprintf(stderr, "round %d done (load %.2f)\n", round + 1, load_average());
    }
    loads.add(load_average());

    if (options.rest)
        std::printf("CPU of the process tree at rest, per cent of one core, %d rounds of %.1f s windows\n",
                    options.repeats, options.window_ms / 1000.0);
    std::printf("machine load (1 min) min %.2f median %.2f max %.2f\n", loads.min(), loads.median(), loads.max());
    const auto print = [](const std::string& label, const Samples& samples, const std::string& seen) {
        if (samples.values.empty()) {
            std::printf("%-38s (not measured)\n", label.c_str());
            return;
        }
        std::printf("%-38s min %6.1f %%  median %6.1f %%  max %6.1f %%  %s\n", label.c_str(), samples.min(),
                    samples.median(), samples.max(), seen.empty() ? "" : fmt::format("[{}]", seen).c_str());
    };
    if (options.rest) print("MiniBrowser static page, focused", plain, "");
    for (std::size_t row = 0; options.rest && row < rows.size(); ++row) {
        const std::string name = row == console_row ? "console, quiet session" : screens[row].name;
        for (int state = 0; state < 3; ++state) {
            const bool left_out = options.focused_only || !options.screens.empty();
            if (left_out && rows[row][state].values.empty()) continue;
            print(fmt::format("{}, {}", name, kStateNames[state]), rows[row][state], page_views[row * 3 + state]);
        }
    }
    if (!typing.order.empty()) {
        std::printf(
            "typing, %zu keys at %d ms a key: from the last key until the field holds every key "
            "(%zu Modrinth searches answered by the fake, after %d ms each)\n",
            std::string(kTwentyKeys).size(), kKeyMs, modrinth_server.hits("/v2/search"), options.search_delay_ms);
        for (const auto& name : typing.order) {
            const auto& lag = typing.lag.at(name);
            std::printf("%-38s min %6.0f ms  median %6.0f ms  max %6.0f ms\n", name.c_str(), 1000 * lag.min(),
                        1000 * lag.median(), 1000 * lag.max());
        }
        if (!typing.misplaced.values.empty())
            std::printf("%-38s min %6.0f     median %6.0f     max %6.0f\n", "keys in the wrong field at a click",
                        typing.misplaced.min(), typing.misplaced.median(), typing.misplaced.max());
    }
    if (!typing.drawn_order.empty()) {
        std::printf(
            "typing into the top bar's search, as the page drew it: from each key's press to the first frame that "
            "draws it (aim: within 100 ms), and on Discover from each section's answer to its final frame, the "
            "entrance ended and its pictures loaded (aim: within 300 ms)\n");
        for (const auto& name : typing.drawn_order) {
            const auto& ms = typing.drawn.at(name);
            // A final frame's aim is 300 ms, a key's 100 ms.
            const double aim = name.find(" final ") != std::string::npos ? 300 : 100;
            const auto within = std::ranges::count_if(ms.values, [&](double value) { return value <= aim; });
            std::printf("%-58s min %6.0f ms  median %6.0f ms  max %6.0f ms  (%zu, %td within %.0f ms)\n", name.c_str(),
                        ms.min(), ms.median(), ms.max(), ms.values.size(), within, aim);
        }
    }
    return 0;
}
