// The page's one way to the desktop shell: the bridge object the shell injects before the
// page's script runs (window.__TARNWICK__). Outside the shell (a plain browser) the bridge is
// absent: `invokeNative` refuses with "native" and `listenNative` subscribes to nothing.

export type EventMessage<T> = { event: string; id: number; payload: T };
export type Unlisten = () => Promise<void>;

interface ShellBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (message: EventMessage<unknown>) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __TARNWICK__?: ShellBridge;
  }
}

function bridge(): ShellBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__TARNWICK__;
}

/** True inside the desktop shell: the page has a window and the shell's bridge is on it. */
export function isDesktopShell(): boolean {
  return bridge() !== undefined;
}

/**
 * Calls a command by name with one object of arguments. Resolves with the command's JSON value;
 * rejects with the backend's error text as a plain string (never an Error object).
 */
export function invokeNative<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const shell = bridge();
  if (!shell) return Promise.reject("native");
  return shell.invoke(cmd, args) as Promise<T>;
}

/**
 * Subscribes to an event; the handler gets each event's payload. Resolves to the function that
 * ends the subscription, or to undefined outside the shell (nothing is subscribed there).
 */
export async function listenNative<T>(event: string, handler: (payload: T) => void): Promise<Unlisten | undefined> {
  const shell = bridge();
  if (!shell) return undefined;
  return shell.listen(event, (message) => handler(message.payload as T));
}

/** The label of the one window the page runs in. */
export const WINDOW_LABEL = "main";

export function minimizeWindow(): Promise<void> {
  return invokeNative<void>("plugin:window|minimize", { label: WINDOW_LABEL });
}

export function toggleMaximizeWindow(): Promise<void> {
  return invokeNative<void>("plugin:window|toggle_maximize", { label: WINDOW_LABEL });
}

export function closeWindow(): Promise<void> {
  return invokeNative<void>("plugin:window|close", { label: WINDOW_LABEL });
}

const OPENABLE_SCHEMES = new Set(["http:", "https:", "mailto:", "tel:"]);

/** True when the text parses as an address the link opener may hand to the desktop. */
export function isOpenableUrl(url: string): boolean {
  try {
    return OPENABLE_SCHEMES.has(new URL(url).protocol);
  } catch {
    return false;
  }
}

/**
 * Opens an outside address (http, https, mailto or tel; anything else is ignored) with the
 * desktop's default handler. Outside the shell it opens in a new browsing context; inside, the
 * shell's refusal is final, so a refused address never opens in the launcher's own web view.
 */
export function openExternal(url: string): void {
  if (!isOpenableUrl(url)) return;
  if (!isDesktopShell()) {
    window.open(url, "_blank", "noopener,noreferrer");
    return;
  }
  invokeNative<void>("plugin:opener|open_url", { url }).catch((reason: unknown) => console.warn(reason));
}

/** Shows a file or folder (absolute, existing) in the desktop's file manager. */
export function revealItemInDir(path: string): Promise<void> {
  return invokeNative<void>("plugin:opener|reveal_item_in_dir", { path });
}

/** Seals a secret for storage at rest; only this user on this machine can open it again. */
export function protectSecret(secret: string): Promise<string> {
  return invokeNative<string>("plugin:secrets|protect", { secret });
}

/** Opens a sealed secret; rejects with the error text when the seal is damaged or foreign. */
export function unprotectSecret(sealed: string): Promise<string> {
  return invokeNative<string>("plugin:secrets|unprotect", { sealed });
}
