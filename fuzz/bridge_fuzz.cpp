// The page's bridge messages and the argument readers of every command: a message either is
// refused or, when it is a call, gets exactly one answer for its id, and every script sent back to
// the page (answers and events) is valid script: a call of the receiver with JSON literals.
//
// Commands that only read or report are run for real against a scratch data folder; the others
// (network, game processes, file changes) have their arguments read exactly as the dispatcher
// reads them and answer without running.
#include <stdlib.h>

#include <chrono>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "app/command_arguments.hpp"
#include "app/dispatcher.hpp"
#include "common/detached_workers.hpp"
#include "fuzz_support.hpp"
#include "instances/instance_creation.hpp"
#include "instances/mod_editing.hpp"
#include "launch/launch_pipeline.hpp"
#include "shell/bridge.hpp"
#include "shell/call_router.hpp"
#include "shell/secrets_plugin.hpp"

// A message nested deeper than the stack can follow must be refused, not crash the window. With
// the switch at 0, inputs deeper than kShallowDepth are passed over.
#ifndef TARNWICK_FUZZ_CHECK_DEEP_BRIDGE_MESSAGE
#define TARNWICK_FUZZ_CHECK_DEEP_BRIDGE_MESSAGE 1
#endif

namespace {

using namespace tarnwick;
using fuzzing::as_text;

constexpr std::string_view kKey = "fuzz-key";
constexpr std::size_t kShallowDepth = 256;
constexpr std::string_view kReceiver = "window.__TARNWICK_RECEIVE__.";

// Commands that only read or report, run as the shell runs them.
const std::set<std::string, std::less<>> kRunForReal{"system_info",      "instance_dir",  "ensure_instance_dir",
                                                     "mc_auth_cached",   "mc_auth_clear", "cancel_install",
                                                     "running_sessions", "kill_instance", "read_instance_manifest"};

// The others: their arguments as the dispatcher reads them, first failure first.
Result<std::string> read_arguments_only(std::string_view name, const CommandPayload& payload) {
    const auto checked = [](const auto& result) -> Result<std::string> {
        if (!result) return fail(result.error());
        return std::string("null");
    };
    if (name == "detect_java") return checked(optional_text_argument(name, "customPath", payload));
    if (name == "mc_auth_poll") return checked(text_argument(name, "deviceCode", payload));
    if (name == "create_vanilla_instance")
        return checked(record_argument<instances::CreateVanillaOptions>(name, "options", payload));
    if (name == "add_mod_to_instance")
        return checked(record_argument<instances::AddModOptions>(name, "options", payload));
    if (name == "remove_mod_from_instance")
        return checked(record_argument<instances::RemoveModOptions>(name, "options", payload));
    if (name == "install_modpack") {
        auto slug = text_argument(name, "slug", payload);
        if (!slug) return fail(slug.error());
        return checked(text_argument(name, "jobId", payload));
    }
    if (name == "launch_instance") return checked(record_argument<launch::LaunchOptions>(name, "options", payload));
    return std::string("null");  // mc_auth_begin, mc_auth_refresh: no arguments
}

const std::set<std::string, std::less<>> kArgumentsOnly{"detect_java",
                                                        "mc_auth_begin",
                                                        "mc_auth_poll",
                                                        "mc_auth_refresh",
                                                        "create_vanilla_instance",
                                                        "add_mod_to_instance",
                                                        "remove_mod_from_instance",
                                                        "install_modpack",
                                                        "launch_instance"};

bool dispatch(CommandCall call) {
    if (kRunForReal.contains(call.name)) return dispatch_command(fuzzing::fuzz_settings(), std::move(call));
    if (!kArgumentsOnly.contains(call.name)) return false;
    answer_guarded(call.responder, call.name, [&] { return read_arguments_only(call.name, call.payload); });
    return true;
}

// Takes one JSON string literal off the front of `text`; none when there is no whole valid one.
std::optional<std::string> take_string_literal(std::string_view& text) {
    if (text.empty() || text.front() != '"') return std::nullopt;
    std::size_t at = 1;
    while (at < text.size() && text[at] != '"') at += text[at] == '\\' ? 2 : 1;
    if (at >= text.size()) return std::nullopt;
    const auto literal = text.substr(0, at + 1);
    text.remove_prefix(at + 1);
    const auto value = nlohmann::json::parse(literal, nullptr, false);
    if (value.is_discarded() || !value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

bool take(std::string_view& text, std::string_view expected) {
    if (!text.starts_with(expected)) return false;
    text.remove_prefix(expected.size());
    return true;
}

bool take_number(std::string_view& text) {
    const auto digits = text.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string_view::npos) return false;
    text.remove_prefix(digits);
    return true;
}

// An answer of call `id`: true when `script` is one, after checking it is well formed.
bool check_answer_script(std::string_view script, std::uint64_t id) {
    std::string_view rest = script;
    if (!take(rest, kReceiver) || !take(rest, "answer(")) return false;
    FUZZ_CHECK(take(rest, fmt::format("{}, ", id)), script);
    const bool ok = take(rest, "true, ");
    FUZZ_CHECK(ok || take(rest, "false, "), script);
    const auto text = take_string_literal(rest);
    FUZZ_CHECK(text.has_value() && rest == ");", script);
    if (ok) FUZZ_CHECK(nlohmann::json::accept(*text), script);
    return true;
}

void check_event_script(std::string_view script) {
    std::string_view rest = script;
    FUZZ_CHECK(take(rest, kReceiver) && take(rest, "event("), script);
    const auto name = take_string_literal(rest);
    FUZZ_CHECK(name && shell::valid_event_name(*name), script);
    FUZZ_CHECK(take(rest, ", ") && take_number(rest) && take(rest, ", "), script);
    const auto payload = take_string_literal(rest);
    FUZZ_CHECK(payload && rest == ");" && nlohmann::json::accept(*payload), script);
}

std::size_t nesting_depth(std::string_view text) {
    std::size_t depth = 0, deepest = 0;
    bool in_string = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (in_string) {
            if (c == '\\') ++at;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

void check_message(std::string_view text) {
    static shell::PluginSet plugins = [] {
        shell::PluginSet set;
        shell::add_event_plugin(set);
        shell::add_opener_url_plugin(set, [](const std::string&) -> Result<void> { return {}; });
        shell::add_secrets_plugin(set, fuzzing::fixed_key_stores);
        return set;
    }();

    auto message = shell::read_bridge_message(text, kKey);
    if (!message) {
        FUZZ_CHECK(message.error().starts_with("bridge: "), text);
        return;
    }
    if (message->kind != shell::BridgeMessageKind::invoke) return;

    // As in the window, the outbox outlives every call: a worker may still be leaving the
    // outbox after its answer has been taken.
    static shell::PageOutbox outbox([] {});
    (void)outbox.take();
    // A refused call is answered with its refusal and never run, as the window does.
    if (message->refusal) FUZZ_CHECK(message->refusal->starts_with("bridge: "), text);
    CommandCall call;
    call.name = message->command;
    call.payload.value = std::move(message->args);
    call.app = shell::make_event_sink(outbox);
    call.responder = shell::make_responder(outbox, message->id);
    const Responder responder = call.responder;
    if (message->refusal) responder.reject(std::move(*message->refusal));
    else shell::route_page_call(plugins, dispatch, std::move(call));

    // Worker commands answer from their own thread; a generous bound turns a lost answer into a
    // fault. A worker may still be handing its answer to the outbox when the responder reports it
    // answered, so the wait is for the script itself.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::size_t answers = 0;
    for (;;) {
        for (const auto& script : outbox.take()) {
            if (check_answer_script(script, message->id)) ++answers;
            else check_event_script(script);
        }
        if (answers > 0 || std::chrono::steady_clock::now() >= give_up) break;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    FUZZ_CHECK(responder.answered(), text);
    FUZZ_CHECK(answers == 1, text);
    // The worker lets go of the call only after it has answered; until it has ended, what it holds
    // would count as leaked. Whatever it sent in between is no second answer.
    wait_for_detached_workers();
    for (const auto& script : outbox.take()) {
        FUZZ_CHECK(!check_answer_script(script, message->id), script);
        check_event_script(script);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The account commands would otherwise reach the desktop's keyring.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
#if TARNWICK_FUZZ_CHECK_DEEP_BRIDGE_MESSAGE
    for (const auto& [open, close] : {std::pair{"[", "]"}, std::pair{"{\"a\":", "}"}}) {
        std::string deep;
        for (int i = 0; i < 200000; ++i) deep += open;
        deep += "0";
        for (int i = 0; i < 200000; ++i) deep += close;
        check_message(fmt::format(R"({{"key":"{}","kind":"invoke","id":1,"cmd":"plugin:event|emit",)"
                                  R"("args":{{"event":"x","payload":{}}}}})",
                                  kKey, deep));
    }
#else
    fuzzing::announce_skipped("a message nested deeper than the stack is refused",
                              "TARNWICK_FUZZ_CHECK_DEEP_BRIDGE_MESSAGE");
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = as_text(data, size);
    if (!TARNWICK_FUZZ_CHECK_DEEP_BRIDGE_MESSAGE && nesting_depth(text) > kShallowDepth) return 0;
    check_message(text);
    return 0;
}
