import { useLayoutEffect, useRef, type RefObject } from "react";

// Every drawer and dialog of the page goes through `useModal`: while one that holds the keyboard
// is open, everything stacked under it (the frame, the console, lower layers) is inert to the
// keyboard, the pointer and assistive technology, and Tab wraps round what is left; Escape goes
// to the top modal alone. What is stacked above the top holding modal (a toast over a drawer) stays
// live, as the pointer already finds it there, and so does a layer marked `data-stays-live`
// wherever it lies (the toasts).

export type ModalOptions = {
  /** Whether the modal shows. */
  open: boolean;
  /** Whether the keyboard stays inside it and the page behind is inert while it shows. */
  holdsFocus: boolean;
  /** The control that takes the focus as it opens; else its first control. */
  initialFocus?: RefObject<HTMLElement | null>;
  /** What Escape does while it is the top modal; without it Escape does nothing there. */
  onEscape?: () => void;
  /**
   * The control that takes the focus back as it closes when the one that opened it is gone, or
   * what finds it then.
   */
  returnFocus?: RefObject<HTMLElement | null> | (() => HTMLElement | null);
  /**
   * What opened it: a new value while it shows opens it afresh, the focus moving in again (unless
   * already there) and going back, as it closes, to the control that had it then.
   */
  openedFor?: unknown;
};

type OpenModal = { panel: HTMLElement; holdsFocus: boolean; onEscape(): (() => void) | undefined };

const openModals: OpenModal[] = [];
let inertElements: Element[] = [];

const FOCUSABLE =
  "a[href], area[href], button, input, select, textarea, iframe, summary, audio[controls], video[controls], [tabindex], [contenteditable]:not([contenteditable='false'])";

function tabbable(element: HTMLElement): boolean {
  if (element.tabIndex < 0 || element.closest("[inert]")) return false;
  if ((element as HTMLButtonElement).disabled || (element instanceof HTMLInputElement && element.type === "hidden")) return false;
  return element.getClientRects().length > 0 && getComputedStyle(element).visibility !== "hidden";
}

/** The controls under `root` that Tab reaches, in the document's order. */
function tabbableIn(root: ParentNode): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(tabbable);
}

const follows = (earlier: Node, later: Node) => (earlier.compareDocumentPosition(later) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;

/** The open modals, lowest first: the layers are laid out in their stacking order. */
function stacked(): OpenModal[] {
  return [...openModals].sort((a, b) => (follows(a.panel, b.panel) ? -1 : 1));
}

/** The topmost open modal that holds the keyboard, if any. */
function topHolding(): OpenModal | undefined {
  return stacked()
    .filter((modal) => modal.holdsFocus)
    .at(-1);
}

/**
 * What lies under a modal: everything before its layer in the document, on the way up from the
 * layer to the body, but a layer that stays live. A modal rendered without the frame's layers
 * stands in its own parent.
 */
function coveredBy(panel: HTMLElement): Element[] {
  const covered: Element[] = [];
  for (let node = panel.closest("[data-layer]") ?? panel.parentElement; node && node !== document.body; node = node.parentElement) {
    for (let before = node.previousElementSibling; before; before = before.previousElementSibling) {
      if (!before.hasAttribute("data-stays-live")) covered.push(before);
    }
  }
  return covered;
}

function updateInert() {
  const top = topHolding();
  const covered = top ? coveredBy(top.panel) : [];
  for (const element of inertElements) if (!covered.includes(element)) element.removeAttribute("inert");
  for (const element of covered) element.setAttribute("inert", "");
  inertElements = covered;
}

// Tab from the last control that is left goes round to the first, Shift+Tab the other way; a focus
// that was lost (its control gone) comes back to the top modal that holds the keyboard.
function wrapTab(event: KeyboardEvent) {
  const top = topHolding();
  if (!top) return;
  const active = document.activeElement;
  const lost = !active || active === document.body || active === document.documentElement;
  const reachable = tabbableIn(lost ? top.panel : document);
  if (!lost && reachable.some((element) => (event.shiftKey ? follows(element, active) : follows(active, element)))) return;
  event.preventDefault();
  // The keyboard moved it: the ring shows there as after any Tab (WebKit would not tell a focus
  // given from script after a key press from one given by the pointer).
  (event.shiftKey ? reachable.at(-1) : reachable[0])?.focus(KEYBOARD_FOCUS);
}

// `focusVisible` is newer than the DOM types in use.
const KEYBOARD_FOCUS = { focusVisible: true } as FocusOptions;

function onKeyDown(event: KeyboardEvent) {
  if (event.key === "Tab" && !event.altKey && !event.ctrlKey && !event.metaKey) wrapTab(event);
  else if (event.key === "Escape" && !event.defaultPrevented) {
    // Only the top modal hears it: a dialog that ignores Escape does not let it close one under it.
    const escape = stacked().pop()?.onEscape();
    if (!escape) return;
    event.preventDefault();
    escape();
  }
}

function add(modal: OpenModal) {
  if (openModals.length === 0) window.addEventListener("keydown", onKeyDown);
  openModals.push(modal);
  updateInert();
}

function remove(modal: OpenModal) {
  openModals.splice(openModals.indexOf(modal), 1);
  if (openModals.length === 0) window.removeEventListener("keydown", onKeyDown);
  updateInert();
}

/**
 * Makes the element `panel` points at a modal while `open`: the focus moves into it as it opens
 * (unless already there) and back to the control that had it when it closes (or, that one gone,
 * to `returnFocus`), if the focus was still in the modal or nowhere by then.
 */
export function useModal(panel: RefObject<HTMLElement | null>, options: ModalOptions): void {
  // Read when the modal opens, but for Escape's handler, which is asked for at each key.
  const latest = useRef(options);
  useLayoutEffect(() => {
    latest.current = options;
  });

  const { open, openedFor } = options;
  useLayoutEffect(() => {
    const element = panel.current;
    if (!open || !element) return;
    const { holdsFocus, initialFocus } = latest.current;
    // A click that gave its button no focus (WebKit's) leaves the page's body as the active element: no opener.
    const active = document.activeElement;
    const opener = active instanceof HTMLElement && active !== document.body && !element.contains(active) ? active : null;
    const entry: OpenModal = { panel: element, holdsFocus, onEscape: () => latest.current.onEscape };
    add(entry);
    if (!element.contains(document.activeElement)) (initialFocus?.current ?? tabbableIn(element)[0] ?? element).focus({ preventScroll: true });
    return () => {
      remove(entry);
      const active = document.activeElement;
      const focusLeftBehind = !active || active === document.body || element.contains(active);
      if (!focusLeftBehind) return;
      const { returnFocus } = latest.current;
      const back = opener?.isConnected ? opener : typeof returnFocus === "function" ? returnFocus() : returnFocus?.current;
      if (back?.isConnected) back.focus({ preventScroll: true });
    };
  }, [open, openedFor, panel]);
}

/**
 * While the element `control` points at is shown: when it goes (unmounts) holding the focus, the
 * focus moves to `heir` (one that stays) rather than falling back to the page's start. Used in
 * the component that renders `control`, so that it runs while the control is still there.
 */
export function useFocusHeir(control: RefObject<HTMLElement | null>, heir: RefObject<HTMLElement | null>): void {
  useLayoutEffect(() => {
    const element = control.current;
    return () => {
      // The heir as it stands when the control goes, not when it came.
      // eslint-disable-next-line react-hooks/exhaustive-deps
      const next = heir.current;
      if (element && document.activeElement === element && next?.isConnected) next.focus({ preventScroll: true });
    };
  }, [control, heir]);
}
