/*
 * Checks how the page and the backend talk: JSON messages from the page are read against a key,
 * calls are routed to a plugin or to the backend's dispatcher, and events and answers go back as
 * scripts for the page to run. The outbox tests let an event sink and a responder write into one
 * PageOutbox and then take the scripts out. No window is opened: lambdas stand in for the wake-up,
 * the opener and the dispatcher.
 */
#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "shell/bridge.hpp"
#include "shell/call_router.hpp"

namespace {

using namespace tarnwick;
using namespace tarnwick::shell;

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Wraps the members in `body` in an object that starts with the right key. The doubled braces are
// fmt's escape for literal ones, so `body` comes without outer braces: "kind":"drag" becomes
// {"key":"0123...","kind":"drag"}.
std::string message(std::string_view body) { return fmt::format(R"({{"key":"{}",{}}})", kKey, body); }

TEST(BridgeMessages, ReadsInvokeAndWindowMessages) {
    auto invoke = read_bridge_message(message(R"("kind":"invoke","id":7,"cmd":"system_info","args":{"a":1})"), kKey);
    ASSERT_TRUE(invoke) << invoke.error();
    EXPECT_EQ(invoke->kind, BridgeMessageKind::invoke);
    EXPECT_EQ(invoke->id, 7u);
    EXPECT_EQ(invoke->command, "system_info");
    EXPECT_EQ(invoke->args, nlohmann::json({{"a", 1}}));

    auto no_args = read_bridge_message(message(R"("kind":"invoke","id":1,"cmd":"x")"), kKey);
    ASSERT_TRUE(no_args);
    EXPECT_EQ(no_args->args, nlohmann::json::object());

    auto resize = read_bridge_message(message(R"("kind":"resize","edge":"se")"), kKey);
    ASSERT_TRUE(resize);
    EXPECT_EQ(resize->kind, BridgeMessageKind::resize);
    EXPECT_EQ(resize->edge, "se");
    EXPECT_EQ(read_bridge_message(message(R"("kind":"drag")"), kKey)->kind, BridgeMessageKind::drag);
}

TEST(BridgeMessages, RefusesMessagesWithoutThisRunsKeyOrOfUnknownShape) {
    // Same length as the key and equal up to the last character, where f becomes 0: a comparison
    // that stopped early or checked the length alone would let it through.
    const std::string wrong_key = std::string(kKey.substr(0, 63)) + "0";
    const std::string cases[] = {
        R"({"kind":"invoke","id":1,"cmd":"system_info"})",
        fmt::format(R"({{"key":"{}","kind":"invoke","id":1,"cmd":"system_info"}})", wrong_key),
        R"({"key":"","kind":"invoke","id":1,"cmd":"system_info"})",
        fmt::format(R"({{"key":"{}","kind":"invoke","id":1,"cmd":"system_info"}})", kKey.substr(0, 10)),
        message(R"("kind":"invoke","id":-1,"cmd":"x")"),
        message(R"("kind":"invoke","id":1,"cmd":5)"),
        message(R"("kind":"resize","edge":"middle")"),
        message(R"("kind":"start_dragging")"),
        "not json",
        R"(["array"])",
    };
    for (const auto& text : cases) EXPECT_FALSE(read_bridge_message(text, kKey)) << text;
    // An empty expected key never matches, even an empty given one.
    EXPECT_FALSE(bridge_key_matches("", ""));
}

// Arguments nested `levels` deep: lists inside lists.
std::string nested_args(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(BridgeMessages, AMessageNestedTooDeeplyIsAnsweredWithARefusal) {
    const std::string refusal = "bridge: message nested deeper than 127 levels";
    // The message object is one level: its arguments may take 126 more.
    auto deepest = read_bridge_message(message(R"("kind":"invoke","id":3,"cmd":"x","args":)" + nested_args(126)), kKey);
    ASSERT_TRUE(deepest) << deepest.error();
    EXPECT_EQ(deepest->refusal, std::nullopt);
    EXPECT_EQ(deepest->args.dump().size(), 2u * 126);

    // With the message object and the object in args, 127 lists make 129 levels, past the limit;
    // 200,000 could exhaust the stack of a reader that recurses once per level.
    for (const std::size_t levels : {127, 200'000}) {
        auto refused = read_bridge_message(
            message(R"("kind":"invoke","id":9,"cmd":"x","args":{"a":)" + nested_args(levels) + "}"), kKey);
        // Too deep is still a successful read here: the id survives and the reason sits in
        // `refusal`, so the caller can answer that call instead of leaving the page waiting.
        ASSERT_TRUE(refused) << levels << ": " << refused.error();
        EXPECT_EQ(refused->kind, BridgeMessageKind::invoke);
        EXPECT_EQ(refused->id, 9u) << "the call is answered";
        EXPECT_EQ(refused->refusal, refusal) << levels;
    }

    // Nobody to answer: refused as any other unusable message.
    const std::string deep = nested_args(200'000);
    // A resize carries no id and the second message leaves its id out, so the depth refusal comes
    // back as the read's error. In the third the nesting is too deep as well, but the key's error
    // wins.
    const std::vector<std::pair<std::string, std::string>> unanswerable = {
        {message(R"("kind":"resize","edge":"n","x":)" + deep), refusal},
        {message(R"("kind":"invoke","cmd":"x","args":)" + deep), refusal},
        {fmt::format(R"({{"key":"wrong","kind":"invoke","id":1,"cmd":"x","args":{}}})", deep),
         "bridge: message without the page's key"},
    };
    for (const auto& [text, error] : unanswerable) {
        const auto read = read_bridge_message(text, kKey);
        ASSERT_FALSE(read) << text.substr(0, 60);
        EXPECT_EQ(read.error(), error) << text.substr(0, 60);
    }
}

TEST(BridgeMessages, KeysAreFreshAndLong) {
    auto a = make_bridge_key();
    auto b = make_bridge_key();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 64u);
    EXPECT_NE(*a, *b);
}

TEST(BridgeOrigins, TrustsOnlyTheEmbeddedPageOrTheDevelopmentServer) {
    EXPECT_TRUE(page_uri_trusted("tarnwick://localhost/index.html", ""));
    EXPECT_TRUE(page_uri_trusted("tarnwick://localhost", ""));
    // The host has to match whole: this one merely begins with localhost, as port 30200 below
    // begins with 3020.
    EXPECT_FALSE(page_uri_trusted("tarnwick://localhost.evil.test/index.html", ""));
    EXPECT_FALSE(page_uri_trusted("https://example.test/", ""));
    EXPECT_FALSE(page_uri_trusted("http://localhost:3020/", ""));
    EXPECT_TRUE(page_uri_trusted("http://localhost:3020/src/main.tsx", "http://localhost:3020/"));
    EXPECT_FALSE(page_uri_trusted("http://localhost:30200/", "http://localhost:3020/"));
}

TEST(BridgeScripts, CarryTextAsStringLiterals) {
    // The text goes in as a string, not as an object: JSON quotes gain a backslash, and a line
    // break becomes a backslash and an n, since a raw one would end the JavaScript literal.
    EXPECT_EQ(answer_script(3, true, R"({"a":"</script>"})"),
              R"js(window.__TARNWICK_RECEIVE__.answer(3, true, "{\"a\":\"</script>\"}");)js");
    EXPECT_EQ(answer_script(4, false, "bad \"quote\"\n"),
              R"js(window.__TARNWICK_RECEIVE__.answer(4, false, "bad \"quote\"\n");)js");
    EXPECT_EQ(event_script("launch:line", 9, "null"),
              R"js(window.__TARNWICK_RECEIVE__.event("launch:line", 9, "null");)js");
    const auto script = injected_bridge_script(kKey, "");
    EXPECT_NE(script.find(std::string(kKey)), std::string::npos);
    EXPECT_EQ(script.find('@'), std::string::npos) << "every placeholder is filled";
}

TEST(EventNames, AllowLettersDigitsAndFourMarks) {
    for (const char* name : {"install:progress", "launch:line", "a-b/c_d:9"})
        EXPECT_TRUE(valid_event_name(name)) << name;
    for (const char* name : {"", "bad name", "x.y", "evil\");"}) EXPECT_FALSE(valid_event_name(name)) << name;
}

// The page relies on an event sent before a call's answer reaching it first, from any thread.
TEST(PageOutbox, KeepsTheOrderOfEventsAndAnswersAcrossThreads) {
    int wakes = 0;
    PageOutbox outbox([&wakes] { ++wakes; });
    const EventSink app = make_event_sink(outbox);
    const Responder responder = make_responder(outbox, 12);
    std::thread worker([&] {
        app.send("install:progress", R"({"phase":"done"})");
        app.send("bad name", "{}");  // dropped
        responder.resolve(R"({"ok":true})");
        // A responder answers once: this call leaves no script, so two remain of the four calls.
        responder.reject("second answer ignored");
    });
    worker.join();
    const auto scripts = outbox.take();
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0], event_script("install:progress", 1, R"({"phase":"done"})"));
    EXPECT_EQ(scripts[1], answer_script(12, true, R"({"ok":true})"));
    // The wake-up fires when something enters an empty queue, so the event and the answer share
    // one. Taking the scripts rearms it, which the send below shows with the second wake.
    EXPECT_EQ(wakes, 1);
    EXPECT_TRUE(outbox.take().empty());
    app.send("launch:line", "{}");
    EXPECT_EQ(wakes, 2);
}

// A burst reaches the page as one script that runs its events and answers in the order sent.
TEST(PageOutbox, JoinsWhatIsQueuedIntoOneScriptInOrder) {
    int wakes = 0;
    PageOutbox outbox([&wakes] { ++wakes; });
    const EventSink app = make_event_sink(outbox);
    const Responder responder = make_responder(outbox, 7);
    EXPECT_EQ(outbox.take_as_one_script(), "");
    app.send("launch:line", R"({"line":"one"})");
    responder.resolve("null");
    app.send("launch:line", R"({"line":"two"})");
    // Each script ends in a newline, the last one too. The events are numbered 1 and 2 across the
    // answer between them, which takes no number.
    EXPECT_EQ(outbox.take_as_one_script(), event_script("launch:line", 1, R"({"line":"one"})") + "\n" +
                                               answer_script(7, true, "null") + "\n" +
                                               event_script("launch:line", 2, R"({"line":"two"})") + "\n");
    EXPECT_EQ(outbox.take_as_one_script(), "");
    EXPECT_EQ(wakes, 1);
}

// What a call's responder was given. `answered` tells a call nobody answered from one answered
// with a failure, where `ok` is false as well.
struct Answer {
    bool answered = false;
    bool ok = false;
    std::string text;
};

// Builds a call without setting its app sink. The responder keeps a reference to `answer`, which
// must therefore outlive the call and any copy of its responder.
CommandCall call_of(std::string name, nlohmann::json args, Answer& answer) {
    CommandCall call;
    call.name = std::move(name);
    call.payload.value = std::move(args);
    call.responder = Responder([&answer](bool ok, std::string text) { answer = {true, ok, std::move(text)}; });
    return call;
}

TEST(CallRouter, ChecksPluginNamesAndSendsTheRestToTheDispatcher) {
    PluginSet plugins;
    add_event_plugin(plugins);
    std::vector<std::string> opened;
    add_opener_url_plugin(plugins, [&opened](const std::string& url) -> Result<void> {
        opened.push_back(url);
        return {};
    });
    std::vector<std::string> dispatched;
    // Returning false means no such command. The call is taken by value, so the router needs a
    // responder of its own to answer "not found" afterwards. The name is noted before the check so
    // that unknown commands show up in `dispatched` too.
    const BackendDispatch dispatch = [&dispatched](CommandCall call) {
        dispatched.push_back(call.name);
        if (call.name != "system_info") return false;
        call.responder.resolve("{}");
        return true;
    };
    struct Case {
        const char* name;
        nlohmann::json args;
        bool ok;
        std::string text;
    };
    // The expected text shows how far a call gets: refused by the ACL, not available in this
    // shell, an error from the plugin or an answer. An empty {} as args is a null value, and
    // unlisten then reports its key as missing.
    const Case cases[] = {
        {"plugin:window|set_title", {{"title", "x"}}, false, "Command plugin:window|set_title not allowed by ACL"},
        {"plugin:window|start_dragging", {}, false, "Command plugin:window|start_dragging not allowed by ACL"},
        {"plugin:test|emit", {}, false, "Command plugin:test|emit not allowed by ACL"},
        {"plugin:menu|append", {}, false, "Command plugin:menu|append is not available in this shell"},
        {"plugin:event|listen", {{"event", "install:progress"}, {"handler", 1}}, true, "null"},
        {"plugin:event|listen",
         {{"event", "bad name"}},
         false,
         "invalid args `event` for command `plugin:event|listen`: Event name must include only alphanumeric "
         "characters, `-`, `/`, `:` and `_`."},
        {"plugin:event|unlisten",
         {},
         false,
         "invalid args `event` for command `plugin:event|unlisten`: command plugin:event|unlisten missing required key "
         "event"},
        {"plugin:opener|open_url", {{"url", "https://example.test/"}}, true, "null"},
        {"plugin:opener|open_url",
         {{"url", "ftp://example.test/"}},
         false,
         "Not allowed to open url ftp://example.test/"},
        {"plugin:opener|open_url",
         {{"url", 5}},
         false,
         "invalid args `url` for command `plugin:opener|open_url`: invalid type: number, expected a string"},
        {"system_info", {}, true, "{}"},
        {"install_modpack_typo", {}, false, "Command install_modpack_typo not found"},
    };
    for (const auto& c : cases) {
        Answer answer;
        route_page_call(plugins, dispatch, call_of(c.name, c.args, answer));
        EXPECT_TRUE(answer.answered) << c.name;
        EXPECT_EQ(answer.ok, c.ok) << c.name;
        EXPECT_EQ(answer.text, c.text) << c.name;
    }
    // The ftp address and the number never reached the opener, and names starting with plugin:
    // never reached the dispatcher, not even the refused ones.
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.test/"});
    EXPECT_EQ(dispatched, (std::vector<std::string>{"system_info", "install_modpack_typo"}));
}

TEST(CallRouter, PageEventsReachEveryListenerThroughTheApplicationHandle) {
    PluginSet plugins;
    add_event_plugin(plugins);
    PageOutbox outbox([] {});
    Answer answer;
    auto call = call_of("plugin:event|emit", {{"event", "page:ping"}, {"payload", {{"n", 1}}}}, answer);
    call.app = make_event_sink(outbox);
    // This dispatcher knows no command: had the emit reached it, the answer would be a failure.
    route_page_call(
        plugins, [](CommandCall) { return false; }, std::move(call));
    EXPECT_TRUE(answer.ok);
    const auto scripts = outbox.take();
    // The answer goes to the call's own responder, not to the outbox, so the event is the one
    // script there, carrying the value under `payload` as JSON text.
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0], event_script("page:ping", 1, R"({"n":1})"));
}

}  // namespace
