/*
 * Reads messages from the page and builds the scripts that go back to it. read_bridge_message
 * checks the shared key before it looks at the kind, then fills the fields that kind uses. Answers
 * and events become JavaScript calls through answer_script and event_script and wait in
 * PageOutbox, where a mutex guards the queue and the event counter. The key from make_bridge_key
 * has to be the one given to both injected_bridge_script and read_bridge_message, or messages are
 * refused.
 */
#include "shell/bridge.hpp"

#include <array>

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "common/text.hpp"
#include "json/text_reader.hpp"

namespace tarnwick::shell {
namespace {

// A JS (and JSON) string literal of `text`; bytes that are not UTF-8 become U+FFFD.
std::string string_literal(std::string_view text) {
    // Quotes and escapes come from the JSON writer, so a quote inside the text cannot end the
    // literal early. The replace handler matters because the default one throws on invalid UTF-8.
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string origin_of(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return {};
    const auto path_start = url.find('/', scheme_end + 3);
    return std::string(url.substr(0, path_start));
}

// The page side. Kept free of the page's own code: the page reaches it through
// window.__TARNWICK__ (frontend/src/bridge.ts). Everything it needs is captured in the closure,
// so the key cannot be read back from the page's global scope.
// src/shell/bridge_script.js, embedded when the build is configured; "@NAME@" marks the values
// filled in below.
constexpr std::string_view kScriptTemplate =
#include "shell/bridge_script.inc"
    ;

}  // namespace

Result<std::string> make_bridge_key() {
    std::array<unsigned char, 32> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        return fail("bridge key: the system's random source failed");
    std::string key;
    for (const auto byte : bytes) key += fmt::format("{:02x}", byte);
    return key;
}

bool bridge_key_matches(std::string_view expected, std::string_view given) {
    // An empty expected key matches nothing, not even an empty given one. The lengths must agree
    // first because CRYPTO_memcmp reads the same number of bytes from both.
    if (expected.empty() || expected.size() != given.size()) return false;
    return CRYPTO_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

Result<BridgeMessage> read_bridge_message(std::string_view text, std::string_view expected_key) {
    // The parser keeps its own stack, but copying and writing a value recurse once per level: a
    // deep enough message would overflow the stack. Containers at the limit are dropped as they
    // are read, so nothing deeper is ever built.
    bool too_deep = false;
    const nlohmann::json::parser_callback_t within_limit = [&too_deep](int depth, nlohmann::json::parse_event_t event,
                                                                       nlohmann::json&) {
        const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                           event == nlohmann::json::parse_event_t::array_start;
        // The outermost container has depth 0, so depth + 1 is its level. With a limit of 128,
        // level 127 (depth 126) is kept and level 128 is dropped with its contents, while the rest
        // of the message is still read.
        if (!opens || depth + 1 < json::kNestingLimit) return true;
        too_deep = true;
        return false;
    };
    const auto value = nlohmann::json::parse(text, within_limit, false);
    if (value.is_discarded() || !value.is_object()) return fail("bridge: message is not a JSON object");
    const auto key = value.find("key");
    if (key == value.end() || !key->is_string() ||
        !bridge_key_matches(expected_key, key->get_ref<const std::string&>()))
        return fail("bridge: message without the page's key");
    const auto kind = value.find("kind");
    if (kind == value.end() || !kind->is_string()) return fail("bridge: message without a kind");
    const auto& kind_text = kind->get_ref<const std::string&>();

    BridgeMessage message;
    // A container was dropped, so the arguments may be incomplete and the command must not run.
    // Only an invoke with an id has a waiting call that can be given the refusal.
    if (too_deep) {
        const std::string refusal = fmt::format("bridge: message nested deeper than {} levels",
                                                json::kNestingLimit - 1);
        const auto id = value.find("id");
        if (kind_text != "invoke" || id == value.end() || !id->is_number_unsigned()) return fail(refusal);
        message.id = id->get<std::uint64_t>();
        message.refusal = refusal;
        return message;
    }
    if (kind_text == "drag") {
        message.kind = BridgeMessageKind::drag;
        return message;
    }
    if (kind_text == "drag-double-click") {
        message.kind = BridgeMessageKind::drag_double_click;
        return message;
    }
    if (kind_text == "resize") {
        static constexpr std::array<std::string_view, 8> kEdges{"n", "ne", "e", "se", "s", "sw", "w", "nw"};
        const auto edge = value.find("edge");
        if (edge == value.end() || !edge->is_string()) return fail("bridge: resize without an edge");
        message.kind = BridgeMessageKind::resize;
        message.edge = edge->get<std::string>();
        for (const auto known : kEdges)
            if (known == message.edge) return message;
        return fail("bridge: unknown resize edge");
    }
    if (kind_text != "invoke") return fail("bridge: unknown message kind");
    const auto id = value.find("id");
    const auto cmd = value.find("cmd");
    if (id == value.end() || !id->is_number_unsigned()) return fail("bridge: invoke without a call id");
    if (cmd == value.end() || !cmd->is_string()) return fail("bridge: invoke without a command name");
    message.id = id->get<std::uint64_t>();
    message.command = cmd->get<std::string>();
    const auto args = value.find("args");
    // Null and absent arguments become an empty object; another type, such as an array, passes
    // through unchanged, so a handler must not assume an object.
    message.args = args == value.end() || args->is_null() ? nlohmann::json::object() : *args;
    return message;
}

bool page_uri_trusted(std::string_view uri, std::string_view dev_server_url) {
    const std::string origin = origin_of(uri);
    if (origin == kPageOrigin) return true;
    // Without the emptiness test, a URI with no scheme would match when no development server is
    // configured, since both origins would be empty.
    return !dev_server_url.empty() && origin == origin_of(dev_server_url);
}

bool valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (const char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                             c == '/' || c == ':' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

std::string answer_script(std::uint64_t id, bool ok, std::string_view text) {
    return fmt::format("window.__TARNWICK_RECEIVE__.answer({}, {}, {});", id, ok ? "true" : "false",
                       string_literal(text));
}

std::string event_script(std::string_view event, std::uint64_t event_id, std::string_view payload_json) {
    // The payload is quoted as a string though it is already JSON, so the page receives text to
    // parse and not code to evaluate.
    return fmt::format("window.__TARNWICK_RECEIVE__.event({}, {}, {});", string_literal(event), event_id,
                       string_literal(payload_json));
}

std::string injected_bridge_script(std::string_view key, std::string_view dev_server_url) {
    std::string script(kScriptTemplate);
    // string_literal supplies the quotes, so each marker is replaced by a complete literal. The
    // added colon gives the scheme the form of location.protocol, as in tarnwick:.
    replace_all(script, "@PAGE_PROTOCOL@", string_literal(fmt::format("{}:", kPageScheme)));
    replace_all(script, "@DEV_ORIGIN@", string_literal(origin_of(dev_server_url)));
    replace_all(script, "@CHANNEL@", string_literal(kMessageChannel));
    replace_all(script, "@KEY@", string_literal(key));
    return script;
}

void PageOutbox::post(std::string script) {
    bool was_empty = false;
    {
        std::lock_guard lock(mutex_);
        was_empty = scripts_.empty();
        scripts_.push_back(std::move(script));
    }
    // Called after the lock is released, because a wake_ that calls take() on this thread would
    // otherwise lock the mutex twice. Posts made before the next take() find the queue non-empty
    // and add no further wake.
    if (was_empty && wake_) wake_();
}

void PageOutbox::post_event(std::string_view event, std::string payload_json) {
    bool was_empty = false;
    {
        // The id is taken under the same lock as the queue slot, so ids rise in delivery order.
        std::lock_guard lock(mutex_);
        was_empty = scripts_.empty();
        scripts_.push_back(event_script(event, next_event_id_++, payload_json));
    }
    if (was_empty && wake_) wake_();
}

std::vector<std::string> PageOutbox::take() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out(std::make_move_iterator(scripts_.begin()), std::make_move_iterator(scripts_.end()));
    scripts_.clear();
    return out;
}

std::string PageOutbox::take_as_one_script() {
    std::string script;
    for (const auto& one : take()) {
        script += one;
        script += '\n';
    }
    return script;
}

EventSink make_event_sink(PageOutbox& outbox) {
    EventSink sink;
    sink.emit = [&outbox](std::string_view event, std::string payload_json) {
        if (!valid_event_name(event)) return;
        outbox.post_event(event, std::move(payload_json));
    };
    return sink;
}

Responder make_responder(PageOutbox& outbox, std::uint64_t id) {
    // Holds the outbox by reference, so the outbox must outlive the responder and its copies.
    return Responder([&outbox, id](bool ok, std::string text) { outbox.post(answer_script(id, ok, text)); });
}

}  // namespace tarnwick::shell
