// Pictures of the real window at its two reference sizes, for a person to look at: the test build
// of the launcher under Xvfb, driven through WebKitGTK's WebDriver, with Modrinth's search and the
// Microsoft sign-in faked on loopback. At each size (the window is resized through the driver): the first frame after a
// load (the splash, read from the display), the sign-in screen, Browse, Discover, Servers,
// Settings, My Modpacks and Downloads after a tab switch in preview mode, each also in the middle
// of the switch to it (the new view half faded in, its contents entering), Browse's drop-down with
// its list open, the project drawer over Browse, the editor's terms dialog, Discover and the
// project drawer with pictures that cannot be loaded (their stand-ins), the game console open
// with lines and over the end of Servers, a Minecraft account linked from the keyboard (the
// dialog's Done, then the card's Unlink, holding the focus) and then shown as one to link again
// (Profile and the top bar's menu), and Servers of a saved hosting session whose service cannot
// be reached; then a Browse card without its slug opened in the drawer, the console of a launch
// stopped before its game started, Discover after keys typed into the search, and My Modpacks
// filtered by a search typed on Discover.
// Browse, Discover, Servers, Settings and the console are taken again with a
// control reached by the keyboard (<view>-focus), and Servers under the console once the keyboard
// has moved to its last button (console-servers-focus). The keyboard's ring where it stands off a
// picture or a filled control, or on an outline button: a Browse card's heart over its banner
// picture (browse-heart-focus), the hero's arrow and current dot (discover-arrow-focus,
// discover-dot-focus) and Copy IP (servers-outline-focus); the hero with the keyboard on its
// button past a beat of its timer (discover-hero-held-focus); and where it stands off a border of
// another colour: the confirm question with the keyboard on its Cancel and its Remove
// (confirm-focus, confirm-remove-focus), the pack's Remove the focus goes back to
// (modpacks-icon-focus) and the card's Unlink (account-linked-focus). Servers filtered by the same
// search, reached from the sidebar's card of the server played on (servers-filtered). The launch
// stopped before its game is played by the keyboard alone: the console with the keyboard on its
// first control after Play (console-play-focus), on Close after Stop (console-stopped), and the
// pack's Play after Close (modpacks-play-focus).
//
//   shell_window_pictures FOLDER
//
// writes FOLDER/window-<width>x<height>-<view>.png (<view>-entering for the middle of a switch).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "auth/auth_services.hpp"
#include "config/settings.hpp"
#include "fakes/fake_modrinth.hpp"
#include "fakes/fake_server.hpp"
#include "json/write.hpp"
#include "shell/display_frames.hpp"
#include "shell/launcher/test_launcher_plugin.hpp"
#include "shell/native_popup.hpp"
#include "shell/window_driver.hpp"
#include "support.hpp"

namespace {

using namespace tarnwick;
using namespace tarnwick::testing;
using nlohmann::json;

// The project the drawer shows for the first hit, and its versions.
json drawer_project() {
    json project = modpack_search_hit(0);
    project.update({{"id", "PACK0"},
                    {"body",
                     "# Stone Valley\n\nA quiet **survival** pack: new caves, villages worth the walk and a "
                     "slower night."},
                    {"updated", "2025-12-01T00:00:00.000Z"},
                    {"followers", 5600},
                    {"loaders", {"fabric"}},
                    {"license", {{"id", "MIT"}, {"name", "MIT License"}, {"url", nullptr}}},
                    {"source_url", "https://example.test/stone-valley"},
                    {"wiki_url", "https://example.test/stone-valley/wiki"}});
    return project;
}

json drawer_versions() {
    json versions = json::array();
    for (const auto& [number, type] : {std::pair{"3.2.0", "release"}, std::pair{"3.1.0", "beta"}}) {
        versions.push_back(
            {{"id", std::string("v") + number},
             {"version_number", number},
             {"version_type", type},
             {"loaders", {"fabric"}},
             {"game_versions", {"1.19.2", "1.20.1"}},
             {"date_published", "2025-11-26T00:00:00.000Z"},
             {"files", {{{"url", "https://example.test/pack.mrpack"}, {"size", 5242880}, {"primary", true}}}}});
    }
    return versions;
}

// Opens the modal that `open` clicks, takes its picture once `shown` holds and it has settled,
// and closes it with its Close button.
bool modal_picture(WindowSession& window, const std::string& open, const std::string& dialog, const std::string& shown,
                   const fs::path& png) {
    if (!window.click(open) || !window.wait_for(shown).has_value()) return false;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const bool taken = window.screenshot(png);
    return window.click("return document.querySelector('" + dialog + " button[aria-label=Close]');") &&
           window.wait_for("return document.querySelector('" + dialog + "') === null;").has_value() && taken;
}

bool to_png(const DisplayFrame& frame, const fs::path& png) {
    const auto ppm = fs::path(png).replace_extension(".ppm");
    write_ppm(frame, ppm);
    Child convert({"convert", ppm.string(), png.string()}, {"PATH=/usr/bin:/bin"},
                  fs::path(png).replace_extension(".log"));
    const bool converted = convert.wait() == 0;
    if (converted) {
        fs::remove(ppm);
        fs::remove(fs::path(png).replace_extension(".log"));
    }
    return converted;
}

// Loads the page again and keeps the first frame the display shows of it that is the splash
// (painted before the page's script): its accent only in the middle.
bool splash_after_reload(WindowSession& window, Display* display, const fs::path& png) {
    const auto rect = window_rect(window);
    if (!rect ||
        window.execute(
            "localStorage.clear(); sessionStorage.clear(); setTimeout(() => location.reload(), 0); return true;") !=
            json(true))
        return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        auto frame = grab_frame(display, rect->x, rect->y, rect->width, rect->height, 1);
        if (!frame) return false;
        const auto ember = ember_places(*frame, 1);
        if (ember.in_middle > 20 && ember.elsewhere == 0) return to_png(*frame, png);
    }
    return false;
}

// Clicks the sidebar entry of `tab` and takes `entering` once its view is half faded in: the page
// itself holds every animation (they are all Web Animations) in the first frame that shows it so,
// and lets them go after the picture. True once the view is shown.
bool switch_to(WindowSession& window, const std::string& tab, const fs::path& entering) {
    const auto armed = window.execute(R"JS(
const tab = arguments[0];
window.__held = null;
const look = () => {
  const view = document.querySelector(`[data-testid=tab-view][data-tab="${tab}"]`);
  const opacity = view ? Number(getComputedStyle(view).opacity) : 0;
  if (opacity <= 0.3) return requestAnimationFrame(look);
  // Past half-way already (a frame came late): the picture shows it as it is.
  window.__held = opacity >= 0.8 ? [] : document.getAnimations().filter((animation) => animation.playState === "running");
  for (const animation of window.__held) animation.pause();
};
requestAnimationFrame(look);
return true;)JS",
                                      false, json::array({tab}));
    if (armed != json(true) || !window.click(fmt::format("return document.querySelector('[data-nav={}]');", tab)))
        return false;
    if (!window.wait_for("return window.__held !== null;", 30) || !window.screenshot(entering))
        std::fprintf(stderr, "no picture of %s mid-switch\n", tab.c_str());
    window.execute("for (const animation of window.__held ?? []) animation.play(); return true;");
    return window
        .wait_for(fmt::format("return document.querySelector('[data-testid=tab-view][data-tab={}]') !== null;", tab))
        .has_value();
}

// Presses the hero's "Next slide" and takes the display's frame once the text is on its way out
// (risen, half faded) and once the next is on its way in: the change steps on the page's own
// timer, so each frame is read from the display as soon as the page says it is there.
bool slide_change_pictures(WindowSession& window, Display* display, const fs::path& leaving, const fs::path& entering) {
    const auto rect = window_rect(window);
    if (!rect || !window.click("return document.querySelector('[aria-label=\"Next slide\"]');")) return false;
    bool taken = true;
    for (const auto& [phase, png] : {std::pair{"leaving", leaving}, std::pair{"entering", entering}}) {
        const auto at = window.wait_for(fmt::format(R"JS(
const text = document.querySelector("[data-slide]");
if (!text) return false;
const opacity = Number(getComputedStyle(text).opacity);
const rise = new DOMMatrixReadOnly(getComputedStyle(text).transform).m42;
return "{}" === "leaving" ? rise < 0 && opacity < 0.6 : rise > 0 && opacity > 0.3;)JS",
                                                    phase),
                                        10);
        const auto frame = at ? grab_frame(display, rect->x, rect->y, rect->width, rect->height, 1) : std::nullopt;
        taken = frame && to_png(*frame, png) && taken;
    }
    return taken;
}

// The window with the open list of its first drop-down (the pop-up lies over the window's
// place on the display); the list is closed again afterwards.
bool select_list_picture(WindowSession& window, Display* display, const fs::path& png) {
    const auto rect = window_rect(window);
    const auto list = open_select_list(window, display,
                                       "return document.querySelector('[data-testid=tab-view] select');");
    if (!rect || !list) return false;
    const auto frame = grab_frame(display, rect->x, rect->y, rect->width, rect->height, 1);
    press_key(display, XK_Escape);
    return frame && to_png(*frame, png);
}

// The element of the focus pictures on each tab: a control reached with the keyboard.
const char* focus_target(std::string_view tab) {
    if (tab == "browse") return "return byText('[data-project=PACK0] button', 'Stone Valley');";
    if (tab == "discover")
        return "return byText('button', 'Skyward Isles', document.querySelector('[aria-label=\"Popular Modpacks\"]'));";
    if (tab == "servers") return "return document.querySelector('[data-testid=active-server]');";
    if (tab == "settings") return "return document.querySelector('input[placeholder*=temurin]');";
    return nullptr;
}

// Links the account by device code from Profile, the sign-in button reached with the keyboard
// and the sign-in let through (`signed_in`) while it has the focus: the dialog's Done then holds
// the focus (link-done-focus), and the card's Unlink once Return has closed it
// (account-linked-focus). Then the account as one whose saved sign-in Microsoft no longer
// accepts (the page's notice stored for its link, the page loaded again): Profile and the top
// bar say to link it again (account-relink, account-relink-menu). It is unlinked at the end.
void account_pictures(WindowSession& window, Display* display, std::atomic<bool>& signed_in,
                      const std::function<fs::path(const char*)>& name,
                      const std::function<bool(bool, const std::string&)>& check) {
    signed_in = false;
    const bool dialog = window.click("return document.querySelector('[data-nav=profile]');") &&
                        window.click("return byText('button', 'Link account');") &&
                        window.wait_for("return byText('[role=dialog] button', 'Open Microsoft sign-in');").has_value();
    const bool reached = dialog &&
                         keyboard_focus(window, "return byText('[role=dialog] button', 'Open Microsoft sign-in');");
    signed_in = true;
    const bool done = reached &&
                      window
                          .wait_for(
                              "const active = document.activeElement;"
                              "return active?.textContent.trim() === 'Done' && active.matches(':focus-visible');")
                          .has_value();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    check(done && window.screenshot(name("link-done-focus")), "the link dialog's Done with the focus");
    // A press of Return on the display, as a person's.
    if (done) press_key(display, XK_Return);
    const bool unlink_focused =
        done && window.wait_for("return document.querySelector('[role=dialog]') === null;").has_value() &&
        window.wait_for("return document.activeElement?.textContent.trim() === 'Unlink';").has_value();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    check(unlink_focused && window.screenshot(name("account-linked-focus")), "the card's Unlink with the focus");

    const auto cached = window.invoke("mc_auth_cached", nlohmann::json::object());
    const bool relink = cached && cached->is_object() && cached->contains("linkedAt") &&
                        store_and_reload(
                            window,
                            {{"modpack.launcher.relink",
                              nlohmann::json{{"id", (*cached)["id"]}, {"linkedAt", (*cached)["linkedAt"]}}.dump()}}) &&
                        window.click("return document.querySelector('[data-nav=profile]');") &&
                        window.wait_for("return document.querySelector('[data-testid=relink-notice]');").has_value();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    check(relink && window.screenshot(name("account-relink")), "Profile with an account to link again");
    const bool menu = relink && window.click("return document.querySelector('[data-testid=profile-button]');") &&
                      window.wait_for("return byText('[role=menuitem]', 'Link again');").has_value();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    check(menu && window.screenshot(name("account-relink-menu")), "the top bar's menu with an account to link again");
    if (menu) window.click("return document.querySelector('[data-testid=profile-button]');");
    window.click("return byText('button', 'Unlink');");
    window.wait_for("return byText('[data-testid=minecraft-chip]', 'Not linked');");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path folder = fs::absolute(argv[1]);
    fs::create_directories(folder);
    TempDir temp;
    const fs::path root = temp.path() / "window";

    FakeServer modrinth;
    // Pictures on a host that cannot be reached (this machine has no network), for the views'
    // stand-ins: the searches answer with them while `broken_pictures` is set.
    const auto unreachable = [](const std::string& name) {
        return "https://cdn.modrinth.com/data/PACK0/images/" + name + ".png";
    };
    nlohmann::json hits = nlohmann::json::array();
    nlohmann::json hits_with_broken_icons = nlohmann::json::array();
    for (int n = 0; n < 8; ++n) {
        hits.push_back(modpack_search_hit(n));
        hits_with_broken_icons.push_back(modpack_search_hit(n));
        hits_with_broken_icons.back()["icon_url"] = unreachable(fmt::format("icon{}", n));
    }
    // And with icons to show, for the ring over a card's banner picture while `icon_pictures` is set.
    nlohmann::json hits_with_icons = hits;
    for (int n = 0; n < 8; ++n) hits_with_icons[n]["icon_url"] = icon_data_url(n);
    std::atomic<bool> broken_pictures = false;
    std::atomic<bool> icon_pictures = false;
    // While set, the first hit comes without its slug: Browse opens it by its project id.
    std::atomic<bool> first_without_slug = false;
    nlohmann::json hits_first_without_slug = hits;
    hits_first_without_slug[0]["slug"] = "";
    modrinth.route("GET", "/v2/search", [&](const httplib::Request&, httplib::Response& response) {
        response.set_header("Access-Control-Allow-Origin", "*");
        response.set_content(search_answer(broken_pictures      ? hits_with_broken_icons
                                           : icon_pictures      ? hits_with_icons
                                           : first_without_slug ? hits_first_without_slug
                                                                : hits),
                             "application/json");
    });
    const nlohmann::json project = {{"id", "PACK0"},
                                    {"slug", "pack-0"},
                                    {"title", "Stone Valley"},
                                    {"description", "Stone Valley, a modpack with a longer description"},
                                    {"body", "# Stone Valley\n\nA pack of valleys and the forges in them."},
                                    {"icon_url", unreachable("icon")},
                                    {"downloads", 123456},
                                    {"followers", 5600},
                                    {"updated", "2025-12-01T00:00:00.000Z"},
                                    {"loaders", {"fabric"}},
                                    {"game_versions", {"1.20.1"}},
                                    {"categories", {"adventure"}},
                                    {"license", {{"id", "MIT"}, {"name", "MIT License"}, {"url", nullptr}}},
                                    {"gallery",
                                     {{{"url", unreachable("valley")}, {"title", "The valley at dusk"}},
                                      {{"url", unreachable("forge")}, {"title", "Ember Forge's great hall"}},
                                      {{"url", unreachable("untitled")}}}}};
    // The drawer of the first hit: its versions, and while `broken_pictures` is set, a gallery
    // of pictures that cannot be loaded.
    const auto serve = [&](const std::string& path, std::function<std::string()> body) {
        modrinth.route("GET", path, [body](const httplib::Request&, httplib::Response& response) {
            response.set_header("Access-Control-Allow-Origin", "*");
            response.set_content(body(), "application/json");
        });
    };
    serve("/v2/project/pack-0", [&] { return broken_pictures ? project.dump() : drawer_project().dump(); });
    serve("/v2/project/pack-0/version", [] { return drawer_versions().dump(); });
    serve("/v2/project/PACK0", [] { return drawer_project().dump(); });
    serve("/v2/project/PACK0/version", [] { return drawer_versions().dump(); });
    Settings settings;
    settings.modrinthApiBase = fmt::format("http://127.0.0.1:{}/v2", modrinth.port());
    // The Microsoft sign-in: "not yet" until the pictures let it through.
    AuthServices auth;
    std::atomic<bool> signed_in = false;
    auth.hold_sign_in_until(signed_in);
    auth.point_at(settings);
    // A launch of the instance below stays in its preparation (the game's version list is held)
    // until the console's Stop ends it before any game has run.
    FakeServer game_meta;
    const auto held_manifest = std::make_shared<FakeGate>();
    const OpenGateAtEnd release_manifest{held_manifest};
    FakeReply manifest = FakeReply::json("{}");
    manifest.gate = held_manifest;
    game_meta.route("GET", "/mc/game/version_manifest_v2.json", manifest);
    settings.gameMetaBase = game_meta.url();
    settings.dataDir = (temp.path() / "launcher-data").string();
    const fs::path preparing_instance = temp.path() / "launcher-data" / "instances" / "Sky (vanilla)";
    fs::create_directories(preparing_instance);
    write_file(preparing_instance / "tarnwick-pack.json", R"({"minecraft":"1.20.1","title":"Sky"})");

    auto env = base_environment(root);
    write_file(temp.path() / "settings.json", tarnwick::json::to_json_compact(settings));
    env.push_back(std::string(kTestSettingsVariable) + "=" + (temp.path() / "settings.json").string());
    std::optional<Child> xvfb;
    const auto display_name = start_xvfb(xvfb, env, root / "xvfb.log");
    if (!display_name) return 1;
    env.push_back("DISPLAY=" + *display_name);
    Display* display = XOpenDisplay(display_name->c_str());
    if (!display) return 1;
    WindowSession window(env, root, TARNWICK_LAUNCHER_TEST_PATH);
    if (!window.failure().empty()) {
        std::fprintf(stderr, "no window: %s\n", window.failure().c_str());
        return 1;
    }

    nlohmann::json lines = nlohmann::json::array();
    for (int n = 0; n < 60; ++n) {
        lines.push_back(
            {{"kind", n % 9 == 4 ? "stderr" : "stdout"},
             {"line",
              n % 9 == 4
                  ? fmt::format("[12:00:{:02}] [Worker-Main-{}/WARN]: Missing texture minecraft:block/ore_{}", n, n % 4,
                                n)
                  : fmt::format(
                        "[12:00:{:02}] [Render thread/INFO]: Loaded {} recipes from pack resources, {} advancements", n,
                        900 + n * 7, 100 + n)}});
    }

    int failures = 0;
    const auto check = [&](bool done, const std::string& what) {
        if (!done) {
            ++failures;
            std::fprintf(stderr, "no picture of %s\n", what.c_str());
        }
        return done;
    };
    for (const auto& [width, height] : {std::pair{1460, 920}, std::pair{1100, 720}}) {
        const auto name = [&](const char* view) {
            return folder / fmt::format("window-{}x{}-{}.png", width, height, view);
        };
        if (!check(resize(window, width, height), fmt::format("anything at {}x{} (no resize)", width, height)))
            continue;
        check(splash_after_reload(window, display, name("splash")), "the splash");
        if (check(
                window.wait_for("return document.querySelector('[data-testid=preview-button]') !== null;").has_value(),
                "the sign-in screen")) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            check(window.screenshot(name("sign-in")), "the sign-in screen");
        }
        const bool framed =
            window.click("return document.querySelector('[data-testid=preview-button]');") &&
            window.wait_for("return document.querySelector('[data-testid=sidebar]') !== null;").has_value();
        for (const char* tab : {"browse", "discover", "servers", "settings", "modpacks", "downloads"}) {
            const bool shown = framed && switch_to(window, tab, name((std::string(tab) + "-entering").c_str()));
            // Its search answers from loopback at once; a second lets the images and fonts settle.
            std::this_thread::sleep_for(std::chrono::seconds(2));
            check(shown && window.screenshot(name(tab)), tab);
            // The version filter's open list: GTK's pop-up over the window, read from the display.
            if (shown && std::string_view(tab) == "browse") {
                check(select_list_picture(window, display, name("select-list")), "the open drop-down list");
                check(
                    modal_picture(window, "return document.querySelector('[data-project=PACK0]');",
                                  "[role=dialog][aria-label=\"Modrinth project\"]",
                                  "return document.querySelector('section[aria-label=\"Recent versions\"]') !== null;",
                                  name("drawer")),
                    "the project drawer");
            }
            if (shown && std::string_view(tab) == "discover")
                check(slide_change_pictures(window, display, name("discover-slide-leaving"),
                                            name("discover-slide-entering")),
                      "the hero's slide change");
            if (const char* target = focus_target(tab); shown && target) {
                const bool focused = keyboard_focus(window, target);
                check(focused && window.screenshot(name((std::string(tab) + "-focus").c_str())),
                      std::string(tab) + " with the keyboard's focus");
                window.execute("document.activeElement?.blur(); return true;");
            }
        }
        check(framed &&
                  modal_picture(window, "return document.querySelector('[data-nav=editor]');",
                                "[role=dialog][aria-labelledby=editor-terms-title]",
                                "return document.querySelector('#editor-terms-title') !== null;", name("editor-terms")),
              "the editor's terms");
        // Icons and gallery pictures that cannot be loaded: Discover and the project drawer show
        // their stand-ins.
        broken_pictures = true;
        const bool broken_discover =
            framed && window.click("return document.querySelector('[data-nav=settings]');") &&
            window.click("return document.querySelector('[data-nav=discover]');") &&
            window.wait_for("return containing('section[aria-label=\"Fresh updates\"] li', 'Stone Valley') !== null;")
                .has_value();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        check(broken_discover && window.screenshot(name("discover-broken-pictures")), "Discover's stand-ins");
        const bool drawer =
            broken_discover &&
            window.click("return document.querySelector('section[aria-label=\"Fresh updates\"] li button');") &&
            window.wait_for("return containing('[role=dialog] a', 'The valley at dusk') !== null;").has_value() &&
            window.execute(
                "containing('[role=dialog] a', 'The valley at dusk').scrollIntoView({ block: 'center' }); "
                "return true;") == nlohmann::json(true);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        check(drawer && window.screenshot(name("drawer-broken-pictures")), "the drawer's stand-ins");
        window.execute("document.querySelector('[role=dialog] button[aria-label=Close]')?.click(); return true;");
        broken_pictures = false;
        std::this_thread::sleep_for(std::chrono::seconds(1));

        // The keyboard's ring over a picture, on filled controls and on an outline button.
        icon_pictures = true;
        const bool pictured_browse =
            framed && window.click("return document.querySelector('[data-nav=settings]');") &&
            window.click("return document.querySelector('[data-nav=browse]');") &&
            window.wait_for("return document.querySelector('[data-project=PACK0] img')?.naturalWidth > 0;").has_value();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const auto ring_picture = [&](bool reached, const std::string& target, const char* view) {
            const bool focused = reached && keyboard_focus(window, target);
            // An outline button's ring comes in over 0.2 s.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            check(focused && window.screenshot(name(view)), view);
            window.execute("document.activeElement?.blur(); return true;");
        };
        ring_picture(pictured_browse,
                     "return document.querySelector('[data-project=PACK0] button[aria-label=Favorite]');",
                     "browse-heart-focus");
        icon_pictures = false;
        const bool hero =
            framed && window.click("return document.querySelector('[data-nav=discover]');") &&
            window.wait_for("return document.querySelector('[aria-label=\"Next slide\"]') !== null;").has_value();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ring_picture(hero, "return document.querySelector('[aria-label=\"Next slide\"]');", "discover-arrow-focus");
        ring_picture(hero, "return document.querySelector('[aria-label^=\"Slide \"][aria-current=true]');",
                     "discover-dot-focus");
        // The keyboard on the hero's button past a beat of its timer: the slide stays.
        const bool held = hero && keyboard_focus(window,
                                                 "return document.querySelector('[aria-roledescription=carousel] "
                                                 "[data-slide] button');");
        std::this_thread::sleep_for(std::chrono::seconds(8));
        check(held && window.screenshot(name("discover-hero-held-focus")), "the hero held by the keyboard");
        window.execute("document.activeElement?.blur(); return true;");
        const bool servers = framed && window.click("return document.querySelector('[data-nav=servers]');") &&
                             window.wait_for("return byText('button', 'Copy IP') !== null;").has_value();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ring_picture(servers, "return byText('button', 'Copy IP');", "servers-outline-focus");
        // A Browse card whose hit came without its slug, opened in the drawer by its project id.
        first_without_slug = true;
        const bool slugless =
            framed && window.click("return document.querySelector('[data-nav=settings]');") &&
            window.click("return document.querySelector('[data-nav=browse]');") &&
            window.wait_for("return document.querySelector('[data-project=PACK0]') !== null;").has_value() &&
            modal_picture(window, "return byText('[data-project=PACK0] button', 'Stone Valley');",
                          "[role=dialog][aria-label=\"Modrinth project\"]",
                          "return document.querySelector('section[aria-label=\"Recent versions\"]') !== null;",
                          name("drawer-slugless"));
        check(slugless, "the drawer of a Browse card without its slug");
        first_without_slug = false;

        // Return pressed on the display, as a person's and as for the link dialog's Done: in this
        // program's window the driver's own Enter left the focused Play unpressed.
        const auto press_return = [](Display* on) {
            press_key(on, XK_Return);
            return true;
        };
        // Played by the keyboard alone while the launch still prepares: Enter on Play puts the
        // keyboard on the console's first control; a Stop by Enter ends the launch before any game
        // has run (the pill says it was stopped), the keyboard on Close; and Close by Enter takes it
        // back to the pack's Play.
        const std::string play = "return byText('button', 'Play', document.querySelector('[data-testid=pack-card]'));";
        const auto focused = [&](const std::string& control) {
            return window
                .wait_for("const control = (() => {" + control +
                              "})(); return control === document.activeElement && control.matches(':focus-visible');",
                          10)
                .has_value();
        };
        const auto in_console = [](const char* label) {
            return fmt::format("return byText('[data-testid=game-console] button', '{}');", label);
        };
        const bool launched =
            store_one_pack_and_reload(window, preparing_instance) &&
            window.click("return document.querySelector('[data-nav=modpacks]');") && keyboard_focus(window, play) &&
            press_return(display) &&
            window
                .wait_for(
                    "return containing('[data-testid=console-output] [data-kind]', 'Ensuring Minecraft') !== null;")
                .has_value() &&
            focused(in_console("Auto-scroll"));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        check(launched && window.screenshot(name("console-play-focus")), "the console with the keyboard after Play");
        const bool stopped = launched &&
                             window.type("return document.activeElement;", std::string(kTabKey) + kTabKey + kTabKey) &&
                             focused(in_console("Stop")) && press_return(display) &&
                             window.wait_for("return byText('[data-testid=console-pill]', 'Stopped');").has_value() &&
                             focused(in_console("Close"));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        check(stopped && window.screenshot(name("console-stopped")),
              "the console of a launch stopped before its game, the keyboard on Close");
        const bool closed =
            stopped && press_return(display) &&
            window.wait_for("return document.querySelector('[data-testid=game-console]') === null;").has_value() &&
            focused(play);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        check(closed && window.screenshot(name("modpacks-play-focus")),
              "the pack's Play with the keyboard after Close");

        // A search typed on Discover, then My Modpacks: the list says the search filters it.
        const auto typed_into_search = [&](const std::string& text) {
            return window.execute(
                       "const field = document.querySelector('[data-testid=top-bar] input[type=search]');"
                       "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, " +
                       nlohmann::json(text).dump() +
                       "); field.dispatchEvent(new Event('input', { bubbles: true })); return true;") ==
                   nlohmann::json(true);
        };
        if (!closed) window.click("return byText('[data-testid=game-console] button', 'Close');");
        // Keys typed into the search on Discover: each section shows its answer to the last key.
        const bool typed =
            window.click("return document.querySelector('[data-nav=discover]');") &&
            window.wait_for("return document.querySelector('[data-testid=tab-view][data-tab=discover]') !== null;")
                .has_value() &&
            window.type("return document.querySelector('[data-testid=top-bar] input[type=search]');", "create");
        std::this_thread::sleep_for(std::chrono::seconds(2));
        check(typed && window.screenshot(name("discover-typed")), "Discover after typing");
        const bool filtered =
            window.click("return document.querySelector('[data-nav=discover]');") && typed_into_search("create") &&
            window.click("return document.querySelector('[data-nav=modpacks]');") &&
            window.wait_for("return document.querySelector('[data-testid=library-filter]') !== null;").has_value();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        check(filtered && window.screenshot(name("modpacks-filtered")), "My Modpacks filtered by a search");
        // And Servers, reached from the sidebar's card of the server played on.
        const bool servers_filtered =
            filtered && window.click("return document.querySelector('[data-testid=active-server]');") &&
            window.wait_for("return document.querySelector('[data-testid=servers-filter]') !== null;").has_value();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        check(servers_filtered && window.screenshot(name("servers-filtered")), "Servers filtered by a search");
        typed_into_search("");

        const auto session_id = open_console_of_missing_pack(window, root / "no-such-instance");
        const bool console =
            session_id && emit_lines(window, *session_id, lines) &&
            window.wait_for("return containing('[data-testid=console-output] [data-kind]', 'advancements') !== null;")
                .has_value();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        check(console && window.screenshot(name("console")), "the console");
        check(console && keyboard_focus(window, "return document.querySelector('[data-testid=console-output]');") &&
                  window.screenshot(name("console-focus")),
              "the console's log with the keyboard's focus");
        // With the console open, the end of Servers scrolls clear of it.
        const bool servers_end =
            console && window.click("return document.querySelector('[data-nav=servers]');") &&
            window.wait_for("return document.querySelector('[data-testid=tab-view][data-tab=servers]') !== null;")
                .has_value() &&
            window.execute(
                "const content = document.querySelector('[data-testid=content]');"
                "content.scrollTo({ top: content.scrollHeight }); return true;") == nlohmann::json(true);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        check(servers_end && window.screenshot(name("console-servers-end")), "the end of Servers under the console");
        // From the top of Servers, the keyboard's move to its last button scrolls that clear of the console.
        const bool servers_focus =
            servers_end &&
            window.execute("document.querySelector('[data-testid=content]').scrollTo({ top: 0 }); return true;") ==
                nlohmann::json(true) &&
            keyboard_focus(window, "return byText('button', 'Host a server');");
        std::this_thread::sleep_for(std::chrono::seconds(1));
        check(servers_focus && window.screenshot(name("console-servers-focus")),
              "Servers' last button reached with the keyboard under the console");
        // The confirm question of the pack's removal, its Cancel reached with Tab from Remove.
        const std::string tab = "\xEE\x80\x84", escape = "\xEE\x80\x8C";
        const bool question =
            console &&
            window.click("return document.querySelector('[data-testid=game-console] button[aria-label=Close]');") &&
            window.click("return document.querySelector('[data-nav=modpacks]');") &&
            window.click("return document.querySelector('[data-testid=pack-card] button[aria-label=Remove]');") &&
            window.wait_for("return byText('[role=dialog] button', 'Remove') === document.activeElement;")
                .has_value() &&
            window.type("return document.activeElement;", tab) &&
            window.wait_for("return byText('[role=dialog] button', 'Cancel')?.matches(':focus-visible') === true;", 10)
                .has_value();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        check(question && window.screenshot(name("confirm-focus")), "the confirm question with the keyboard on Cancel");
        const bool on_remove =
            question && window.type("return document.activeElement;", tab) &&
            window.wait_for("return byText('[role=dialog] button', 'Remove')?.matches(':focus-visible') === true;", 10)
                .has_value();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        check(on_remove && window.screenshot(name("confirm-remove-focus")),
              "the confirm question with the keyboard on Remove");
        window.type("return document.activeElement;", escape);
        // Escape answers Cancel, and the focus goes back to the pack's Remove, an icon button.
        const bool icon_focused =
            on_remove &&
            window
                .wait_for(
                    "return document.activeElement?.matches('[data-testid=pack-card] button[aria-label=Remove]');")
                .has_value();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        check(icon_focused && window.screenshot(name("modpacks-icon-focus")), "a pack's Remove with the focus");
        account_pictures(window, display, signed_in, name, check);
        // A saved hosting session whose service cannot be reached (this machine has no network).
        const auto sealed = window.invoke("plugin:secrets|protect", {{"secret", "tok"}});
        const bool offline =
            sealed && sealed->is_string() &&
            store_and_reload(window, {{"modpack.launcher.session",
                                       nlohmann::json{{"source", "api"},
                                                      {"session", {{"email", "sam@example.test"}, {"username", "sam"}}},
                                                      {"sealedToken", *sealed}}
                                           .dump()}}) &&
            window.click("return document.querySelector('[data-nav=servers]');") &&
            window.wait_for("return document.querySelector('[data-testid=servers-unreachable]') !== null;").has_value();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // Read from the display: the driver's own picture of the page fails once the overview's
        // request has failed in it.
        const auto rect = window_rect(window);
        const auto frame = rect ? grab_frame(display, rect->x, rect->y, rect->width, rect->height, 1) : std::nullopt;
        check(offline && frame && to_png(*frame, name("servers-unreachable")),
              "Servers with the hosting service unreachable");
    }
    XCloseDisplay(display);
    std::printf("pictures in %s%s\n", folder.c_str(), failures ? fmt::format(" ({} missing)", failures).c_str() : "");
    return failures ? 1 : 0;
}
