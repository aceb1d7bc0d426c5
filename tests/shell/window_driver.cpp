/*
 * Lets tests operate a real window from outside: it prepares a separate environment, starts Xvfb
 * and WebKitWebDriver as child processes, and speaks JSON over loopback HTTP to the driver, which
 * starts the binary under test. Requests go through webdriver(), which gives nullopt when no
 * usable answer came and an object with "error" when the driver refused, so callers have to tell
 * the two apart. In WindowSession, execute runs a script once and wait_for repeats it until the
 * answer counts; element, click and type find their targets that way. The free functions at the
 * end combine these into whole page steps and need a session whose failure() is empty.
 */
#include "window_driver.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

#include <curl/curl.h>
#include <openssl/evp.h>

#include "support.hpp"

namespace tarnwick::testing {

using nlohmann::json;

// Child passes this list to the new process as its whole environment, so a variable of the test's
// own process reaches it only if it is named here.
std::vector<std::string> base_environment(const fs::path& root) {
    for (const char* dir : {"home", "data", "cache", "config", "runtime"}) fs::create_directories(root / dir);
    // The XDG rules want the runtime folder open to its owner alone; `replace` sets exactly that,
    // whatever the umask left.
    fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    const char* path = std::getenv("PATH");
    return {
        "PATH=" + std::string(path ? path : "/usr/bin:/bin"),
        "HOME=" + (root / "home").string(),
        "XDG_DATA_HOME=" + (root / "data").string(),
        "XDG_CACHE_HOME=" + (root / "cache").string(),
        "XDG_CONFIG_HOME=" + (root / "config").string(),
        "XDG_RUNTIME_DIR=" + (root / "runtime").string(),
        // No session bus and no accessibility bus here, as on the CI machine: fail fast
        // instead of starting one.
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root / "no-bus").string(),
        "NO_AT_BRIDGE=1",
    };
}

namespace {

// curl may deliver the body in several pieces, so each is appended. Returning any count other than
// the one received would make curl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

}  // namespace

// One WebDriver request; the answer's "value", or nullopt when the driver did not answer.
std::optional<json> webdriver(const std::string& method, const std::string& url, const json& body) {
    CURL* curl = curl_easy_init();
    std::string answer;
    // curl does not copy what CURLOPT_POSTFIELDS points to, so this string has to live until the
    // request is done.
    const std::string payload = body.is_null() ? std::string() : body.dump();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // "*" turns off any proxy named in the test's environment for every host; the driver listens
    // on loopback.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    if (method == "POST") curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // An HTTP error status still counts as CURLE_OK here, so a refusal by the driver passes on and
    // comes back as its "value", an object with "error".
    if (code != CURLE_OK) return std::nullopt;
    // With exceptions off, text that is not JSON gives a discarded value instead of throwing.
    const auto parsed = json::parse(answer, nullptr, false);
    if (parsed.is_discarded() || !parsed.contains("value")) return std::nullopt;
    return parsed["value"];
}

// Binding to port 0 (the address is zeroed) makes the kernel pick a free port, which getsockname
// then reads back. The socket is closed so that the driver can bind the same port itself.
int free_loopback_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

// Starts Xvfb on a free display; the display number, read from -displayfd.
std::optional<std::string> start_xvfb(std::optional<Child>& xvfb, const std::vector<std::string>& env,
                                      const fs::path& log) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return std::nullopt;
    xvfb.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten",
                                          "tcp"},
                 env, log, pipe_fds[1]);
    // The parent's copy of the write end has to go before the read: while it stays open, the loop
    // below would wait forever if Xvfb ended without writing a number.
    close(pipe_fds[1]);
    std::string number;
    char c = 0;
    while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(pipe_fds[0]);
    // No digits means Xvfb ended before it had a display. Otherwise "99\n" in the pipe becomes
    // ":99".
    if (!xvfb->started() || number.empty()) return std::nullopt;
    return ":" + number;
}

const char* const kPageFinders = R"JS(
const byText = (selector, text, root = document) =>
  [...root.querySelectorAll(selector)].find((element) => element.textContent.trim() === text) ?? null;
const containing = (selector, text, root = document) =>
  [...root.querySelectorAll(selector)].find((element) => element.textContent.includes(text)) ?? null;
)JS";

namespace {

// Decides when wait_for may stop. Null, false, "" and a driver error mean "ask again"; other
// values count as an answer, even 0 or an empty array.
bool settled(const std::optional<json>& value) {
    if (!value || value->is_null()) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_string()) return !value->get_ref<const std::string&>().empty();
    // A driver error ({"error": ...}) is no answer yet.
    return !(value->is_object() && value->contains("error"));
}

}  // namespace

// The steps build on each other: start the driver, wait until it reports ready, then ask for the
// session. Each failure sets failure_ and returns with base_ still empty, which also tells the
// destructor that there is no session to end.
WindowSession::WindowSession(const std::vector<std::string>& env, const fs::path& log_dir, const std::string& binary) {
    const int port = free_loopback_port();
    driver_url_ = "http://127.0.0.1:" + std::to_string(port);
    driver_.emplace(std::vector<std::string>{"WebKitWebDriver", "--port=" + std::to_string(port)}, env,
                    log_dir / "driver.log");
    if (!driver_->started()) {
        failure_ = "WebKitWebDriver did not start";
        return;
    }
    bool ready = false;
    // 1200 rounds with a 50 ms pause give the driver about a minute, plus the time the requests
    // take.
    for (int attempt = 0; attempt < 1200 && !ready; ++attempt) {
        const auto status = webdriver("GET", driver_url_ + "/status");
        ready = status && status->value("ready", false);
        if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ready) {
        failure_ = "WebKitWebDriver is not ready: " + read_file(log_dir / "driver.log");
        return;
    }
    const json capabilities = {
        {"capabilities",
         {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", json::array()}}}}}}}};
    const auto session = webdriver("POST", driver_url_ + "/session", capabilities);
    // A refused session comes back as an error object without "sessionId", and its text goes into
    // failure_. With no answer at all, the driver's log stands in.
    if (!session || !session->contains("sessionId")) {
        failure_ = "no session: " + (session ? session->dump() : read_file(log_dir / "driver.log"));
        return;
    }
    base_ = driver_url_ + "/session/" + (*session)["sessionId"].get<std::string>();
}

WindowSession::~WindowSession() {
    // This runs before the members are destroyed, so the driver is still alive to close the
    // window; after that driver_ stops the driver itself.
    if (!base_.empty()) webdriver("DELETE", base_);
}

// The entries of `args` reach the script as `arguments`; for an async script the driver adds its
// callback after them.
std::optional<json> WindowSession::execute(const std::string& script, bool async, const json& args) {
    return webdriver("POST", base_ + (async ? "/execute/async" : "/execute/sync"),
                     {{"script", std::string(kPageFinders) + script}, {"args", args}});
}

// The deadline is checked between runs, so a request already under way can outlast it. When time
// runs out the last unsettled answer is dropped and the result is nullopt.
std::optional<json> WindowSession::wait_for(const std::string& script, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::optional<json> value;
    while (std::chrono::steady_clock::now() < until) {
        value = execute(script);
        if (settled(value)) return value;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

std::string WindowSession::wait_for_text(const std::string& script) {
    const auto value = wait_for(script);
    if (value && value->is_string()) return value->get<std::string>();
    // A settled value that is no text is shown as JSON, so 3 gives "(none: 3)"; a timeout gives
    // "(none: no answer)".
    return "(none: " + (value ? value->dump() : std::string("no answer")) + ")";
}

// The driver returns a DOM element as an object holding its id under kWebDriverElementKey. A
// script that settles on anything else, such as true, gives nullopt.
std::optional<std::string> WindowSession::element(const std::string& script, int seconds) {
    const auto value = wait_for(script, seconds);
    if (!value || !value->is_object() || !value->contains(kWebDriverElementKey)) return std::nullopt;
    return (*value)[kWebDriverElementKey].get<std::string>();
}

// True when the element (the first argument), scrolled into view, keeps its place over two frames
// and is what the pointer would hit at its centre: a dialog's entrance or a toast no longer moves
// or covers it.
constexpr const char* kClickable = R"JS(
const [element, done] = arguments;
// An option is chosen through its list, which the pointer never hits while closed.
if (element instanceof HTMLOptionElement) return done(element.isConnected);
element.scrollIntoView({ block: "center", inline: "center" });
const place = () => JSON.stringify(element.getBoundingClientRect());
const before = place();
requestAnimationFrame(() => requestAnimationFrame(() => {
  const box = element.getBoundingClientRect();
  const hit = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
  done(element.isConnected && before === place() && (hit === element || element.contains(hit)));
}));
)JS";

bool WindowSession::click(const std::string& script) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
    while (std::chrono::steady_clock::now() < until) {
        // The element is looked up anew in each round, since the page may have replaced it and an
        // old id would then be refused.
        const auto id = element(script, kWaitSeconds);
        if (!id) return false;
        // An object with the element key, passed as an argument, arrives in the script as the DOM
        // element itself.
        const auto clickable = execute(kClickable, true, json::array({{{kWebDriverElementKey, *id}}}));
        if (clickable == json(true)) {
            const auto answer = webdriver("POST", base_ + "/element/" + *id + "/click", json::object());
            // A click that worked is answered with JSON null, which is still an answer and differs
            // from nullopt; only a missing answer or an error leads to another round.
            if (answer && !(answer->is_object() && answer->contains("error"))) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Unlike click, this makes a single attempt once the element exists, without checking that it is
// still or uncovered.
bool WindowSession::type(const std::string& script, const std::string& text) {
    const auto id = element(script, kWaitSeconds);
    if (!id) return false;
    const auto answer = webdriver("POST", base_ + "/element/" + *id + "/value", {{"text", text}});
    return answer && !(answer->is_object() && answer->contains("error"));
}

// Both the command and its arguments are dumped as JSON, which serves as JavaScript literals, so
// quotes in them need no further care. A rejected promise also calls `done`, so a refusal arrives
// as an answer instead of leaving the script to time out.
std::optional<json> WindowSession::invoke(const std::string& command, const json& args) {
    return execute(
        "const done = arguments[arguments.length - 1];\n"
        "window.__TARNWICK__.invoke(" +
            json(command).dump() + ", " + args.dump() +
            ").then((answer) => done(answer ?? null), (refusal) => done({ refusal: String(refusal) }));",
        true);
}

bool WindowSession::screenshot(const fs::path& file) {
    // Once the page has painted what it shows now, the web view's own picture of it.
    execute(
        "const done = arguments[arguments.length - 1];"
        "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));",
        true);
    const auto picture = webdriver("GET", base_ + "/screenshot");
    if (!picture || !picture->is_string()) return false;
    const std::string& base64 = picture->get_ref<const std::string&>();
    // Base64 turns 4 characters into 3 bytes, so this is the room EVP_DecodeBlock needs.
    std::string bytes(base64.size() / 4 * 3, '\0');
    const int size = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                     reinterpret_cast<const unsigned char*>(base64.data()),
                                     static_cast<int>(base64.size()));
    if (size < 0) return false;
    // EVP_DecodeBlock counts padding as decoded zero bytes. For 8 characters ending in "==" it
    // returns 6, and taking off the 2 leaves the 4 real bytes.
    const auto padding = base64.size() - base64.find_last_not_of('=') - 1;
    bytes.resize(static_cast<std::size_t>(size) - padding);
    write_file(file, bytes);
    return bytes.starts_with("\x89PNG");
}

// The script is wrapped in a function so that its `return` yields the target inside a longer
// script. The first type() puts the focus on the target and Tab moves it on; the second types into
// whatever holds the focus by then, and Shift+Tab leads back.
bool keyboard_focus(WindowSession& window, const std::string& script) {
    return window.type("return (() => {" + script + "})();", kTabKey) &&
           window.type("return document.activeElement;", std::string(kShiftKey) + kTabKey) &&
           window
               .wait_for("const target = (() => {" + script +
                             "})(); return target === document.activeElement && target.matches(':focus-visible');",
                         10)
               .has_value();
}

std::optional<Rect> window_rect(WindowSession& window) {
    const auto rect = webdriver("GET", window.session_url() + "/window/rect");
    // An error object has no "width", so a refused request also ends here.
    if (!rect || !rect->contains("width")) return std::nullopt;
    return Rect{(*rect)["x"].get<int>(), (*rect)["y"].get<int>(), (*rect)["width"].get<int>(),
                (*rect)["height"].get<int>()};
}

// The X server may take the size after the driver answers, so the size is read back until it is
// the one asked for.
bool resize(WindowSession& window, int width, int height) {
    // The answer is ignored: only the size read back below decides the result, for about ten
    // seconds (100 rounds with a 100 ms pause).
    webdriver("POST", window.session_url() + "/window/rect", {{"width", width}, {"height", height}});
    for (int i = 0; i < 100; ++i) {
        const auto rect = window_rect(window);
        if (rect && rect->width == width && rect->height == height) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The mark on `window` vanishes with the old page, so a "complete" state without it can only come
// from the new one. The reload is put off with setTimeout so that the script can answer before its
// page goes away.
bool store_and_reload(WindowSession& window, const json& entries) {
    const auto stored = window.execute(
        "for (const [key, value] of Object.entries(arguments[0])) localStorage.setItem(key, value);"
        "window.__leftBehind = true; setTimeout(() => location.reload(), 0); return true;",
        false, json::array({entries}));
    return stored == json(true) &&
           window.wait_for("return document.readyState === 'complete' && !window.__leftBehind;");
}

bool store_one_pack_and_reload(WindowSession& window, const fs::path& instance) {
    const json pack = {{"id", "sky"},
                       {"slug", "sky-slug"},
                       {"name", "Sky"},
                       {"author", "Ann"},
                       {"description", "About sky"},
                       {"version", "1.0.0"},
                       {"iconUrl", nullptr},
                       {"installedAt", "2025-12-16T10:00:00.000Z"},
                       {"lastPlayedAt", nullptr},
                       {"sizeBytes", 0},
                       {"instancePath", instance.string()}};
    // localStorage holds only strings, so each value is dumped to JSON text here. The braces
    // around `pack` make it an array of one.
    const json entries = {
        {"modpack.launcher.library", json{{"installed", {pack}}, {"downloads", json::array()}}.dump()},
        {"modpack.launcher.session",
         json{{"source", "preview"}, {"session", {{"email", "preview@tarnwick.invalid"}, {"username", "preview-user"}}}}
             .dump()}};
    return store_and_reload(window, entries);
}

std::optional<std::string> open_console_of_missing_pack(WindowSession& window, const fs::path& instance) {
    if (!store_one_pack_and_reload(window, instance)) return std::nullopt;
    // A launch's session id is its pack's id and the clock's time: the clock stands still for the
    // Play click, so that the id is known here.
    constexpr long long kLaunchedAt = 1765880000000;
    // The order matters: the clock has to be fixed before Play is clicked, and it stays fixed
    // until the console shows. The first step that fails skips the rest.
    const bool opened =
        window.click("return document.querySelector('[data-nav=modpacks]');") &&
        window.execute("window.__clock = Date.now; Date.now = () => " + std::to_string(kLaunchedAt) +
                       "; return true;") == json(true) &&
        window.click("return byText('button', 'Play', document.querySelector('[data-testid=pack-card]'));") &&
        window.wait_for("return document.querySelector('[data-testid=game-console]') !== null;").has_value();
    // Done before the result is looked at, so the clock runs again after a failed step too; the
    // `if` covers a failure before it was replaced.
    window.execute("if (window.__clock) Date.now = window.__clock; return true;");
    if (!opened) return std::nullopt;
    return "sky." + std::to_string(kLaunchedAt);
}

// reduce chains the calls, each starting once the one before has resolved, which keeps the lines
// in order. The first rejection skips the remaining lines and answers with its text, which is not
// true; an empty list succeeds at once.
bool emit_lines(WindowSession& window, const std::string& session_id, const json& lines) {
    const auto sent = window.execute(R"JS(
const [id, lines, done] = arguments;
lines.reduce((previous, line) => previous.then(() => window.__TARNWICK__.invoke("plugin:test|emit",
    { event: "launch:line", payload: { sessionId: id, kind: line.kind, line: line.line } })), Promise.resolve())
  .then(() => done(true), (error) => done(String(error)));)JS",
                                     true, json::array({session_id, lines}));
    return sent == json(true);
}

}  // namespace tarnwick::testing
