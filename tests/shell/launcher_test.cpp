// The real launcher: start-up without a display, and the window under Xvfb driven through
// WebKitGTK's WebDriver (the test build of the launcher, which lets a WebDriver session in).
#include <gtest/gtest.h>

#ifndef TARNWICK_LAUNCHER_PATH
// A build tree without the window (TARNWICK_BUILD_SHELL=OFF) has no launcher to start.
TEST(Launcher, NeedsTheWindowBuild) { GTEST_SKIP() << "the launcher is built only with TARNWICK_BUILD_SHELL=ON"; }
#else

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "display_frames.hpp"
#include "native_popup.hpp"
#include "shell/launcher/test_launcher_plugin.hpp"
#include "support.hpp"
#include "window_driver.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tarnwick::testing;
using tarnwick::testing::read_file;
using tarnwick::testing::TempDir;

TEST(Launcher, WithoutADisplayEndsWithStatus101AndTheText) {
    TempDir temp;
    const fs::path log = temp.path() / "stderr.txt";
    // Extra arguments are ignored: the launcher reads no command line.
    Child launcher({TARNWICK_LAUNCHER_PATH, "--some", "argument"}, base_environment(temp.path()), log);
    ASSERT_TRUE(launcher.started());
    EXPECT_EQ(launcher.wait(), 101);
    const std::string text = read_file(log);
    EXPECT_TRUE(text.starts_with("error while running Tarnwick launcher: ")) << text;
    EXPECT_NE(text.find("cannot open display"), std::string::npos) << text;
}

// Every JavaScript file of a built page, joined.
std::string page_scripts(const fs::path& dist) {
    std::string scripts;
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
        if (entry.path().extension() == ".js") scripts += read_file(entry.path());
    }
    return scripts;
}

// Pointing the services at loopback fakes is the test build's alone: the shipped launcher holds
// no trace of the settings variable, and its page none of the addresses the test build's shell
// hands its page.
TEST(Launcher, OnlyTheTestBuildTakesASettingsFile) {
    EXPECT_EQ(read_file(TARNWICK_LAUNCHER_PATH).find(tarnwick::kTestSettingsVariable), std::string::npos);
    EXPECT_NE(read_file(TARNWICK_LAUNCHER_TEST_PATH).find(tarnwick::kTestSettingsVariable), std::string::npos);
    const std::string shipped_page = page_scripts(TARNWICK_PAGE_DIST);
    ASSERT_NE(shipped_page.find("api.modrinth.com"), std::string::npos) << "no page scripts in " << TARNWICK_PAGE_DIST;
    EXPECT_EQ(shipped_page.find("__TARNWICK_TEST_ADDRESSES__"), std::string::npos);
    EXPECT_NE(page_scripts(TARNWICK_TEST_PAGE_DIST).find("__TARNWICK_TEST_ADDRESSES__"), std::string::npos);
}

// A fresh Xvfb display and an environment that names it, for one window test.
class LauncherWindow : public ::testing::Test {
protected:
    void SetUp() override {
        env = base_environment(temp.path());
        const auto name = start_xvfb(xvfb, env, temp.path() / "xvfb.log");
        ASSERT_TRUE(name) << read_file(temp.path() / "xvfb.log");
        display = *name;
        env.push_back("DISPLAY=" + display);
    }

    TempDir temp;
    std::vector<std::string> env;
    std::optional<Child> xvfb;
    std::string display;
};

// GTK makes and drops short-lived top-level windows while the launcher starts, so one listed by
// XQueryTree may be gone by the time it is asked about. Xlib's default handler ends the process on
// that BadWindow; ignoring it lets the request report failure and the window be skipped.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The top-level window titled `title` on `display`, or 0.
Window find_window(Display* display, const char* title) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes{};
        // GTK's unmapped group-leader window carries the application's name too.
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        if (XFetchName(display, children[i], &name) && name) {
            if (std::string(name) == title) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

// Asks the window to close as a window manager's close button does.
void send_close_request(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

TEST_F(LauncherWindow, ClosingTheWindowEndsWithStatus0) {
    Child launcher({TARNWICK_LAUNCHER_PATH}, env, temp.path() / "launcher.log");
    ASSERT_TRUE(launcher.started());

    Display* x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr);
    const auto previous_handler = XSetErrorHandler(ignore_x_error);
    Window window = 0;
    for (int attempt = 0; attempt < 1200 && !window; ++attempt) {
        window = find_window(x, "Tarnwick Launcher");
        if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(window, 0u) << read_file(temp.path() / "launcher.log");
    send_close_request(x, window);
    XCloseDisplay(x);
    XSetErrorHandler(previous_handler);
    EXPECT_EQ(launcher.wait_at_most(60), std::optional<int>(0)) << read_file(temp.path() / "launcher.log");
    EXPECT_EQ(read_file(temp.path() / "launcher.log"), "") << "the launcher prints nothing of its own";
}

// The window's first painted frame is the page's splash, over a window that was dark until then:
// no light flash of an unpainted window, and no empty page waiting for the script. The splash is
// told from the sign-in screen that follows by its accent: only in the middle of the window.
TEST_F(LauncherWindow, PaintsTheSplashAsItsFirstFrame) {
    Display* x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr);
    constexpr int kWidth = 1460, kHeight = 920;
    Child launcher({TARNWICK_LAUNCHER_PATH}, env, temp.path() / "launcher.log");
    ASSERT_TRUE(launcher.started());
    std::optional<DisplayFrame> first;
    double brightest_before = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!first && std::chrono::steady_clock::now() < give_up) {
        auto frame = grab_frame(x, 0, 0, kWidth, kHeight, 2);
        ASSERT_TRUE(frame);
        if (frame_is_flat(*frame)) brightest_before = std::max(brightest_before, frame_brightness(*frame));
        else first = std::move(frame);
    }
    XCloseDisplay(x);
    ASSERT_TRUE(first) << "the window painted nothing; " << read_file(temp.path() / "launcher.log");
    EXPECT_LT(brightest_before, 0.1) << "the window showed a light frame before the page";

    const auto ember = ember_places(*first, 2);
    EXPECT_GT(ember.in_middle, 20) << "the first frame is not the splash";
    EXPECT_EQ(ember.elsewhere, 0) << "the first frame is not the splash alone";
    // What was seen, for a person to look at.
    write_ppm(*first, fs::path(TARNWICK_BINARY_DIR) / "shell-first-frame.ppm");
}

// Messages posted straight to the shell's channel without this run's key are dropped: the page's
// own call made after them (answered on the main thread, after its event) sees no forged event.
constexpr const char* kForgedCalls = R"JS(
const done = arguments[arguments.length - 1];
const shell = window.__TARNWICK__;
const seen = [];
shell.listen("test:forged", () => seen.push("forged"))
  .then(() => shell.listen("test:after", () => seen.push("after")))
  .then(() => {
    const channel = window.webkit.messageHandlers.tarnwick;
    const forged = { kind: "invoke", id: 999, cmd: "plugin:event|emit", args: { event: "test:forged" } };
    channel.postMessage(JSON.stringify(forged));
    channel.postMessage(JSON.stringify(Object.assign({ key: "0".repeat(64) }, forged)));
    return shell.invoke("plugin:event|emit", { event: "test:after", payload: null });
  })
  .then(() => done(seen), (error) => done("error: " + String(error)));
)JS";

// The page's own calls, as a later page issue's code would make them: listen to an event, call
// a backend command, then have a worker send an event just before it answers.
constexpr const char* kBridgeRoundTrip = R"JS(
const done = arguments[arguments.length - 1];
const shell = window.__TARNWICK__;
const seen = [];
const fail = (error) => done({ error: String(error), seen });
shell.listen("test:ping", (message) => seen.push({ event: message.event, payload: message.payload }))
  .then(() => shell.invoke("system_info", {}))
  .then((info) => { seen.push({ info }); return shell.invoke("plugin:test|emit", { event: "test:ping", payload: { n: 1 } }); })
  .then((answer) => { seen.push({ answer }); return shell.invoke("plugin:window|set_title", { label: "main", value: "x" }); })
  .then(() => fail("set_title was allowed"), (refusal) => { seen.push({ refusal }); return shell.invoke("no_such_command", {}); })
  .then(() => fail("an unknown command resolved"), (refusal) => { seen.push({ refusal }); done({ seen }); })
  .catch(fail);
)JS";

TEST_F(LauncherWindow, ShowsThePageAndCarriesCommandsAndEventsAcrossTheBridge) {
    const int port = free_loopback_port();
    const std::string driver_url = "http://127.0.0.1:" + std::to_string(port);
    Child driver({"WebKitWebDriver", "--port=" + std::to_string(port)}, env, temp.path() / "driver.log");
    ASSERT_TRUE(driver.started());
    bool ready = false;
    for (int attempt = 0; attempt < 600 && !ready; ++attempt) {
        const auto status = webdriver("GET", driver_url + "/status");
        ready = status && status->value("ready", false);
        if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(ready) << read_file(temp.path() / "driver.log");

    const json capabilities = {
        {"capabilities",
         {{"alwaysMatch",
           {{"webkitgtk:browserOptions", {{"binary", TARNWICK_LAUNCHER_TEST_PATH}, {"args", json::array()}}}}}}}};
    const auto session = webdriver("POST", driver_url + "/session", capabilities);
    ASSERT_TRUE(session && session->contains("sessionId"))
        << (session ? session->dump() : read_file(temp.path() / "driver.log"));
    const std::string base = driver_url + "/session/" + (*session)["sessionId"].get<std::string>();
    const auto execute = [&](const char* kind, const std::string& script) {
        return webdriver("POST", base + "/execute/" + kind, {{"script", script}, {"args", json::array()}});
    };

    // The page came from the embedded files.
    EXPECT_EQ(webdriver("GET", base + "/url"), json("tarnwick://localhost/index.html"));
    EXPECT_EQ(webdriver("GET", base + "/title"), json("Tarnwick Launcher"));
    const auto rect = webdriver("GET", base + "/window/rect");
    ASSERT_TRUE(rect);
    EXPECT_EQ((*rect)["width"], 1460) << rect->dump();
    EXPECT_EQ((*rect)["height"], 920) << rect->dump();
    // A resize reaches the window when the X server has answered it, which a loaded machine does
    // after the driver's answer: ask again until the size has moved from the one before.
    const auto resized = [&](const json& before, int width, int height) {
        auto answer = webdriver("POST", base + "/window/rect", {{"width", width}, {"height", height}});
        for (int i = 0; i < 100 && answer && *answer == before; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            answer = webdriver("GET", base + "/window/rect");
        }
        return answer;
    };
    // No smaller than 1100 x 720, and no upper bound.
    const auto shrunk = resized(*rect, 800, 600);
    ASSERT_TRUE(shrunk);
    EXPECT_EQ((*shrunk)["width"], 1100) << shrunk->dump();
    EXPECT_EQ((*shrunk)["height"], 720) << shrunk->dump();
    const auto grown = resized(*shrunk, 1500, 950);
    ASSERT_TRUE(grown);
    EXPECT_EQ((*grown)["width"], 1500) << grown->dump();
    // Polls a script until it returns a text (or gives up after about a minute).
    const auto wait_for_text = [&](const std::string& script) {
        std::optional<json> value;
        for (int attempt = 0; attempt < 1200; ++attempt) {
            value = execute("sync", script);
            if (value && value->is_string()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return value && value->is_string() ? value->get<std::string>()
                                           : std::string("(none: ") + (value ? value->dump() : "no answer") + ")";
    };
    const auto click = [&](const std::string& css) {
        const auto found = webdriver("POST", base + "/element", {{"using", "css selector"}, {"value", css}});
        ASSERT_TRUE(found && found->is_object() && !found->empty())
            << css << ": " << (found ? found->dump() : "no answer");
        webdriver("POST", base + "/element/" + found->begin().value().get<std::string>() + "/click", json::object());
    };

    // A fresh data folder: the page opens on the hosting sign-in screen.
    EXPECT_NE(wait_for_text(R"(const screen = document.querySelector("[data-testid=sign-in]");
        return screen ? screen.textContent : null;)")
                  .find("Continue without an account"),
              std::string::npos);

    // The page is served with its Content-Security-Policy: a script that got into the page does
    // not run, and the page may not connect to an address it does not call itself.
    EXPECT_EQ(execute("async", R"(const done = arguments[arguments.length - 1];
        const violations = [];
        document.addEventListener("securitypolicyviolation", (event) => violations.push(event.violatedDirective));
        const holder = document.createElement("div");
        holder.innerHTML = '<img src="x" onerror="window.__injected = 1">';
        const script = document.createElement("script");
        script.textContent = "window.__injected = 2";
        document.body.append(holder, script);
        fetch("http://127.0.0.1:9/").catch(() => {});
        setTimeout(() => done({ injected: window.__injected ?? null,
            violations: [...new Set(violations.map((d) => d.split("-src")[0]))].sort() }), 500);)"),
              json({{"injected", nullptr}, {"violations", {"connect", "script"}}}));

    // Preview mode shows the frame; the settings tab shows what the backend probed.
    click("[data-testid=preview-button]");
    EXPECT_NE(wait_for_text(R"(const sidebar = document.querySelector("[data-testid=sidebar]");
        return sidebar ? sidebar.textContent : null;)")
                  .find("Discover"),
              std::string::npos);
    click("[data-nav=settings]");
    const std::string hostname = wait_for_text(R"(const tile = document.querySelector("[data-testid='tile-Hostname']");
        const text = tile && tile.lastChild.textContent;
        return text && text !== "Probing…" ? text : null;)");
    const std::string java = wait_for_text(R"(const line = document.querySelector("[data-testid=java-status]");
        return line && line.textContent !== "Probing…" ? line.textContent : null;)");
    EXPECT_TRUE(java.starts_with("Java ")) << java;
    EXPECT_NE(wait_for_text(R"(const tile = document.querySelector("[data-testid='tile-OS']");
        return tile ? tile.textContent : null;)")
                  .find("linux ("),
              std::string::npos);

    const auto round_trip = execute("async", kBridgeRoundTrip);
    ASSERT_TRUE(round_trip) << read_file(temp.path() / "driver.log");
    ASSERT_FALSE(round_trip->contains("error")) << round_trip->dump();
    const json& seen = (*round_trip)["seen"];
    ASSERT_EQ(seen.size(), 5u) << seen.dump();
    EXPECT_TRUE(seen[0]["info"].contains("hostname")) << seen.dump();
    EXPECT_TRUE(seen[0]["info"].contains("total_memory_mb")) << seen.dump();
    EXPECT_EQ(seen[0]["info"].value("hostname", ""), hostname) << "the settings tab shows the real system_info";
    // The worker sent the event before answering: the page sees them in that order.
    EXPECT_EQ(seen[1], json({{"event", "test:ping"}, {"payload", {{"n", 1}}}}));
    EXPECT_EQ(seen[2], json({{"answer", {{"n", 1}}}}));
    EXPECT_EQ(seen[3], json({{"refusal", "Command plugin:window|set_title not allowed by ACL"}}));
    EXPECT_EQ(seen[4], json({{"refusal", "Command no_such_command not found"}}));

    EXPECT_EQ(execute("async", kForgedCalls), json({"after"}));

    // The page cannot take the shell elsewhere, and the bridge is not writable by the page.
    const auto navigation = execute("sync", R"(location.href = "https://example.test/"; return 1;)");
    ASSERT_TRUE(navigation);
    EXPECT_EQ(execute("sync", "window.__TARNWICK__ = null; return typeof window.__TARNWICK__.invoke;"),
              json("function"));
    EXPECT_EQ(webdriver("GET", base + "/url"), json("tarnwick://localhost/index.html"));

    // A picture of the real window, for a person to look at, once the page has painted a frame.
    EXPECT_TRUE(execute("async", R"(const done = arguments[arguments.length - 1];
        requestAnimationFrame(() => requestAnimationFrame(() => done(true)));)"));
    const fs::path shot = fs::path(TARNWICK_BINARY_DIR) / "shell-window.png";
    // The page's dark theme fills the window (an unpainted web view is light grey). The X server
    // may show the painted frame a little after the page reports it, so look again a few times.
    std::string mean;
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
        fs::remove(shot);
        Child import({"import", "-display", display, "-window", "root", shot.string()}, env,
                     temp.path() / "import.log");
        ASSERT_EQ(import.wait(), 0) << read_file(temp.path() / "import.log");
        ASSERT_TRUE(read_file(shot).starts_with("\x89PNG")) << "no screenshot at " << shot;
        Child measure({"convert", shot.string(), "-crop", "1460x920+0+0", "-format", "%[fx:mean]", "info:"}, env,
                      temp.path() / "mean.txt");
        ASSERT_EQ(measure.wait(), 0);
        mean = read_file(temp.path() / "mean.txt");
        if (!mean.empty() && std::stod(mean) < 0.25) break;
    }
    EXPECT_LT(std::stod(mean.empty() ? "1" : mean), 0.25) << "window brightness " << mean << ", see " << shot;

    // The page's own close button closes the window through the bridge.
    const auto button = webdriver("POST", base + "/element",
                                  {{"using", "css selector"}, {"value", "button[aria-label=Close]"}});
    ASSERT_TRUE(button && button->is_object() && !button->empty()) << (button ? button->dump() : "no answer");
    const std::string element = button->begin().value().get<std::string>();
    webdriver("POST", base + "/element/" + element + "/click", json::object());
    // The launcher ends with its window, and the driver's session with it.
    const auto window_gone = [](const std::optional<json>& answer) {
        const std::string error = answer && answer->is_object() ? answer->value("error", "") : "";
        return error == "no such window" || error == "invalid session id";
    };
    std::optional<json> window;
    for (int attempt = 0; attempt < 600 && !window_gone(window); ++attempt) {
        window = webdriver("GET", base + "/window");
        if (!window_gone(window)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(window_gone(window)) << (window ? window->dump() : "no answer");
    webdriver("DELETE", base);
}

// A <select>'s open list is drawn by GTK outside the page, in the desktop theme's colours: on
// the dark page it is dark too, not a white box. Opened with a real press of the mouse in
// preview mode on Browse (its version filter), and read from the display.
TEST_F(LauncherWindow, DrawsTheOpenListOfADropDownDark) {
    Display* x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr);
    WindowSession window(env, temp.path(), TARNWICK_LAUNCHER_TEST_PATH);
    ASSERT_EQ(window.failure(), "");
    ASSERT_TRUE(window.click("return document.querySelector('[data-testid=preview-button]');"));
    ASSERT_TRUE(window.click("return document.querySelector('[data-nav=browse]');"));
    const auto list = open_select_list(window, x, "return document.querySelector('[data-testid=tab-view] select');");
    ASSERT_TRUE(list) << "no list opened; " << read_file(temp.path() / "driver.log");
    const auto frame = grab_frame(x, list->x, list->y, list->width, list->height, 1);
    ASSERT_TRUE(frame);
    // What was seen, for a person to look at.
    write_ppm(*frame, fs::path(TARNWICK_BINARY_DIR) / "shell-select-list.ppm");
    EXPECT_LT(frame_brightness(*frame), 0.35) << "the open list is light (" << frame_brightness(*frame) << ")";
    press_key(x, XK_Escape);
    XCloseDisplay(x);
}
}  // namespace

#endif  // TARNWICK_LAUNCHER_PATH
