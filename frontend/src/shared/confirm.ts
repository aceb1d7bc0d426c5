import { createStore, type Readable } from "./store";

export interface ConfirmOptions {
  title: string;
  body?: string;
  confirmLabel?: string;
  cancelLabel?: string;
  tone?: "danger" | string;
}

export interface ConfirmRequest extends ConfirmOptions {
  /** "c." and the time it was asked: a new id makes a new dialog. */
  id: string;
}

export interface ConfirmController extends Readable<ConfirmRequest | null> {
  /** Resolves true when the user confirms, false when they cancel or a newer question replaces it. */
  confirm(options: ConfirmOptions): Promise<boolean>;
  /** The open dialog's answer; closes it. */
  answer(confirmed: boolean): void;
}

export function createConfirmController(now: () => number = Date.now): ConfirmController {
  const open = createStore<ConfirmRequest | null>(null);
  let pending: ((confirmed: boolean) => void) | null = null;

  function settle(confirmed: boolean) {
    const resolve = pending;
    pending = null;
    resolve?.(confirmed);
  }

  return {
    get: open.get,
    subscribe: open.subscribe,
    confirm(options) {
      // Features ask one question at a time; one that is replaced counts as declined, so the
      // caller's await ends instead of hanging.
      settle(false);
      return new Promise<boolean>((resolve) => {
        pending = resolve;
        open.set({ ...options, id: `c.${now()}` });
      });
    },
    answer(confirmed) {
      settle(confirmed);
      open.set(null);
    },
  };
}
