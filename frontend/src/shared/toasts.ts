import { createStore, type Readable } from "./store";

export type ToastTone = "success" | "error" | "info";

export interface Toast {
  id: string;
  title: string;
  body?: string;
  /**
   * The whole account where the title and body say it short enough for their one line each: the
   * toast's tooltip and its accessible description.
   */
  detail?: string;
  tone: ToastTone;
  ttlMs: number;
}

export interface ToastRequest {
  title: string;
  body?: string;
  detail?: string;
  tone?: ToastTone;
  ttlMs?: number;
}

export type ToastHolder = "pointer" | "focus";

export interface ToastController extends Readable<readonly Toast[]> {
  push(request: ToastRequest): string;
  success(title: string, body?: string, detail?: string): string;
  error(title: string, body?: string, detail?: string): string;
  info(title: string, body?: string, detail?: string): string;
  dismiss(id: string): void;
  /**
   * Holds the toast's timer while something rests on it (the pointer, the focus), so that it is
   * not taken away mid-read. Once nothing holds it any more it stays its whole time again.
   */
  hold(id: string, by: ToastHolder): void;
  release(id: string, by: ToastHolder): void;
  /** Stops every timer; the controller is not used afterwards. */
  dispose(): void;
}

export const TOAST_DEFAULT_TTL_MS = 3800;
export const TOAST_ERROR_TTL_MS = 5500;
export const TOAST_LIMIT = 5;

export interface Timers {
  now(): number;
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realTimers: Timers = {
  now: () => Date.now(),
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

// Ids stay unique within a page load, whichever controller made them.
let toastCounter = 0;

export function createToastController(timers: Timers = realTimers): ToastController {
  const list = createStore<readonly Toast[]>([]);
  const removalTimers = new Map<string, unknown>();
  const holders = new Map<string, Set<ToastHolder>>();

  function stopTimer(id: string) {
    const timer = removalTimers.get(id);
    if (timer !== undefined) timers.clearTimeout(timer);
    removalTimers.delete(id);
  }

  function startTimer(toast: Toast) {
    removalTimers.set(
      toast.id,
      timers.setTimeout(() => dismiss(toast.id), toast.ttlMs),
    );
  }

  function forget(id: string) {
    stopTimer(id);
    holders.delete(id);
  }

  function dismiss(id: string) {
    forget(id);
    list.set((toasts) => (toasts.some((toast) => toast.id === id) ? toasts.filter((toast) => toast.id !== id) : toasts));
  }

  function hold(id: string, by: ToastHolder) {
    if (!list.get().some((toast) => toast.id === id)) return;
    const held = holders.get(id) ?? new Set<ToastHolder>();
    held.add(by);
    holders.set(id, held);
    stopTimer(id);
  }

  function release(id: string, by: ToastHolder) {
    const held = holders.get(id);
    if (!held?.delete(by) || held.size > 0) return;
    holders.delete(id);
    const toast = list.get().find((candidate) => candidate.id === id);
    if (toast) startTimer(toast);
  }

  function push(request: ToastRequest): string {
    toastCounter += 1;
    const toast: Toast = {
      id: `t.${timers.now()}.${toastCounter}`,
      title: request.title,
      body: request.body,
      detail: request.detail,
      tone: request.tone ?? "info",
      ttlMs: request.ttlMs ?? TOAST_DEFAULT_TTL_MS,
    };
    const next = [...list.get(), toast];
    // A toast pushed out by the cap takes its timer with it.
    for (const dropped of next.slice(0, Math.max(0, next.length - TOAST_LIMIT))) forget(dropped.id);
    list.set(next.slice(-TOAST_LIMIT));
    startTimer(toast);
    return toast.id;
  }

  return {
    get: list.get,
    subscribe: list.subscribe,
    push,
    success: (title, body, detail) => push({ title, body, detail, tone: "success" }),
    error: (title, body, detail) => push({ title, body, detail, tone: "error", ttlMs: TOAST_ERROR_TTL_MS }),
    info: (title, body, detail) => push({ title, body, detail, tone: "info" }),
    dismiss,
    hold,
    release,
    dispose() {
      for (const id of [...removalTimers.keys()]) forget(id);
    },
  };
}
