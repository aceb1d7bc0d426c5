// From a window's start to its painted first screens, read from the display as a person sees
// them: the shipped launcher (a fresh user, so the sign-in screen) to its first painted frame
// (the splash) and to its painted sign-in screen, beside WebKitGTK's MiniBrowser started the same
// way on a plain page. Each run has its own Xvfb display and its own empty home; the runs are
// interleaved and repeated, and each row prints min / median / max.
//
// Each program's final screen is the last picture of a run before the rounds that waited for the
// window to keep still for a long while; in a round, a screen is painted from the first frame
// that stays within a few levels of it (at rest), and shown from the first frame that stays much
// closer to it than the first painted frame is (its card still entering). The first painted frame
// is the first that is not one flat colour.
// Then a tab switch beside a one-element change in the same window, and the frames the page drew
// during each switch (see tab_switches).
// Options: --repeats N, --settle-ms N (how long a screen must stay put in a round),
// --compare PATH (another launcher binary, measured in the same rounds: an older build, say),
// --tabs-only 1 (the tab switch part alone), --pictures DIR (the final screens, as PPM pictures).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "shell/display_frames.hpp"
#include "shell/window_driver.hpp"

namespace {

using namespace tarnwick;
using namespace tarnwick::testing;
using bench::Clock;
using bench::Samples;

constexpr int kWidth = 1460;
constexpr int kHeight = 920;
constexpr int kStep = 4;             // every fourth pixel of every fourth row is compared
constexpr double kSameLevels = 2.0;  // mean difference, in levels of 255, of two frames of one screen
constexpr int kGiveUpSeconds = 90;

struct Options {
    int repeats = 5;
    int settle_ms = 2500;
    bool tabs_only = false;
    fs::path pictures;  // where the final screens of the runs before the rounds are written
};

Options parse_options(int argc, char** argv) {
    Options options;
    bench::read_number_options(argc, argv, [&](const std::string& name, std::size_t value) {
        if (name == "--repeats") options.repeats = std::max(1, static_cast<int>(value));
        else if (name == "--settle-ms") options.settle_ms = static_cast<int>(value);
        else if (name == "--tabs-only") options.tabs_only = value != 0;
    });
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--pictures") options.pictures = argv[i + 1];
    }
    return options;
}

struct Run {
    std::optional<double> first_painted;  // the first frame that is not one flat colour
    std::optional<double> screen;         // the first frame of the last screen
    std::optional<double> screen_shown;   // the first frame much closer to it than the first painted one
    std::optional<DisplayFrame> last;     // the picture the run ended on
};

// The time of the frame from which every frame stays within `within` of `last`.
std::optional<double> first_close_for_good(const std::vector<DisplayFrame>& frames, const DisplayFrame& last,
                                           double within) {
    std::optional<double> since;
    for (const auto& frame : frames) {
        if (frame_difference(frame, last) > within) since.reset();
        else if (!since) since = frame.at;
    }
    return since;
}

// Starts `argv` on a display of its own and watches the display. Without `screen_of`, until the
// picture has kept still (within kSameLevels) for `still_ms`; with it, until it has kept close to
// that picture (the program's final screen, from a run before) for `still_ms`. A frame that
// holds still is not yet the final screen: a window may show its empty ground or its splash for
// seconds on a loaded machine. `top` skips rows that the program paints itself before its page
// (MiniBrowser's toolbar). GStreamer's plugin registry and Mesa's shader cache are kept in
// `caches` across the runs: MiniBrowser starts GStreamer and draws with OpenGL, and a fresh home
// would have it scan every plugin and build every shader again in each run, seconds of work
// that the launcher never does and that are no part of painting a page.
Run watch(const std::vector<std::string>& argv, int top, int still_ms, const std::optional<DisplayFrame>& screen_of,
          const fs::path& root, const fs::path& caches) {
    Run run;
    fs::remove_all(root);
    auto env = base_environment(root);
    env.push_back("GST_REGISTRY=" + (caches / "gstreamer-registry.bin").string());
    env.push_back("MESA_SHADER_CACHE_DIR=" + (caches / "mesa-shaders").string());
    std::optional<Child> xvfb;
    const auto display_name = start_xvfb(xvfb, env, root / "xvfb.log");
    if (!display_name) return run;
    Display* display = nullptr;
    for (int attempt = 0; attempt < 200 && !display; ++attempt) {
        display = XOpenDisplay(display_name->c_str());
        if (!display) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!display) return run;
    env.push_back("DISPLAY=" + *display_name);

    const auto final_screen = [&](const DisplayFrame& frame) {
        return screen_of ? frame_difference(frame, *screen_of) <= kSameLevels : !frame_is_flat(frame);
    };
    std::vector<DisplayFrame> frames;
    const auto start = Clock::now();
    {
        Child program(argv, env, root / "program.log");
        Clock::time_point still_since = Clock::now();
        std::optional<DisplayFrame> still;  // the picture the display has kept close to since still_since
        while (bench::seconds_since(start) < kGiveUpSeconds) {
            auto frame = grab_frame(display, 0, top, kWidth, kHeight - top, kStep);
            if (!frame) break;
            frame->at = bench::seconds_since(start);
            if (!still || frame_difference(*still, *frame) > kSameLevels) {
                still = *frame;
                still_since = Clock::now();
            }
            if (frames.empty() || frame_difference(frames.back(), *frame) > 0.05) frames.push_back(std::move(*frame));
            if (final_screen(*still) && Clock::now() - still_since > std::chrono::milliseconds(still_ms)) break;
        }
    }
    XCloseDisplay(display);
    if (frames.empty()) return run;

    for (const auto& frame : frames) {
        if (!frame_is_flat(frame)) {
            run.first_painted = frame.at;
            break;
        }
    }
    run.last = frames.back();
    if (!final_screen(*run.last)) return run;
    // The last screen begins where the frames stop being far from it for good.
    const auto& last = screen_of ? *screen_of : *run.last;
    run.screen = first_close_for_good(frames, last, kSameLevels);
    // The screen is shown, though still entering, from the frame on which the frames stay within a
    // quarter of the first painted frame's distance from it: the judge `time_to_paint` uses too.
    const DisplayFrame* first = nullptr;
    for (const auto& frame : frames) {
        if (!frame_is_flat(frame)) {
            first = &frame;
            break;
        }
    }
    const double shown_within = first ? std::max(kSameLevels, frame_difference(*first, last) / 4) : kSameLevels;
    run.screen_shown = first_close_for_good(frames, last, shown_within);
    return run;
}

// Seconds from `act` to the first frame of what the window settles on after it: the first frame
// much closer to the settled one than the frame before `act` was (a quarter of the distance), so
// that a one-element change and a whole new tab are judged alike.
std::optional<double> time_to_paint(Display* display, const std::function<void()>& act, const Options& options) {
    auto before = grab_frame(display, 0, 0, kWidth, kHeight, kStep);
    if (!before) return std::nullopt;
    const auto start = Clock::now();
    act();
    std::vector<DisplayFrame> frames;
    DisplayFrame still = *before;
    auto still_since = Clock::now();
    while (bench::seconds_since(start) < kGiveUpSeconds) {
        auto frame = grab_frame(display, 0, 0, kWidth, kHeight, kStep);
        if (!frame) return std::nullopt;
        frame->at = bench::seconds_since(start);
        if (frame_difference(still, *frame) > 0.01) {
            still = *frame;
            still_since = Clock::now();
        }
        frames.push_back(std::move(*frame));
        if (Clock::now() - still_since > std::chrono::milliseconds(options.settle_ms)) break;
    }
    const auto& last = frames.back();
    const double distance = frame_difference(*before, last);
    if (distance <= 0) return std::nullopt;
    for (const auto& frame : frames) {
        if (frame_difference(frame, last) <= distance / 4) return frame.at;
    }
    return std::nullopt;
}

// The page's own record of one tab switch: the clicked tab's view leaves the old one up and out
// and comes in from below, and what it holds enters after it.
struct SwitchFrames {
    double click_to_leaving_ms = 0;     // from the click to the first frame that moves the old view
    double click_to_settled_ms = 0;     // from the click to the first frame of the new view at rest
    std::vector<double> intervals_ms;  // between the frames the page drew meanwhile
};

// Run in the page instead of a plain click: it clicks the sidebar entry `arguments[0]` and
// records the time of every animation frame from then on, until the new view has stood still for
// two frames with nothing in it still entering, and the first frame that draws the old view
// moved. An animation frame's callbacks see the styles as that frame draws them.
constexpr const char* kRecordedSwitch = R"JS(
const id = arguments[0];
const record = { click: 0, frames: [], leaving: null, settled: null };
window.__switchFrames = record;
const view = (clicked) => [...document.querySelectorAll("[data-testid=tab-view]")].find((each) => (each.dataset.tab === id) === clicked);
const moved = (element) => {
  const style = getComputedStyle(element);
  return Number(style.opacity) < 1 || (style.transform !== "none" && !new DOMMatrixReadOnly(style.transform).isIdentity);
};
const entering = (element) =>
  element.getAnimations({ subtree: true }).some((animation) => animation.effect.getTiming().iterations !== Infinity && animation.playState !== "finished");
const old = view(false);
let still = 0;
const frame = (time) => {
  record.frames.push(time);
  if (record.leaving === null && old && old.isConnected && moved(old)) record.leaving = time;
  const shown = view(true);
  still = shown && !view(false) && !moved(shown) && !entering(shown) ? still + 1 : 0;
  if (still === 1) record.settled = time;
  if (still < 2) requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
record.click = performance.now();
document.querySelector(`[data-nav=${id}]`).click();
return true;
)JS";

std::optional<SwitchFrames> switch_frames(WindowSession& window) {
    const auto record = window.wait_for("const r = window.__switchFrames; return r && r.settled !== null ? r : null;",
                                        30);
    if (!record || !(*record)["leaving"].is_number()) return std::nullopt;
    SwitchFrames frames;
    const double click = (*record)["click"].get<double>();
    frames.click_to_leaving_ms = (*record)["leaving"].get<double>() - click;
    frames.click_to_settled_ms = (*record)["settled"].get<double>() - click;
    const auto& times = (*record)["frames"];
    for (std::size_t i = 1; i < times.size(); ++i)
        frames.intervals_ms.push_back(times[i].get<double>() - times[i - 1].get<double>());
    return frames;
}

void print_ms_row(const char* label, const Samples& ms, const char* extra = "") {
    std::printf("%-22s min %8.1f ms median %8.1f ms max %8.1f ms %s\n", label, ms.min(), ms.median(), ms.max(), extra);
}

// A tab switch (a click on a sidebar entry, cycling through tabs that keep still once shown)
// beside a one-element change (a new text in the top bar's profile name), in the test build's
// window in preview mode, driven through WebDriver; both are started by one script call. Each
// switch also gives the page's frame intervals from the click until the new view is at rest, and
// the time from the click to the first frame of the old view's leaving.
void tab_switches(const Options& options, const fs::path& root) {
    const fs::path binary = fs::path(TARNWICK_BINARY_DIR) / "tests" / "tarnwick-launcher-test";
    if (!fs::exists(binary)) {
        std::printf("tab switch: no %s (build tarnwick-launcher-test)\n", binary.c_str());
        return;
    }
    fs::remove_all(root);
    auto env = base_environment(root);
    std::optional<Child> xvfb;
    const auto display_name = start_xvfb(xvfb, env, root / "xvfb.log");
    if (!display_name) return;
    env.push_back("DISPLAY=" + *display_name);
    Display* display = XOpenDisplay(display_name->c_str());
    if (!display) return;
    {
        WindowSession window(env, root, binary.string());
        if (!window.failure().empty() ||
            !window.click("return document.querySelector('[data-testid=preview-button]');") ||
            !window.wait_for("return document.querySelector('[data-testid=sidebar]') !== null;")) {
            std::printf("tab switch: the window did not open in preview mode %s\n", window.failure().c_str());
            XCloseDisplay(display);
            return;
        }
        const char* tabs[] = {"settings", "modpacks", "downloads", "installed"};
        Samples tab, element, ratio, intervals, worst_interval, to_leaving, to_settled;
        std::vector<Samples> per_tab(std::size(tabs));
        for (int round = 0; round < options.repeats * 2; ++round) {
            const std::size_t which = round % std::size(tabs);
            const std::string id = tabs[which];
            const auto switched = time_to_paint(
                display, [&] { window.execute(kRecordedSwitch, false, nlohmann::json::array({id})); }, options);
            const auto frames = switch_frames(window);
            const auto changed = time_to_paint(
                display,
                [&] {
                    window.execute("document.querySelector('[data-testid=profile-name]').textContent = 'Player " +
                                   std::to_string(round) + "'; return true;");
                },
                options);
            if (frames) {
                std::fprintf(stderr, "switch to %s: leaving after %.1f ms, at rest after %.1f ms, frame intervals",
                             id.c_str(), frames->click_to_leaving_ms, frames->click_to_settled_ms);
                for (const double interval : frames->intervals_ms) std::fprintf(stderr, " %.0f", interval);
                std::fprintf(stderr, "\n");
                to_leaving.add(frames->click_to_leaving_ms);
                to_settled.add(frames->click_to_settled_ms);
                Samples these;
                for (const double interval : frames->intervals_ms) {
                    intervals.add(interval);
                    these.add(interval);
                }
                if (!these.values.empty()) worst_interval.add(these.max());
            }
            if (!switched || !changed) continue;
            tab.add(*switched);
            per_tab[which].add(*switched);
            element.add(*changed);
            ratio.add(*switched / *changed);
        }
        if (tab.values.empty()) {
            std::printf("tab switch: no switch was seen on the display\n");
        } else {
            std::printf("tab switch in the real window, %zu interleaved pairs\n", tab.values.size());
            bench::print_row("tab switch", tab);
            for (std::size_t i = 0; i < per_tab.size(); ++i) {
                if (per_tab[i].values.empty()) continue;
                bench::print_row(fmt::format("  to {}", tabs[i]).c_str(), per_tab[i]);
            }
            bench::print_row("one-element change", element);
            std::printf("%-22s min %8.2f x  median %8.2f x  max %8.2f x\n", "switch / change", ratio.min(),
                        ratio.median(), ratio.max());
        }
        if (intervals.values.empty()) {
            std::printf("tab switch frames: the page recorded no switch\n");
        } else {
            std::printf("tab switch frames in the page, %zu switches, %zu frame intervals\n", to_leaving.values.size(),
                        intervals.values.size());
            print_ms_row("click to leaving", to_leaving, "(the first frame that moves the old view)");
            print_ms_row("click to at rest", to_settled, "(the new view and what it holds)");
            print_ms_row("frame interval", intervals);
            print_ms_row("longest per switch", worst_interval);
        }
    }
    XCloseDisplay(display);
}

// Static HTML and no script: a dark ground like the launcher's, with a card that the frames can
// tell from an empty window (text alone on a dark ground covers too little of the display for
// the flat test, and the ground is within a few levels of the display's black).
}  // namespace

// The paint times of one launcher binary over the rounds.
struct LauncherSamples {
    std::string label;
    fs::path binary;
    Samples splash, sign_in_shown, sign_in, splash_ratio, sign_in_ratio;
};

int main(int argc, char** argv) {
    const auto options = parse_options(argc, argv);
    const auto launcher_named = [](std::string label, fs::path binary) {
        LauncherSamples samples;
        samples.label = std::move(label);
        samples.binary = std::move(binary);
        return samples;
    };
    std::vector<LauncherSamples> launchers{
        launcher_named("launcher", fs::path(TARNWICK_BINARY_DIR) / "tarnwick-launcher")};
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--compare") launchers.push_back(launcher_named("compared", argv[i + 1]));
    }
    const fs::path& mini_browser = bench::kMiniBrowser;
    for (const auto& launcher : launchers) {
        if (!fs::exists(launcher.binary)) {
            std::fprintf(stderr, "no launcher at %s\n", launcher.binary.c_str());
            return 1;
        }
    }
    TempDir temp;
    const auto plain_page = bench::plain_page_for_mini_browser(temp.path());
    if (!plain_page) return 1;
    const fs::path& page = *plain_page;
    // MiniBrowser's toolbar is painted by GTK before the page: its rows are left out of its frames.
    constexpr int kToolbarRows = 60;
    const std::vector<std::string> plain = {mini_browser.string(), "file://" + page.string()};

    // One run of each first, not counted: it warms the disk cache and the font cache for the
    // rounds, and its last picture, taken once the window has kept still for a long while, is
    // the final screen that every round waits for.
    const int warm_up_ms = std::max(4 * options.settle_ms, 8000);
    const fs::path caches = temp.path() / "caches";
    std::optional<DisplayFrame> plain_screen;
    std::vector<std::optional<DisplayFrame>> launcher_screens;
    if (!options.tabs_only) {
        plain_screen = watch(plain, kToolbarRows, warm_up_ms, std::nullopt, temp.path() / "mini", caches).last;
        for (const auto& launcher : launchers)
            launcher_screens.push_back(
                watch({launcher.binary.string()}, 0, warm_up_ms, std::nullopt, temp.path() / "launcher", caches).last);
        if (!options.pictures.empty()) {
            fs::create_directories(options.pictures);
            if (plain_screen) write_ppm(*plain_screen, options.pictures / "plain.ppm");
            for (std::size_t i = 0; i < launchers.size(); ++i) {
                if (launcher_screens[i])
                    write_ppm(*launcher_screens[i], options.pictures / (launchers[i].label + ".ppm"));
            }
        }
        if (!plain_screen || frame_is_flat(*plain_screen)) {
            std::fprintf(stderr, "MiniBrowser showed no page (its log: %s)\n",
                         read_file(temp.path() / "mini" / "program.log").c_str());
            return 1;
        }
    }

    Samples plain_painted;
    int missed = 0;
    for (int round = 0; round < options.repeats && !options.tabs_only; ++round) {
        const auto mini = watch(plain, kToolbarRows, options.settle_ms, plain_screen, temp.path() / "mini", caches);
        if (!mini.screen) {
            ++missed;
            continue;
        }
        plain_painted.add(*mini.screen);
        std::fprintf(stderr, "round %d: plain %.3f s", round + 1, *mini.screen);
        for (std::size_t i = 0; i < launchers.size(); ++i) {
            auto& launcher = launchers[i];
            const auto ours = watch({launcher.binary.string()}, 0, options.settle_ms, launcher_screens[i],
                                    temp.path() / "launcher", caches);
            if (!ours.first_painted || !ours.screen) {
                std::fprintf(stderr, ", %s did not reach its screen", launcher.label.c_str());
                continue;
            }
            launcher.splash.add(*ours.first_painted);
            const double shown = ours.screen_shown.value_or(*ours.screen);
            launcher.sign_in_shown.add(shown);
            launcher.sign_in.add(*ours.screen);
            launcher.splash_ratio.add(*ours.first_painted / *mini.screen);
            launcher.sign_in_ratio.add(shown / *mini.screen);
            std::fprintf(stderr, ", %s splash %.3f s, sign-in shown %.3f s, at rest %.3f s", launcher.label.c_str(),
                         *ours.first_painted, shown, *ours.screen);
        }
        std::fprintf(stderr, "\n");
    }
    if (options.tabs_only) {
        tab_switches(options, temp.path() / "tabs");
        return 0;
    }
    if (plain_painted.values.empty()) {
        std::fprintf(stderr, "MiniBrowser did not reach its page in any round\n");
        return 1;
    }
    std::printf("start to painted screen, %zu interleaved rounds%s\n", plain_painted.values.size(),
                missed ? fmt::format(" ({} missed)", missed).c_str() : "");
    bench::print_row("MiniBrowser plain page", plain_painted);
    for (const auto& launcher : launchers) {
        if (launcher.splash.values.empty()) continue;
        std::printf("%s (%s)\n", launcher.label.c_str(), launcher.binary.c_str());
        bench::print_row("  first frame (splash)", launcher.splash);
        bench::print_row("  sign-in screen shown", launcher.sign_in_shown);
        bench::print_row("  sign-in at rest", launcher.sign_in);
        std::printf("%-22s min %8.2f x  median %8.2f x  max %8.2f x\n", "  splash / plain", launcher.splash_ratio.min(),
                    launcher.splash_ratio.median(), launcher.splash_ratio.max());
        std::printf("%-22s min %8.2f x  median %8.2f x  max %8.2f x  (aim: at most 1.3)\n", "  sign-in shown / plain",
                    launcher.sign_in_ratio.min(), launcher.sign_in_ratio.median(), launcher.sign_in_ratio.max());
    }
    tab_switches(options, temp.path() / "tabs");
    return 0;
}
