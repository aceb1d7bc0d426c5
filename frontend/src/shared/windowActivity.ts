import "./endless.css";

/**
 * Whether the window is in front of the player: shown and holding the focus. A launcher left open
 * behind the game it started must not spend the game's processor on ornaments, so the endless
 * motions hold still while it is not: the stepped ones (endlessBeat.ts) hear of each change, what
 * a style sheet moves pauses under the root attribute (endless.css), and a timer that moves
 * something asks `isWindowActive`.
 */
export const WINDOW_REST_ATTRIBUTE = "data-window-rest";

let focused = true;
let visible = true;
let watching = false;

/** True while the window is shown and focused. */
export const isWindowActive = () => focused && visible;

const listeners = new Set<() => void>();

/** Calls `listener` whenever the window comes to the front or leaves it; returns its removal. */
export function onWindowActivityChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function apply() {
  const active = isWindowActive();
  if (document.documentElement.hasAttribute(WINDOW_REST_ATTRIBUTE) !== active) return;
  document.documentElement.toggleAttribute(WINDOW_REST_ATTRIBUTE, !active);
  for (const listener of listeners) listener();
}

// Focus and blur of the page's elements reach the window in the capture phase only: a listener
// of the window's own target phase hears the window's focus alone.
const onFocusChange = (event: FocusEvent) => {
  if (event.target !== window) return;
  focused = event.type === "focus";
  apply();
};
const onVisibilityChange = () => {
  visible = document.visibilityState === "visible";
  apply();
};

/** Starts following the window's focus and visibility; once per page, before the first render. */
export function watchWindowActivity(): void {
  if (watching) return;
  watching = true;
  window.addEventListener("focus", onFocusChange);
  window.addEventListener("blur", onFocusChange);
  document.addEventListener("visibilitychange", onVisibilityChange);
  focused = document.hasFocus();
  visible = document.visibilityState === "visible";
  apply();
}
