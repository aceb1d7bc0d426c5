(function () {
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
