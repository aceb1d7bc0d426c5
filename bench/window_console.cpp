// The game console's click latency in the real window: the test build of the launcher under Xvfb
// in preview mode, driven through WebKitGTK's WebDriver, with its console open on a pack whose
// launch the backend refuses at once (its folder is missing), so that only this bench's lines
// reach it. The lines come from a worker thread of the shell through "plugin:test|emit", one
// event per line as a game's do, every 10 ms as many as the rate has made due. A click on the
// console's Auto-scroll button is timed from the driver's click request to the first frame drawn
// after the button shows it (and, for comparison with the page's Chromium bench, from its
// pointerdown event), during a stream beside idle; the rounds alternate in one window, each round
// the median of its clicks, and each row prints min / median / max over the rounds, with the
// lines a second delivered and the frames the window drew meanwhile.
// Options: --repeats N (rounds), --clicks N (per round and kind), --rate N (lines a second).
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "shell/window_driver.hpp"

namespace {

using namespace tarnwick;
using namespace tarnwick::testing;
using bench::Samples;
using nlohmann::json;

struct Options {
    int repeats = 5;
    int clicks = 10;
    int rate = 10'000;
};

Options parse_options(int argc, char** argv) {
    Options options;
    bench::read_number_options(argc, argv, [&](const std::string& name, std::size_t value) {
        if (name == "--repeats") options.repeats = std::max(1, static_cast<int>(value));
        else if (name == "--clicks") options.clicks = std::max(1, static_cast<int>(value));
        else if (name == "--rate") options.rate = std::max(100, static_cast<int>(value));
    });
    return options;
}

// The page's own clock as the system's: milliseconds since the epoch.
double epoch_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

constexpr const char* kAutoScroll =
    R"(document.querySelector('[data-testid=game-console] button[aria-label="Auto-scroll"]'))";

// Waits, in the page, for the next click on the Auto-scroll button to show, and keeps the time of
// the frame after it (and of the click's pointerdown) on the page, as epoch milliseconds.
const std::string kAwaitClick = std::string("const button = ") + kAutoScroll + R"(;
const before = button.getAttribute("aria-pressed");
let down = null;
document.addEventListener("pointerdown", (event) => { down = performance.timeOrigin + event.timeStamp; }, { once: true, capture: true });
window.__benchClick = new Promise((resolve) => {
  const check = () => {
    if (button.getAttribute("aria-pressed") === before) return requestAnimationFrame(check);
    requestAnimationFrame(() => resolve({ shown: performance.timeOrigin + performance.now(), down }));
  };
  requestAnimationFrame(check);
  setTimeout(() => resolve(null), 60000);
});
return true;)";

// Milliseconds from the click request to the frame that shows it, and from its pointerdown.
struct Click {
    double from_request = 0;
    double from_pointerdown = 0;
};

std::optional<Click> click_once(WindowSession& window) {
    const auto button = window.execute("return " + std::string(kAutoScroll) + ";");
    if (!button || !button->contains(kWebDriverElementKey) || window.execute(kAwaitClick) != json(true))
        return std::nullopt;
    const double sent = epoch_ms();
    const auto clicked = webdriver(
        "POST", window.session_url() + "/element/" + (*button)[kWebDriverElementKey].get<std::string>() + "/click",
        json::object());
    if (!clicked || (clicked->is_object() && clicked->contains("error"))) return std::nullopt;
    const auto answer = window.execute("window.__benchClick.then(arguments[arguments.length - 1]);", true);
    if (!answer || !answer->is_object() || !answer->contains("shown")) return std::nullopt;
    Click click;
    click.from_request = (*answer)["shown"].get<double>() - sent;
    click.from_pointerdown = (*answer)["down"].is_number()
                                 ? (*answer)["shown"].get<double>() - (*answer)["down"].get<double>()
                                 : 0;
    return click;
}

// Lines of the session `id` at `rate` a second, sent every 10 ms as many as are due by the clock
// (a timer of the page fires less often than asked while it is busy), until stopped; the page
// counts what it sent and what the shell has answered (sent and delivered).
constexpr const char* kStartStream = R"(const [id, rate] = arguments;
const stream = { sent: 0, answered: 0, frames: 0, longestFrame: 0, began: performance.now() };
window.__benchStream = stream;
let lastFrame = stream.began;
const frame = (now) => {
  if (stream.ended !== undefined) return;
  stream.frames += 1;
  stream.longestFrame = Math.max(stream.longestFrame, now - lastFrame);
  lastFrame = now;
  requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
const line = { sessionId: id, kind: "stdout", line: "[12:00:00] [Render thread/INFO]: loading resource textures/block/stone.png: streamed line" };
stream.timer = setInterval(() => {
  const due = Math.floor((rate * (performance.now() - stream.began)) / 1000) - stream.sent;
  if (due <= 0) return;
  stream.sent += due;
  window.__TARNWICK__.invoke("plugin:test|emit", { event: "launch:line", payload: line, count: due })
    .then(() => { stream.answered += due; stream.lastAnswer = performance.now(); });
}, 10);
return true;)";

// Stops the stream; once the shell has answered every burst (each answer comes after its lines),
// the lines a second delivered from the start to the last answer, the frames the window drew a
// second while the stream was sent and the longest time between two of them.
constexpr const char* kStopStream = R"(const stream = window.__benchStream;
clearInterval(stream.timer);
stream.ended ??= performance.now();
if (stream.answered !== stream.sent) return null;
const seconds = (stream.ended - stream.began) / 1000;
return { lines: stream.sent / ((stream.lastAnswer - stream.began) / 1000), frames: stream.frames / seconds, longestFrame: stream.longestFrame };)";

// Resolves two frames after 300 ms have passed: the lines in flight are drawn by then.
constexpr const char* kQuiet = R"(const done = arguments[arguments.length - 1];
setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))), 300);)";

struct ClickSamples {
    Samples request, pointerdown;
};

// The median of `clicks` clicks, added to `samples`.
bool click_round(WindowSession& window, int clicks, ClickSamples& samples) {
    Samples request, pointerdown;
    for (int i = 0; i < clicks; ++i) {
        const auto click = click_once(window);
        if (!click) return false;
        request.add(click->from_request);
        pointerdown.add(click->from_pointerdown);
    }
    samples.request.add(request.median());
    samples.pointerdown.add(pointerdown.median());
    return true;
}

void print_ms(const char* label, const Samples& ms) {
    std::printf("  %-34s min %8.1f ms  median %8.1f ms  max %8.1f ms\n", label, ms.min(), ms.median(), ms.max());
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse_options(argc, argv);
    const fs::path binary = fs::path(TARNWICK_BINARY_DIR) / "tests" / "tarnwick-launcher-test";
    if (!fs::exists(binary)) {
        std::fprintf(stderr, "no %s (build tarnwick-launcher-test)\n", binary.c_str());
        return 1;
    }
    TempDir temp;
    const fs::path root = temp.path() / "window";
    auto env = base_environment(root);
    std::optional<Child> xvfb;
    const auto display = start_xvfb(xvfb, env, root / "xvfb.log");
    if (!display) {
        std::fprintf(stderr, "no Xvfb display\n");
        return 1;
    }
    env.push_back("DISPLAY=" + *display);
    WindowSession window(env, root, binary.string());
    if (!window.failure().empty()) {
        std::fprintf(stderr, "no window: %s\n", window.failure().c_str());
        return 1;
    }

    const auto session_id = open_console_of_missing_pack(window, root / "no-such-instance");
    // The panel slides in: a click through the helper waits for it to keep still (it toggles
    // Auto-scroll, and a second one turns it back on).
    const std::string auto_scroll = "return " + std::string(kAutoScroll) + ";";
    if (!session_id || !window.click(auto_scroll) || !window.click(auto_scroll)) {
        std::fprintf(stderr, "the console did not open: %s\n", read_file(root / "driver.log").c_str());
        return 1;
    }
    if (!emit_lines(window, *session_id, json::array({{{"kind", "stdout"}, {"line", "bench line one"}}})) ||
        !window.wait_for("return containing('[data-testid=console-output] [data-kind]', 'bench line one') !== null;",
                         30)) {
        std::fprintf(stderr, "the console does not show the bench's lines\n");
        return 1;
    }

    ClickSamples idle, streaming;
    Samples rates, frames, longest_frames;
    for (int round = 0; round < options.repeats; ++round) {
        if (!click_round(window, options.clicks, idle)) {
            std::fprintf(stderr, "a click was not answered while idle\n");
            return 1;
        }
        window.execute(kStartStream, false, json::array({*session_id, options.rate}));
        if (!click_round(window, options.clicks, streaming)) {
            std::fprintf(stderr, "a click was not answered during the stream\n");
            return 1;
        }
        const auto rate = window.wait_for(kStopStream);
        if (!rate || !rate->is_object()) {
            std::fprintf(stderr, "the stream's lines were not all delivered\n");
            return 1;
        }
        rates.add((*rate)["lines"].get<double>());
        frames.add((*rate)["frames"].get<double>());
        longest_frames.add((*rate)["longestFrame"].get<double>());
        window.execute(kQuiet, true);
        std::fprintf(
            stderr,
            "round %d: click %.1f ms idle, %.1f ms during a stream of %.0f lines/s (%.1f frames/s, longest %.0f ms)\n",
            round + 1, idle.request.values.back(), streaming.request.values.back(), rates.values.back(),
            frames.values.back(), longest_frames.values.back());
    }
    std::printf("console click in the real window, %d interleaved rounds (median of %d clicks each)\n", options.repeats,
                options.clicks);
    std::printf("  %-34s min %8.0f     median %8.0f     max %8.0f\n", "stream, lines/s delivered", rates.min(),
                rates.median(), rates.max());
    std::printf("  %-34s min %8.1f     median %8.1f     max %8.1f\n", "frames drawn a second meanwhile", frames.min(),
                frames.median(), frames.max());
    print_ms("longest time between two frames", longest_frames);
    std::printf(" from the driver's click request to the frame that shows it\n");
    print_ms("idle", idle.request);
    print_ms("during the stream", streaming.request);
    Samples ratio;
    for (std::size_t i = 0; i < idle.request.values.size(); ++i)
        ratio.add(streaming.request.values[i] / idle.request.values[i]);
    std::printf("  %-34s min %8.2f x   median %8.2f x   max %8.2f x  (aim: as fast as idle)\n", "stream / idle",
                ratio.min(), ratio.median(), ratio.max());
    std::printf(" from the click's pointerdown to the frame that shows it\n");
    print_ms("idle", idle.pointerdown);
    print_ms("during the stream", streaming.pointerdown);
    return 0;
}
