#include "shell/bridge.hpp"

#include <array>

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace tarnwick::shell {
namespace {

// A JS (and JSON) string literal of `text`; bytes that are not UTF-8 become U+FFFD.
std::string string_literal(std::string_view text) {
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
constexpr std::string_view kScriptTemplate = R"JS((function () {
  "use strict";
  if (window.top !== window || window.__TARNWICK__) return;
  const devOrigin = @DEV_ORIGIN@;
  if (location.protocol !== @PAGE_PROTOCOL@ && !(devOrigin && location.origin === devOrigin)) return;
  const key = @KEY@;
  // Taken now, before any of the page's code runs, so that later changes to the globals do not
  // reach the key or the answers.
  const channel = window.webkit.messageHandlers[@CHANNEL@];
  const postMessage = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const post = (message) => { message.key = key; postMessage(stringify(message)); };
  const pending = new Map();
  const listeners = new Map();
  let nextCall = 1;
  let nextListener = 1;

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      if (typeof cmd !== "string") { reject("invalid command name"); return; }
      const id = nextCall++;
      pending.set(id, { resolve, reject });
      try {
        post({ kind: "invoke", id, cmd, args: args === undefined || args === null ? {} : args });
      } catch (error) {
        pending.delete(id);
        reject(String(error));
      }
    });
  }

  function removeListener(event, id) {
    const handlers = listeners.get(event);
    if (!handlers) return;
    handlers.delete(id);
    if (handlers.size === 0) listeners.delete(event);
  }

  function unlisten(event, id) {
    removeListener(event, id);
    return invoke("plugin:event|unlisten", { event, eventId: id }).then(() => undefined);
  }

  function listen(event, handler) {
    if (typeof handler !== "function") return Promise.reject("listener must be a function");
    const id = nextListener++;
    let handlers = listeners.get(event);
    if (!handlers) { handlers = new Map(); listeners.set(event, handlers); }
    handlers.set(id, handler);
    return invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: id }).then(
      () => () => unlisten(event, id),
      (error) => { removeListener(event, id); throw error; });
  }

  function answer(id, ok, text) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (!ok) { call.reject(text); return; }
    let value;
    try { value = parse(text); } catch (error) { call.reject("invalid answer: " + String(error)); return; }
    call.resolve(value);
  }

  function deliver(event, id, payloadText) {
    const handlers = listeners.get(event);
    if (!handlers) return;
    let payload;
    try { payload = parse(payloadText); } catch (error) { return; }
    for (const handler of Array.from(handlers.values())) {
      try { handler({ event, id, payload }); } catch (error) { console.error(error); }
    }
  }

  const freeze = (object) => Object.freeze(object);
  Object.defineProperty(window, "__TARNWICK__", {
    value: freeze({ invoke, listen, unlisten }), enumerable: false, writable: false, configurable: false });
  Object.defineProperty(window, "__TARNWICK_RECEIVE__", {
    value: freeze({ answer, event: deliver }), enumerable: false, writable: false, configurable: false });

  // Outside links: a primary click on an anchor that opens a new browsing context (or with Ctrl
  // or Shift) goes to the desktop's default handler instead of the web view.
  document.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event.composedPath().find((node) => node instanceof HTMLAnchorElement);
    if (!anchor || !anchor.href) return;
    if (anchor.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let protocol;
    try { protocol = new URL(anchor.href).protocol; } catch (error) { return; }
    if (!["http:", "https:", "mailto:", "tel:"].includes(protocol)) return;
    event.preventDefault();
    invoke("plugin:opener|open_url", { url: anchor.href }).catch((error) => console.warn(error));
  });

  // The frameless window: the page marks its title bar with the "app-drag" class (and takes
  // controls out of it with "no-drag"); the shell moves the window, and resizes it from a thin
  // band along the edges.
  const band = 5;
  const edgeAt = (x, y) => {
    const w = window.innerWidth, h = window.innerHeight;
    const ns = y < band ? "n" : y >= h - band ? "s" : "";
    const ew = x < band ? "w" : x >= w - band ? "e" : "";
    return ns + ew;
  };
  const cursors = { n: "ns-resize", s: "ns-resize", e: "ew-resize", w: "ew-resize",
                    ne: "nesw-resize", sw: "nesw-resize", nw: "nwse-resize", se: "nwse-resize" };
  let edgeCursor = false;
  document.addEventListener("mousemove", (event) => {
    const edge = event.buttons === 0 ? edgeAt(event.clientX, event.clientY) : "";
    if (edge) {
      document.documentElement.style.cursor = cursors[edge];
      edgeCursor = true;
    } else if (edgeCursor) {
      document.documentElement.style.cursor = "";
      edgeCursor = false;
    }
  }, true);
  document.addEventListener("mousedown", (event) => {
    if (event.button !== 0) return;
    const edge = edgeAt(event.clientX, event.clientY);
    if (edge) {
      event.preventDefault();
      post({ kind: "resize", edge });
      return;
    }
    const target = event.target instanceof Element ? event.target : null;
    const region = target && target.closest(".app-drag, .no-drag");
    if (!region || region.classList.contains("no-drag")) return;
    const control = target.closest("button, a, input, textarea, select, [contenteditable]");
    if (control && region.contains(control)) return;
    event.preventDefault();
    post({ kind: event.detail === 2 ? "drag-double-click" : "drag" });
  });
})();
)JS";

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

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
    if (expected.empty() || expected.size() != given.size()) return false;
    return CRYPTO_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

Result<BridgeMessage> read_bridge_message(std::string_view text, std::string_view expected_key) {
    const auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return fail("bridge: message is not a JSON object");
    const auto key = value.find("key");
    if (key == value.end() || !key->is_string() || !bridge_key_matches(expected_key, key->get_ref<const std::string&>()))
        return fail("bridge: message without the page's key");
    const auto kind = value.find("kind");
    if (kind == value.end() || !kind->is_string()) return fail("bridge: message without a kind");
    const auto& kind_text = kind->get_ref<const std::string&>();

    BridgeMessage message;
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
    message.args = args == value.end() || args->is_null() ? nlohmann::json::object() : *args;
    return message;
}

bool page_uri_trusted(std::string_view uri, std::string_view dev_server_url) {
    const std::string origin = origin_of(uri);
    if (origin == kPageOrigin) return true;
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
    return fmt::format("window.__TARNWICK_RECEIVE__.answer({}, {}, {});", id, ok ? "true" : "false", string_literal(text));
}

std::string event_script(std::string_view event, std::uint64_t event_id, std::string_view payload_json) {
    return fmt::format("window.__TARNWICK_RECEIVE__.event({}, {}, {});", string_literal(event), event_id,
                       string_literal(payload_json));
}

std::string injected_bridge_script(std::string_view key, std::string_view dev_server_url) {
    std::string script(kScriptTemplate);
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

AppHandle make_app_handle(PageOutbox& outbox) {
    AppHandle handle;
    handle.emit = [&outbox](std::string_view event, std::string payload_json) {
        if (!valid_event_name(event)) return;
        outbox.post_event(event, std::move(payload_json));
    };
    return handle;
}

Responder make_responder(PageOutbox& outbox, std::uint64_t id) {
    return Responder([&outbox, id](bool ok, std::string text) { outbox.post(answer_script(id, ok, text)); });
}

}  // namespace tarnwick::shell
