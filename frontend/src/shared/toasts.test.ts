import { describe, expect, it } from "vitest";
import { createConfirmController } from "./confirm";
import { createToastController, type Timers } from "./toasts";

function fakeTimers() {
  let now = 1000;
  const pending = new Map<number, { at: number; run: () => void }>();
  let next = 0;
  const timers: Timers = {
    now: () => now,
    setTimeout: (run, ms) => {
      pending.set(++next, { at: now + ms, run });
      return next;
    },
    clearTimeout: (handle) => void pending.delete(handle as number),
  };
  const advance = (ms: number) => {
    now += ms;
    for (const [handle, timer] of [...pending].sort((a, b) => a[1].at - b[1].at)) {
      if (timer.at <= now && pending.delete(handle)) timer.run();
    }
  };
  return { timers, advance, pendingCount: () => pending.size };
}

describe("toasts", () => {
  it("keeps the last five, and a toast pushed out takes its timer with it", () => {
    const { timers, pendingCount } = fakeTimers();
    const toasts = createToastController(timers);
    const ids = ["a", "b", "c", "d", "e", "f"].map((title) => toasts.push({ title }));
    expect(toasts.get().map((toast) => toast.title)).toEqual(["b", "c", "d", "e", "f"]);
    expect(pendingCount()).toBe(5);
    expect(new Set(ids).size).toBe(6);
    expect(ids[0]).toMatch(/^t\.1000\.\d+$/);
  });

  it.each([
    ["success", (c: ReturnType<typeof createToastController>) => c.success("Saved"), 3800],
    ["info", (c: ReturnType<typeof createToastController>) => c.info("Note"), 3800],
    ["error", (c: ReturnType<typeof createToastController>) => c.error("Failed", "why"), 5500],
    ["given", (c: ReturnType<typeof createToastController>) => c.push({ title: "x", ttlMs: 100 }), 100],
  ])("a %s toast stays exactly its time", (_name, push, ttl) => {
    const { timers, advance } = fakeTimers();
    const toasts = createToastController(timers);
    push(toasts);
    advance(ttl - 1);
    expect(toasts.get()).toHaveLength(1);
    advance(1);
    expect(toasts.get()).toHaveLength(0);
  });

  it("dismissing early removes the toast and its timer; dispose stops the rest", () => {
    const { timers, advance, pendingCount } = fakeTimers();
    const toasts = createToastController(timers);
    const first = toasts.info("one");
    toasts.info("two");
    toasts.dismiss(first);
    expect(toasts.get().map((toast) => toast.title)).toEqual(["two"]);
    expect(pendingCount()).toBe(1);
    toasts.dispose();
    expect(pendingCount()).toBe(0);
    advance(10_000);
    expect(toasts.get().map((toast) => toast.title)).toEqual(["two"]);
  });
});

describe("a toast that something rests on", () => {
  const TTL = 3800;
  type Step = ["advance", number] | ["hold" | "release", "pointer" | "focus"];

  it.each<[string, Step[], number]>([
    // [case, steps after the push, ms it then still stays]
    ["stays while the pointer is on it, then its whole time again", [["advance", 3000], ["hold", "pointer"], ["advance", 60_000], ["release", "pointer"]], TTL],
    ["stays while the focus is on it", [["hold", "focus"], ["advance", 60_000], ["release", "focus"]], TTL],
    ["stays until both the pointer and the focus have left", [["hold", "pointer"], ["hold", "focus"], ["release", "pointer"], ["advance", 60_000], ["release", "focus"]], TTL],
    ["holding twice is one hold", [["hold", "pointer"], ["hold", "pointer"], ["release", "pointer"]], TTL],
    ["a release without a hold changes nothing", [["advance", 1000], ["release", "pointer"]], TTL - 1000],
  ])("%s", (_name, steps, staysMs) => {
    const { timers, advance } = fakeTimers();
    const toasts = createToastController(timers);
    const id = toasts.info("Read me");
    for (const [action, value] of steps) {
      if (action === "advance") advance(value);
      else toasts[action](id, value);
      expect(toasts.get()).toHaveLength(1);
    }
    advance(staysMs - 1);
    expect(toasts.get()).toHaveLength(1);
    advance(1);
    expect(toasts.get()).toHaveLength(0);
  });

  it("a held toast still goes when dismissed or pushed out, and its release then starts nothing", () => {
    const { timers, pendingCount } = fakeTimers();
    const toasts = createToastController(timers);
    const dismissed = toasts.info("dismissed");
    toasts.hold(dismissed, "pointer");
    toasts.dismiss(dismissed);
    toasts.release(dismissed, "pointer");
    const pushedOut = toasts.info("pushed out");
    toasts.hold(pushedOut, "focus");
    for (const title of ["b", "c", "d", "e", "f"]) toasts.info(title);
    toasts.release(pushedOut, "focus");
    expect(toasts.get().map((toast) => toast.title)).toEqual(["b", "c", "d", "e", "f"]);
    expect(pendingCount()).toBe(5);
    // Holding a toast that is gone holds nothing.
    toasts.hold(dismissed, "pointer");
    expect(pendingCount()).toBe(5);
  });
});

describe("confirm", () => {
  it("answers the open question and closes it", async () => {
    const confirm = createConfirmController(() => 42);
    const answer = confirm.confirm({ title: "Remove pack?" });
    expect(confirm.get()).toMatchObject({ id: "c.42", title: "Remove pack?" });
    confirm.answer(true);
    await expect(answer).resolves.toBe(true);
    expect(confirm.get()).toBeNull();
  });

  it("a question replaced by a newer one is answered false", async () => {
    const confirm = createConfirmController();
    const first = confirm.confirm({ title: "first" });
    const second = confirm.confirm({ title: "second" });
    await expect(first).resolves.toBe(false);
    expect(confirm.get()?.title).toBe("second");
    confirm.answer(true);
    await expect(second).resolves.toBe(true);
  });
});
