import type { BrowserContext, Page } from "playwright-core";

/** A command call the page made through the fake bridge. */
export interface BridgeCall {
  cmd: string;
  args: Record<string, unknown>;
}

/** Thrown (or returned rejected) by an answer to make the call reject with this text. */
export class BridgeRefusal {
  constructor(readonly text: string) {}
}

/** A canned answer: a value, or a function of the call's arguments (may be async, may throw BridgeRefusal). */
export type BridgeAnswer = unknown | ((args: Record<string, unknown>) => unknown);

// The page sees a bridge object shaped like the shell's: invoke resolves with the answer or
// rejects with a plain text; listen keeps handlers that the test feeds with emit().
const PAGE_SIDE = `(() => {
  const handlers = new Map();
  let nextEventId = 0;
  window.__TARNWICK__ = {
    invoke(cmd, args) {
      return window.__harnessInvoke(cmd, args ?? {}).then((answer) => (answer.ok ? answer.value : Promise.reject(answer.error)));
    },
    listen(event, handler) {
      const list = handlers.get(event) ?? [];
      list.push(handler);
      handlers.set(event, list);
      window.__harnessListen(event, list.length);
      return Promise.resolve(() => {
        const remaining = (handlers.get(event) ?? []).filter((h) => h !== handler);
        handlers.set(event, remaining);
        window.__harnessListen(event, remaining.length);
        return Promise.resolve();
      });
    },
  };
  window.__harnessEmit = (event, payload) => {
    for (const handler of handlers.get(event) ?? []) handler({ event, id: ++nextEventId, payload });
  };
})();`;

// A reversible stand-in for the shell's sealing: never the plain text, and a damaged seal is refused.
const SEAL_PREFIX = "fake-sealed:";
export function fakeSeal(secret: string): string {
  return SEAL_PREFIX + Buffer.from(secret, "utf8").toString("base64");
}

const DEFAULT_ANSWERS: Record<string, BridgeAnswer> = {
  "plugin:window|minimize": null,
  "plugin:window|toggle_maximize": null,
  "plugin:window|close": null,
  "plugin:opener|open_url": null,
  "plugin:opener|reveal_item_in_dir": null,
  "plugin:secrets|protect": (args: Record<string, unknown>) => fakeSeal(String(args.secret)),
  "plugin:secrets|unprotect": (args: Record<string, unknown>) => {
    const sealed = String(args.sealed);
    if (!sealed.startsWith(SEAL_PREFIX)) throw new BridgeRefusal("unprotect secret: the seal is damaged");
    return Buffer.from(sealed.slice(SEAL_PREFIX.length), "base64").toString("utf8");
  },
};

// The backend answers the page the linked account without its tokens: a fake answer of these
// commands that holds one would test a page the backend never meets.
const ACCOUNT_COMMANDS = new Set(["mc_auth_poll", "mc_auth_cached", "mc_auth_refresh"]);
const TOKEN_KEYS = new Set(["accessToken", "refreshToken"]);

/** Where `value` holds a token key, as paths from "answer" ("answer.profile.accessToken"). */
export function tokenKeysIn(value: unknown, path = "answer"): string[] {
  if (typeof value !== "object" || value === null) return [];
  return Object.entries(value).flatMap(([key, inner]) => {
    const at = Array.isArray(value) ? `${path}[${key}]` : `${path}.${key}`;
    return [...(TOKEN_KEYS.has(key) ? [at] : []), ...tokenKeysIn(inner, at)];
  });
}

export class FakeBridge {
  /** Every call in the order the page made it. */
  readonly calls: BridgeCall[] = [];
  /**
   * Answers of the account commands that held a token: each such call is refused, and the
   * harness fails the test that leaves any here.
   */
  readonly tokenFaults: string[] = [];
  private readonly answers = new Map<string, BridgeAnswer>(Object.entries(DEFAULT_ANSWERS));
  private readonly listenerCounts = new Map<string, number>();
  private page: Page | null = null;

  constructor(answers: Record<string, BridgeAnswer> = {}) {
    for (const [cmd, answer] of Object.entries(answers)) this.answers.set(cmd, answer);
  }

  /** Sets the answer of a command for the calls that follow. */
  answer(cmd: string, answer: BridgeAnswer): this {
    this.answers.set(cmd, answer);
    return this;
  }

  /** Makes a command reject with the text, as the backend's errors do. */
  fail(cmd: string, text: string): this {
    return this.answer(cmd, () => {
      throw new BridgeRefusal(text);
    });
  }

  callsOf(cmd: string): BridgeCall[] {
    return this.calls.filter((call) => call.cmd === cmd);
  }

  /** How many handlers the page has on an event right now. */
  listeners(event: string): number {
    return this.listenerCounts.get(event) ?? 0;
  }

  /** Sends an event to every handler the page has on it. */
  async emit(event: string, payload: unknown): Promise<void> {
    if (!this.page) throw new Error("the fake bridge is not attached to a page");
    await this.page.evaluate(([name, value]) => (window as unknown as { __harnessEmit(e: unknown, p: unknown): void }).__harnessEmit(name, value), [event, payload] as const);
  }

  /** Waits until the page has called the command (optionally with matching arguments). */
  async waitForCall(cmd: string, match: (args: Record<string, unknown>) => boolean = () => true, timeoutMs = 5000): Promise<BridgeCall> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const found = this.calls.find((call) => call.cmd === cmd && match(call.args));
      if (found) return found;
      if (Date.now() > deadline) throw new Error(`the page did not call ${cmd}; calls: ${this.calls.map((call) => call.cmd).join(", ")}`);
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
  }

  async attach(context: BrowserContext): Promise<void> {
    await context.exposeBinding("__harnessInvoke", async (_source, cmd: string, args: Record<string, unknown>) => {
      this.calls.push({ cmd, args });
      if (!this.answers.has(cmd)) return { ok: false, error: `Command ${cmd} not found` };
      const answer = this.answers.get(cmd);
      try {
        const value = typeof answer === "function" ? await (answer as (a: Record<string, unknown>) => unknown)(args) : answer;
        const tokens = ACCOUNT_COMMANDS.has(cmd) ? tokenKeysIn(value) : [];
        if (tokens.length > 0) {
          const fault = `${cmd} answered with a token at ${tokens.join(", ")}`;
          this.tokenFaults.push(fault);
          return { ok: false, error: `fake bridge: ${fault}` };
        }
        return { ok: true, value: value ?? null };
      } catch (reason) {
        if (reason instanceof BridgeRefusal) return { ok: false, error: reason.text };
        throw reason;
      }
    });
    await context.exposeBinding("__harnessListen", (_source, event: string, count: number) => {
      this.listenerCounts.set(event, count);
    });
    await context.addInitScript(PAGE_SIDE);
  }

  bind(page: Page): void {
    this.page = page;
  }
}
