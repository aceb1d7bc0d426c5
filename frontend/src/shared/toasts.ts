import { createStore, type Readable } from "./store";

export type ToastTone = "success" | "error" | "info";

export interface Toast {
  id: string;
  title: string;
  body?: string;
  tone: ToastTone;
  ttlMs: number;
}

export interface ToastRequest {
  title: string;
  body?: string;
  tone?: ToastTone;
  ttlMs?: number;
}

export interface ToastController extends Readable<readonly Toast[]> {
  push(request: ToastRequest): string;
  success(title: string, body?: string): string;
  error(title: string, body?: string): string;
  info(title: string, body?: string): string;
  dismiss(id: string): void;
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

  function forget(id: string) {
    const timer = removalTimers.get(id);
    if (timer !== undefined) timers.clearTimeout(timer);
    removalTimers.delete(id);
  }

  function dismiss(id: string) {
    forget(id);
    list.set((toasts) => (toasts.some((toast) => toast.id === id) ? toasts.filter((toast) => toast.id !== id) : toasts));
  }

  function push(request: ToastRequest): string {
    toastCounter += 1;
    const toast: Toast = {
      id: `t.${timers.now()}.${toastCounter}`,
      title: request.title,
      body: request.body,
      tone: request.tone ?? "info",
      ttlMs: request.ttlMs ?? TOAST_DEFAULT_TTL_MS,
    };
    const next = [...list.get(), toast];
    // A toast pushed out by the cap takes its timer with it.
    for (const dropped of next.slice(0, Math.max(0, next.length - TOAST_LIMIT))) forget(dropped.id);
    list.set(next.slice(-TOAST_LIMIT));
    removalTimers.set(
      toast.id,
      timers.setTimeout(() => dismiss(toast.id), toast.ttlMs),
    );
    return toast.id;
  }

  return {
    get: list.get,
    subscribe: list.subscribe,
    push,
    success: (title, body) => push({ title, body, tone: "success" }),
    error: (title, body) => push({ title, body, tone: "error", ttlMs: TOAST_ERROR_TTL_MS }),
    info: (title, body) => push({ title, body, tone: "info" }),
    dismiss,
    dispose() {
      for (const id of [...removalTimers.keys()]) forget(id);
    },
  };
}
