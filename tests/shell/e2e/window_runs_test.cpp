// Whole flows in the real window against the real backend: the test build of the launcher under
// Xvfb, driven through WebKitGTK's WebDriver, with every outside service it reaches (the game's
// and the loaders' metadata, Modrinth's API and files, the Microsoft sign-in chain) faked on
// loopback and named in the settings file the test build reads. Pictures of the window at each
// step are kept in the build folder (shell-e2e-*.png).
#include <gtest/gtest.h>

#ifndef TARNWICK_LAUNCHER_TEST_PATH
TEST(WindowRun, NeedsTheWindowBuild) { GTEST_SKIP() << "the launcher is built only with TARNWICK_BUILD_SHELL=ON"; }
#else

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "auth/account_cache.hpp"
#include "auth/auth_services.hpp"
#include "fakes/fake_modrinth.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/mrpack_builder.hpp"
#include "json/write.hpp"
#include "launch/launch_services.hpp"
#include "shell/launcher/test_launcher_plugin.hpp"
#include "shell/window_driver.hpp"
#include "support.hpp"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

// A project as Modrinth's search lists it, as far as the page reads it.
json search_hit(const std::string& id, const std::string& slug, const std::string& title, const std::string& type) {
    return {{"project_id", id},
            {"project_type", type},
            {"slug", slug},
            {"author", "valley-team"},
            {"title", title},
            {"description", title + " for the window run"},
            {"categories", {"fabric"}},
            {"display_categories", {"fabric"}},
            {"versions", {kGameVersion}},
            {"game_versions", {kGameVersion}},
            {"downloads", 1234},
            {"follows", 56},
            {"icon_url", nullptr},
            {"date_created", "2024-01-01T00:00:00.000Z"},
            {"date_modified", "2024-06-01T00:00:00.000Z"},
            {"latest_version", kGameVersion},
            {"license", "MIT"},
            {"client_side", "required"},
            {"server_side", "required"},
            {"gallery", json::array()},
            {"color", 9133302}};
}

// The page calls Modrinth from its own origin: its answers need the service's CORS header.
FakeReply page_json(const json& body) {
    FakeReply reply = FakeReply::json(body.dump());
    reply.headers.emplace_back("Access-Control-Allow-Origin", "*");
    return reply;
}

// A CSS selector or finder expression as a script that returns the element.
std::string find(const std::string& expression) { return "return " + expression + ";"; }
std::string css(const std::string& selector) { return find("document.querySelector(" + json(selector).dump() + ")"); }

class WindowRun : public ::testing::Test {
protected:
    void SetUp() override {
        data = fs::canonical(temp.path()) / "launcher-data";
        settings = launch.start();
        settings.modrinthApiBase = modrinth.api_base();
        settings.modrinthFileHost = fmt::format("127.0.0.1:{}", server.port());
        auth.point_at(settings);

        // The page's searches: modpacks for Browse, mods for the editor's add dialog.
        server.route("GET", "/v2/search", [this](const httplib::Request& request, httplib::Response& response) {
            const bool mods = request.get_param_value("facets").find("\"project_type:mod\"") != std::string::npos;
            const json& hits = mods ? mod_hits : pack_hits;
            response.set_header("Access-Control-Allow-Origin", "*");
            response.set_content(json{{"hits", hits}, {"offset", 0}, {"limit", 20}, {"total_hits", hits.size()}}.dump(),
                                 "application/json");
        });
    }

    // Writes the settings file and opens the window on a fresh display, past the sign-in screen.
    void open_window() {
        write_file(temp.path() / "settings.json", tarnwick::json::to_json_compact(settings));
        env = base_environment(temp.path());
        env.push_back(std::string(kTestSettingsVariable) + "=" + (temp.path() / "settings.json").string());
        const auto name = start_xvfb(xvfb, env, temp.path() / "xvfb.log");
        ASSERT_TRUE(name) << read_file(temp.path() / "xvfb.log");
        display = *name;
        env.push_back("DISPLAY=" + display);
        window.emplace(env, temp.path(), TARNWICK_LAUNCHER_TEST_PATH);
        ASSERT_EQ(window->failure(), "");
        ASSERT_TRUE(window->click(css("[data-testid=preview-button]"))) << logs();
        ASSERT_TRUE(window->wait_for(css("[data-testid=sidebar]"))) << logs();
    }

    void show_tab(const std::string& tab) {
        ASSERT_TRUE(window->click(css("[data-nav=" + tab + "]"))) << tab << logs();
        ASSERT_TRUE(window->wait_for(css("[data-testid=tab-view][data-tab=" + tab + "]"))) << tab << logs();
    }

    // Waits for the page to show `text` in the element `selector` (its whole trimmed text when
    // `exact`, else a part of it).
    bool shows(const std::string& selector, const std::string& text, bool exact = true) {
        return window
            ->wait_for(find(
                fmt::format("{}({}, {})", exact ? "byText" : "containing", json(selector).dump(), json(text).dump())))
            .has_value();
    }

    void picture(const std::string& step) {
        const fs::path file = fs::path(TARNWICK_BINARY_DIR) / ("shell-e2e-" + step + ".png");
        EXPECT_TRUE(window->screenshot(file)) << "no picture at " << file;
    }

    // What the page asked the openers to open so far.
    json opened() {
        const auto answer = window->invoke("plugin:test|opened", json::object());
        return answer && answer->is_array() ? *answer : json::array();
    }
    bool was_opened(const std::string& command, const std::string& target) {
        for (int attempt = 0; attempt < WindowSession::kWaitSeconds * 10; ++attempt) {
            for (const auto& entry : opened()) {
                if (entry.value("command", "") == command && entry.value("target", "") == target) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // The page's stored library, as it keeps it in web storage.
    json stored_library() {
        const auto text = window->execute("return localStorage.getItem('modpack.launcher.library');");
        return text && text->is_string() ? json::parse(text->get<std::string>(), nullptr, false) : json();
    }

    // What the window shows and what the driver wrote, for a failure's message.
    std::string logs() {
        const auto text = window ? window->execute("return document.body.innerText;") : std::nullopt;
        return "\n--- the page's text ---\n" + (text && text->is_string() ? text->get<std::string>() : "(none)") +
               "\n--- driver and launcher output ---\n" + read_file(temp.path() / "driver.log");
    }

    std::string server_log() const {
        std::string lines = "\n--- requests to the fake services ---\n";
        for (const auto& request : server.requests()) lines += request.method + " " + request.target + "\n";
        return lines;
    }

    FakeServer server;  // first: the launcher's clients end before it
    FakeModrinth modrinth{server};
    AuthServices auth;
    TempDir temp;
    fs::path data;
    LaunchServices launch{server, fs::canonical(temp.path()) / "launcher-data"};
    Settings settings;
    json pack_hits = json::array();
    json mod_hits = json::array();
    std::vector<std::string> env;
    std::optional<Child> xvfb;
    std::string display;
    std::optional<WindowSession> window;
};

TEST_F(WindowRun, InstallsAPackLinksAnAccountPlaysThePackWatchingItsConsoleAndStopsIt) {
    // The pack's one mod stops half-way until the Downloads view has shown the install under
    // way; its overrides tell the game to wait until it is stopped.
    std::atomic<bool> release_mod{false};
    const std::string mod = fake_bytes(64 * 1024, 11);
    const std::string mod_path = "/data/STONEid1/versions/v1/valley-mod.jar";
    server.route("GET", mod_path, [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(mod.size(), "application/java-archive",
                                      [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          if (offset == 0) return sink.write(mod.data(), mod.size() / 2);
                                          while (!release_mod && server.wait(std::chrono::milliseconds(50))) {
                                          }
                                          return sink.write(mod.data() + offset, mod.size() - offset);
                                      });
    });
    const auto index = pack_index("Stone Valley", {pack_file("mods/valley-mod.jar", server.url(mod_path), mod)},
                                  {{"minecraft", kGameVersion}, {"fabric-loader", kFabricLoaderVersion}});
    modrinth.publish("stone-valley", "Stone Valley",
                     MrpackBuilder().index(index.dump()).file("overrides/mode.txt", "wait").bytes());
    pack_hits.push_back(search_hit("STONEid1", "stone-valley", "Stone Valley", "modpack"));
    // Sign-in: a short polling interval; "not yet" until the test has seen the code dialog.
    std::atomic<bool> signed_in{false};
    auth.hold_sign_in_until(signed_in);
    // The game token lasts a minute: the first Play finds it about to expire and renews it.
    auth.services.route(
        "POST", "/authentication/login_with_xbox",
        FakeReply::json(fmt::format(R"({{"username":"u","access_token":"{}","expires_in":60}})", kGameAccessToken)));
    open_window();
    if (HasFatalFailure()) return;

    // Install from Browse; Downloads shows it under way, then installed; My Modpacks lists it.
    show_tab("browse");
    ASSERT_TRUE(window->click(css("[data-project=STONEid1] button[data-status]"))) << logs();
    show_tab("downloads");
    ASSERT_TRUE(shows("[data-testid=download-row] [data-testid=job-badge]", "Downloading")) << logs();
    EXPECT_TRUE(shows("[data-testid=download-row]", "Stone Valley", false));
    EXPECT_TRUE(shows("[data-testid=download-row] [data-testid=job-line]", "Downloading mods 1/1 · started", false))
        << logs();
    // The bar stands part-way: past the manifest, short of the end.
    const auto bar = window->wait_for(R"(const bar = document.querySelector("[data-testid=job-bar]");
        const width = bar && parseFloat(bar.style.width);
        return width > 10 && width < 90 ? width : null;)");
    EXPECT_TRUE(bar) << logs();
    picture("install-progress");
    release_mod = true;
    ASSERT_TRUE(shows("[data-testid=download-row] [data-testid=job-badge]", "Installed")) << logs();
    show_tab("modpacks");
    ASSERT_TRUE(shows("[data-testid=pack-card]", "Stone Valley", false)) << logs();
    const json library = stored_library();
    ASSERT_TRUE(library.contains("installed") && library["installed"].size() == 1) << library.dump();
    const fs::path instance = library["installed"][0].value("instancePath", "");
    EXPECT_EQ(instance.parent_path(), data / "instances") << instance;
    EXPECT_EQ(read_file(instance / "mods/valley-mod.jar"), mod);
    EXPECT_EQ(read_file(instance / "mode.txt"), "wait");
    picture("library");

    // Link a Minecraft account from the profile tab; the sign-in page goes to the link opener.
    show_tab("profile");
    ASSERT_TRUE(shows("[data-testid=minecraft-chip]", "Not linked")) << logs();
    ASSERT_TRUE(window->click(find("byText('button', 'Link account')"))) << logs();
    ASSERT_TRUE(shows("[role=dialog] [data-testid=user-code]", "ABCD-EFGH")) << logs();
    picture("account-code");
    ASSERT_TRUE(window->click(find("byText('[role=dialog] button', 'Open Microsoft sign-in')"))) << logs();
    EXPECT_TRUE(was_opened("plugin:opener|open_url", "https://verify.test/link")) << opened().dump();
    signed_in = true;
    ASSERT_TRUE(shows("[role=dialog]", "Linked as Tarnie", false)) << logs();
    picture("account-linked");
    ASSERT_TRUE(window->click(find("byText('[role=dialog] button', 'Done')"))) << logs();
    ASSERT_TRUE(shows("[data-testid=minecraft-chip]", "Linked")) << logs();
    EXPECT_TRUE(shows("[data-testid=top-bar]", "Tarnie", false));
    EXPECT_TRUE(fs::exists(auth::account_cache_path(settings)));
    // The page keeps none of the account's tokens.
    const auto stored = window->execute(
        "return JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage });");
    ASSERT_TRUE(stored && stored->is_string());
    for (const auto& secret : all_fake_secrets())
        EXPECT_EQ(stored->get<std::string>().find(secret), std::string::npos) << secret;

    // Play: the game starts as the linked account, its sign-in renewed first, and the console
    // follows it (the token masked among its arguments) until Stop ends it.
    const auto sign_ins = auth.identity.hits(kTokenPath);
    show_tab("modpacks");
    ASSERT_TRUE(window->click(find("byText('button', 'Play', containing('[data-testid=pack-card]', 'Stone Valley'))")))
        << logs();
    ASSERT_TRUE(window->wait_for(css("[data-testid=game-console]"))) << logs();
    const std::string running = window->wait_for_text(
        R"(const pill = document.querySelector("[data-testid=console-pill]");
        return pill && pill.textContent.startsWith("Running") ? pill.textContent : null;)");
    EXPECT_TRUE(running.starts_with("Running · PID ")) << running << logs();
    for (const char* line : {"loader fabric", kLibraryLine, "arg=Tarnie", "waiting"}) {
        EXPECT_TRUE(shows("[data-testid=console-output] [data-kind]", line, false)) << line << logs();
    }
    EXPECT_TRUE(shows("[data-testid=console-output] [data-kind=stderr]", "to stderr", false));
    EXPECT_EQ(auth.identity.hits(kTokenPath), sign_ins + 1);
    for (const char* line : {"arg=0f3e9c2a", "arg=***", "arg=msa"}) {
        EXPECT_TRUE(shows("[data-testid=console-output] [data-kind=stdout]", line, false)) << line << logs();
    }
    // What the game itself was given (the test game writes its arguments down): the account's
    // id, its game token and the user type of an online start.
    const std::string arguments = read_file(instance / "args.txt");
    EXPECT_NE(arguments.find("--username\nTarnie\n--uuid\n0f3e9c2a\n"), std::string::npos) << arguments;
    EXPECT_NE(arguments.find(fmt::format("--accessToken\n{}\n--userType\nmsa\n", kGameAccessToken)), std::string::npos)
        << arguments;
    const auto console_text = window->execute(
        "return document.querySelector('[data-testid=game-console]').textContent;");
    ASSERT_TRUE(console_text && console_text->is_string());
    for (const auto& secret : all_fake_secrets())
        EXPECT_EQ(console_text->get<std::string>().find(secret), std::string::npos) << secret;
    picture("console");

    // Play again on the running pack: its console comes back, and the backend still runs one game.
    ASSERT_TRUE(window->click(find("byText('[data-testid=game-console] button', 'Close')"))) << logs();
    ASSERT_TRUE(window->wait_for(find("document.querySelector('[data-testid=game-console]') === null || null")))
        << logs();
    ASSERT_TRUE(window->click(find("byText('button', 'Play', containing('[data-testid=pack-card]', 'Stone Valley'))")))
        << logs();
    ASSERT_TRUE(window->wait_for(css("[data-testid=game-console]"))) << logs();
    EXPECT_TRUE(shows("[data-testid=console-pill]", running)) << logs();
    const auto sessions = window->invoke("running_sessions", json::object());
    ASSERT_TRUE(sessions && sessions->is_array()) << logs();
    EXPECT_EQ(sessions->size(), 1u) << sessions->dump();
    picture("console-play-again");
    ASSERT_TRUE(window->click(find("byText('button', 'Stop', document.querySelector('[data-testid=game-console]'))")))
        << logs();
    EXPECT_TRUE(shows("[data-testid=console-pill]", "Killed")) << logs();
    EXPECT_EQ(window->execute(
                  "return byText('button', 'Stop', document.querySelector('[data-testid=game-console]')) === null;"),
              json(true));
    picture("console-stopped");

    // The identity platform now refuses the renewal: Play starts the game offline and says why.
    signed_in = false;
    ASSERT_TRUE(window->click(find("byText('[data-testid=game-console] button', 'Close')"))) << logs();
    ASSERT_TRUE(window->click(find("byText('button', 'Play', containing('[data-testid=pack-card]', 'Stone Valley'))")))
        << logs();
    ASSERT_TRUE(shows("[data-testid=toast]", "Playing offline", false)) << logs();
    EXPECT_TRUE(
        shows("[data-testid=toast-body]", "The Minecraft sign-in could not be renewed: refresh http 400", false))
        << logs();
    EXPECT_TRUE(shows("[data-testid=console-output] [data-kind=system]",
                      "Starting the game offline. The Minecraft sign-in could not be renewed: refresh http 400", false))
        << logs();
    EXPECT_TRUE(shows("[data-testid=console-output] [data-kind=stdout]", "waiting", false)) << logs();
    const std::string offline_arguments = read_file(instance / "args.txt");
    EXPECT_NE(offline_arguments.find("--username\nTarnie\n--uuid\n00000000000000000000000000000000\n"),
              std::string::npos)
        << offline_arguments;
    EXPECT_NE(offline_arguments.find("--accessToken\n0\n--userType\nlegacy\n"), std::string::npos) << offline_arguments;
    picture("console-offline");
    ASSERT_TRUE(window->click(find("byText('button', 'Stop', document.querySelector('[data-testid=game-console]'))")))
        << logs();
    EXPECT_TRUE(shows("[data-testid=console-pill]", "Killed")) << logs();

    // Microsoft refuses the saved sign-in itself: the toast's title and body each fit their one
    // line whole in this engine's fonts, the full reason its tooltip and the console's line.
    auth.identity.route("POST", kTokenPath, FakeReply::json(oauth_error("invalid_grant"), 400));
    ASSERT_TRUE(window->click(find("byText('[data-testid=game-console] button', 'Close')"))) << logs();
    ASSERT_TRUE(window->click(find("byText('button', 'Play', containing('[data-testid=pack-card]', 'Stone Valley'))")))
        << logs();
    const std::string reason = "Microsoft no longer accepts the saved sign-in. Link your account again to play online.";
    ASSERT_TRUE(shows("[data-testid=toast-title]", "Playing offline: sign-in expired")) << logs();
    // The focus on it holds the toast while it is read at both of the window's sizes.
    ASSERT_EQ(window->execute("const toast = containing('[data-testid=toast]', 'sign-in expired');"
                              "toast.querySelector('button[aria-label=Dismiss]').focus(); return true;"),
              json(true));
    const auto toast_lines = [&] {
        return window->execute(R"(const toast = containing('[data-testid=toast]', 'sign-in expired');
            const line = (id) => {
              const text = toast.querySelector(`[data-testid=${id}]`);
              return { text: text.textContent, cut: text.scrollWidth > text.clientWidth,
                       lines: Math.round(text.offsetHeight / parseFloat(getComputedStyle(text).lineHeight)) };
            };
            return { title: line('toast-title'), body: line('toast-body'),
                     tooltip: toast.querySelector('[data-testid=toast-text]').title };)");
    };
    const json whole_lines = {{"title", {{"text", "Playing offline: sign-in expired"}, {"cut", false}, {"lines", 1}}},
                              {"body", {{"text", "Link your account again in Profile."}, {"cut", false}, {"lines", 1}}},
                              {"tooltip", reason}};
    EXPECT_EQ(toast_lines(), whole_lines) << logs();
    EXPECT_TRUE(shows("[data-testid=console-output] [data-kind=system]", "Starting the game offline. " + reason, false))
        << logs();
    EXPECT_TRUE(shows("[data-testid=console-output] [data-kind=stdout]", "waiting", false)) << logs();
    picture("relink-toast");
    const auto resize = [&](int width, int height) {
        webdriver("POST", window->session_url() + "/window/rect", {{"width", width}, {"height", height}});
        for (int attempt = 0; attempt < 50; ++attempt) {
            const auto rect = webdriver("GET", window->session_url() + "/window/rect");
            if (rect && rect->value("width", 0) == width && rect->value("height", 0) == height) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    };
    ASSERT_TRUE(resize(1100, 720)) << logs();
    EXPECT_EQ(toast_lines(), whole_lines) << logs();
    picture("relink-toast-1100x720");
    ASSERT_TRUE(resize(1460, 920)) << logs();
    ASSERT_TRUE(window->click(find("containing('[data-testid=toast]', 'sign-in expired').querySelector('button')")))
        << logs();
    ASSERT_TRUE(window->click(find("byText('button', 'Stop', document.querySelector('[data-testid=game-console]'))")))
        << logs();
    EXPECT_TRUE(shows("[data-testid=console-pill]", "Killed")) << logs();

    // Unlink: the account and its cache are gone.
    ASSERT_TRUE(window->click(find("byText('[data-testid=game-console] button', 'Close')"))) << logs();
    show_tab("profile");
    ASSERT_TRUE(window->click(find("byText('button', 'Unlink')"))) << logs();
    EXPECT_TRUE(shows("[data-testid=minecraft-chip]", "Not linked")) << logs();
    EXPECT_FALSE(fs::exists(auth::account_cache_path(settings)));
    EXPECT_EQ(window->execute("return document.querySelector('[data-testid=top-bar]').textContent.includes('Tarnie');"),
              json(false));
}

TEST_F(WindowRun, AcceptsTheEditorTermsCreatesAFabricInstanceAddsAndRemovesAModAndOpensItsFolder) {
    const std::string jar = fake_bytes(3000, 21);
    const auto jar_url = modrinth.host("/data/LITHid01/versions/v1/lithium-0.11.jar", jar);
    modrinth.project("LITHid01", "Lithium",
                     json::array({pack_version("v1", {version_file(jar_url, "lithium-0.11.jar", jar)})}));
    // The page looks the mod's licence up itself.
    server.route("GET", "/v2/project/LITHid01",
                 page_json({{"id", "LITHid01"},
                            {"slug", "lithium"},
                            {"title", "Lithium"},
                            {"project_type", "mod"},
                            {"license", {{"id", "LGPL-3.0-only"}, {"name", "GNU LGPL v3"}, {"url", nullptr}}}}));
    mod_hits.push_back(search_hit("LITHid01", "lithium", "Lithium", "mod"));
    open_window();
    if (HasFatalFailure()) return;

    // The terms gate, then the editor.
    ASSERT_TRUE(window->click(css("[data-nav=editor]"))) << logs();
    ASSERT_TRUE(window->click(css("[role=dialog] input[type=checkbox]"))) << logs();
    ASSERT_TRUE(window->click(find("byText('[role=dialog] button', 'Enter editor')"))) << logs();
    ASSERT_TRUE(window->wait_for(css("[data-testid=tab-view][data-tab=editor]"))) << logs();

    // Create a Fabric instance for the game version the fakes serve.
    ASSERT_TRUE(window->click(
        find("byText('button', 'Create instance', containing('[data-testid=editor-action]', 'New vanilla pack'))")))
        << logs();
    ASSERT_TRUE(window->click(find(fmt::format("byText('[role=dialog] select option', '{}')", kGameVersion))))
        << logs();
    ASSERT_TRUE(window->click(find("byText('[role=dialog] button', 'Fabric')"))) << logs();
    picture("editor-create");
    ASSERT_TRUE(window->click(find("byText('[role=dialog] button', 'Create instance')"))) << logs();
    ASSERT_TRUE(shows("[data-testid=tab-view][data-tab=modpacks] [data-testid=pack-card]", "Fabric 1.20.1", false))
        << logs();
    const fs::path instance = data / "instances" / "Fabric 1.20.1 (fabric)";
    const json library = stored_library();
    ASSERT_TRUE(library.contains("installed") && library["installed"].size() == 1) << library.dump();
    EXPECT_EQ(library["installed"][0].value("instancePath", ""), instance.string());
    EXPECT_EQ(library["installed"][0].value("origin", ""), "created");
    ASSERT_TRUE(fs::is_directory(instance)) << instance;
    EXPECT_NE(read_file(instance / "tarnwick-pack.json").find(kFabricLoaderVersion), std::string::npos);

    // Add the mod from the (fake) Modrinth search: its jar lands in the instance.
    show_tab("editor");
    ASSERT_TRUE(window->click(find("containing('[data-testid=editor-pack]', 'Fabric 1.20.1')"))) << logs();
    ASSERT_TRUE(window->click(find("byText('button', 'Add mod')"))) << logs();
    ASSERT_TRUE(window->click(find("byText('button', 'Add', containing('[data-testid=mod-hit]', 'Lithium'))")))
        << logs();
    ASSERT_TRUE(shows("[data-testid=mod-hit]", "Added", false)) << logs() << server_log();
    EXPECT_EQ(read_file(instance / "mods/lithium-0.11.jar"), jar);
    picture("editor-add-mod");
    ASSERT_TRUE(window->click(css("[role=dialog] button[aria-label=Close]"))) << logs();
    ASSERT_TRUE(shows("[data-testid=mod-row]", "lithium-0.11.jar", false)) << logs();
    EXPECT_TRUE(shows("[data-testid=mod-row]", "modrinth:LITHid01", false));
    picture("editor-instance");

    // Remove it after the confirm: the jar is gone from the disk and from the list.
    ASSERT_TRUE(window->click(css("[data-testid=mod-row] button[aria-label='Remove mod']"))) << logs();
    ASSERT_TRUE(window->click(find("byText('[role=dialog] button', 'Remove')"))) << logs();
    ASSERT_TRUE(window->wait_for("return document.querySelectorAll('[data-testid=mod-row]').length === 0;")) << logs();
    EXPECT_FALSE(fs::exists(instance / "mods/lithium-0.11.jar"));
    EXPECT_TRUE(fs::is_directory(instance));

    // Open folder goes to the file manager (the test build's stand-in) with the instance's path.
    ASSERT_TRUE(window->click(find("byText('button', 'Open folder')"))) << logs();
    EXPECT_TRUE(was_opened("plugin:opener|reveal_item_in_dir", instance.string())) << opened().dump();
}

// The question before a pack's removal holds the keyboard in the window's engine too: Tab goes
// round its two buttons, showing the ring where it lands, also where it goes round from the last
// to the first, and Escape answers Cancel, the focus going back to the pack's Remove.
TEST_F(WindowRun, TheConfirmQuestionKeepsTheKeyboardAndShowsWhereItIs) {
    open_window();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(store_one_pack_and_reload(*window, data / "instances" / "Sky")) << logs();
    show_tab("modpacks");
    const std::string remove = "document.querySelector('[data-testid=pack-card] button[aria-label=Remove]')";
    ASSERT_TRUE(window->click(find(remove))) << logs();
    ASSERT_TRUE(window->wait_for(find("byText('[role=dialog] button', 'Remove') === document.activeElement")))
        << logs();
    // The driver's Tab and Escape keys (U+E004, U+E00C), in UTF-8.
    const std::string tab = "\xEE\x80\x84", escape = "\xEE\x80\x8C";
    for (const char* label : {"Cancel", "Remove", "Cancel"}) {
        ASSERT_TRUE(window->type(find("document.activeElement"), tab)) << logs();
        EXPECT_TRUE(window->wait_for(find(fmt::format("document.activeElement === byText('[role=dialog] button', '{}') "
                                                      "&& document.activeElement.matches(':focus-visible')",
                                                      label)),
                                     5))
            << label << " after a Tab" << logs();
        // Both have a border of another colour than the ring's (grey, rose): the ring stands off
        // it on the band of the page's ground, as this engine draws it.
        const auto ring = window->execute(R"(const style = getComputedStyle(document.activeElement);
            return [style.outlineStyle, style.outlineWidth, style.outlineOffset,
                    /rgb\(8, 8, 10\) 0px 0px 0px 8px/.test(style.boxShadow)];)");
        EXPECT_EQ(ring, json({"solid", "2px", "2px", true})) << label << logs();
    }
    ASSERT_TRUE(window->screenshot(fs::path(TARNWICK_BINARY_DIR) / "shell-e2e-confirm-cancel-focus.png"));
    ASSERT_TRUE(window->type(find("document.activeElement"), escape)) << logs();
    EXPECT_TRUE(window->wait_for(
        find("document.querySelector('[role=dialog]') === null && document.activeElement === " + remove)))
        << logs();
    EXPECT_EQ(stored_library()["installed"].size(), 1u) << stored_library().dump();
}

// Played by the keyboard alone, the console keeps the keyboard's place in the window's engine:
// Enter on the pack's Play puts it on the console's first control, Stop by Enter leaves it in the
// console, on Close, once the game has ended, and Close by Enter takes it back to the pack's Play,
// each showing the ring.
TEST_F(WindowRun, TheConsoleKeepsTheKeyboardsPlaceFromPlayToStopAndClose) {
    const fs::path instance = launch.make_instance(
        "Sky", fmt::format(R"({{"minecraft":"{}","title":"Sky"}})", kGameVersion), "wait");
    open_window();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(store_one_pack_and_reload(*window, instance)) << logs();
    show_tab("modpacks");
    const std::string play = "byText('button', 'Play', document.querySelector('[data-testid=pack-card]'))";
    const auto focus_on = [&](const std::string& control) {
        return window
            ->wait_for(find(fmt::format(
                "document.activeElement === {} && document.activeElement.matches(':focus-visible')", control)))
            .has_value();
    };
    const auto console_button = [](const char* label) {
        return fmt::format("byText('[data-testid=game-console] button', '{}')", label);
    };
    ASSERT_TRUE(keyboard_focus(*window, find(play))) << logs();
    ASSERT_TRUE(window->type(find("document.activeElement"), kEnterKey)) << logs();
    ASSERT_TRUE(window->wait_for(css("[data-testid=game-console]"))) << logs();
    EXPECT_TRUE(focus_on(console_button("Auto-scroll"))) << logs();
    ASSERT_TRUE(shows("[data-testid=console-output] [data-kind=stdout]", "waiting", false)) << logs();
    picture("console-play-focus");

    for (int press = 0; press < 3; ++press) ASSERT_TRUE(window->type(find("document.activeElement"), kTabKey));
    ASSERT_TRUE(focus_on(console_button("Stop"))) << logs();
    ASSERT_TRUE(window->type(find("document.activeElement"), kEnterKey)) << logs();
    ASSERT_TRUE(shows("[data-testid=console-pill]", "Killed")) << logs();
    EXPECT_TRUE(focus_on(console_button("Close"))) << logs();
    picture("console-stop-focus");

    ASSERT_TRUE(window->type(find("document.activeElement"), kEnterKey)) << logs();
    ASSERT_TRUE(window->wait_for(find("document.querySelector('[data-testid=game-console]') === null || null")))
        << logs();
    EXPECT_TRUE(focus_on(play)) << logs();
}

// The hero holds its slide while the keyboard is on one of its controls or the pointer rests on
// it, and steps again once both have left. Its beat is shortened here (the page's timers of the
// hero's 7 s run every 300 ms), so that a few seconds hold many beats.
TEST_F(WindowRun, TheHeroHoldsItsSlideWhileTheKeyboardOrThePointerIsOnIt) {
    open_window();
    if (HasFatalFailure()) return;
    show_tab("settings");
    ASSERT_EQ(window->execute("const every = window.setInterval;"
                              "window.setInterval = (run, ms, ...rest) => every(run, ms === 7000 ? 300 : ms, ...rest);"
                              "return true;"),
              json(true));
    show_tab("discover");
    const std::string dot =
        "document.querySelector('[aria-roledescription=carousel] [aria-current=true]')?.getAttribute('aria-label')";
    const auto current = [&] { return window->execute("return " + dot + ";").value_or(json()); };
    const auto steps_from = [&](const json& slide) {
        return window->wait_for(find(fmt::format("{} !== {} || null", dot, slide.dump())), 10).has_value();
    };
    const auto holds = [&](const json& slide) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        return current() == slide;
    };
    // The pointer where nothing of the hero is: on the sidebar's first entry.
    const auto point_at = [&](const std::string& script) {
        const auto target = window->execute(script);
        if (!target || !target->contains(kWebDriverElementKey)) return false;
        const json move = {{"type", "pointerMove"}, {"origin", *target}, {"x", 0}, {"y", 0}, {"duration", 0}};
        const json actions = {{"actions",
                               {{{"type", "pointer"},
                                 {"id", "mouse"},
                                 {"parameters", {{"pointerType", "mouse"}}},
                                 {"actions", {move}}}}}};
        const auto answer = webdriver("POST", window->session_url() + "/actions", actions);
        return answer && !(answer->is_object() && answer->contains("error"));
    };
    ASSERT_TRUE(point_at(css("[data-nav=discover]"))) << logs();
    ASSERT_TRUE(steps_from(current())) << "the hero does not step at all" << logs();

    // The keyboard on the slide's button: neither the slide nor the button changes.
    const std::string button = "document.querySelector('[aria-roledescription=carousel] [data-slide] button')";
    ASSERT_TRUE(keyboard_focus(*window, find(button))) << logs();
    // A change under way as the keyboard came has ended by then: the text is the slide's.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const json held = current();
    const auto label = window->execute(find(button + ".textContent"));
    EXPECT_TRUE(holds(held)) << logs();
    EXPECT_EQ(window->execute(find(button + ".textContent")), label);
    EXPECT_EQ(window->execute(find("document.activeElement === " + button)), json(true));
    picture("hero-held-focus");
    ASSERT_TRUE(window->type(find("document.activeElement"), std::string(kShiftKey) + kTabKey)) << logs();
    ASSERT_EQ(window->execute(find("document.querySelector('[aria-roledescription=carousel]')"
                                   ".contains(document.activeElement)")),
              json(false));
    EXPECT_TRUE(steps_from(held)) << logs();

    // The pointer on the hero's text, then off it again.
    ASSERT_TRUE(point_at(css("[aria-roledescription=carousel] [data-slide]"))) << logs();
    const json pointed = current();
    EXPECT_TRUE(holds(pointed)) << logs();
    ASSERT_TRUE(point_at(css("[data-nav=discover]"))) << logs();
    EXPECT_TRUE(steps_from(pointed)) << logs();
}

}  // namespace
}  // namespace tarnwick::testing

#endif  // TARNWICK_LAUNCHER_TEST_PATH
