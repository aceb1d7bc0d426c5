import { describe, expect, it, vi } from "vitest";
import { createAgentDrawerController } from "./agentDrawer";
import { AGENT_SIGN_IN_MESSAGE, createAgentRunner, type RunAgent } from "./agentRunner";
import { copyServerAddress } from "./copyAddress";
import { createServerHealthLoader, PREVIEW_HEALTH_MESSAGE, type FetchHealth } from "./healthLoader";
import { PanelApiError } from "./panelClient";
import type { PanelServer, ServerHealth } from "./types";

/** A request the test answers by hand, remembering the signal it was given. */
function pending() {
  const calls: { args: unknown[]; signal: AbortSignal; resolve(value: unknown): void; reject(reason: unknown): void }[] = [];
  const fn = (...args: unknown[]) =>
    new Promise<unknown>((resolve, reject) => calls.push({ args: args.slice(0, -1), signal: args[args.length - 1] as AbortSignal, resolve, reject }));
  return { calls, fn };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const report = (overall: string): ServerHealth => ({ overall, active: [], recentResolved: [] });

describe("the health loader", () => {
  it("keeps the last report while reloading and drops the answer of an aborted load", async () => {
    const fake = pending();
    const loader = createServerHealthLoader(fake.fn as FetchHealth);
    loader.load("tok", "a/b");
    expect(loader.get()).toEqual({ health: null, loading: true, error: null });
    fake.calls[0].resolve(report("healthy"));
    await settle();
    expect(loader.get()).toEqual({ health: report("healthy"), loading: false, error: null });

    loader.load("tok", "a/b");
    expect(loader.get()).toEqual({ health: report("healthy"), loading: true, error: null });
    loader.load("tok", "a/b");
    expect(fake.calls[1].signal.aborted).toBe(true);
    fake.calls[1].resolve(report("critical"));
    fake.calls[2].resolve(report("warning"));
    await settle();
    expect(loader.get().health).toEqual(report("warning"));
    expect(fake.calls.map((call) => call.args)).toEqual([["tok", "a/b"], ["tok", "a/b"], ["tok", "a/b"]]);
  });

  it.each([
    [new PanelApiError("UNAUTHORIZED", "Token expired", 401, null), { code: "UNAUTHORIZED", message: "Token expired" }],
    [new TypeError("bad json"), { code: "UNKNOWN", message: "bad json" }],
    ["nothing useful", { code: "UNKNOWN", message: "Failed to load health" }],
  ])("turns the failure %s into an error and no report", async (reason, error) => {
    const fake = pending();
    const loader = createServerHealthLoader(fake.fn as FetchHealth);
    loader.load("tok", "s1");
    fake.calls[0].resolve(report("healthy"));
    await settle();
    loader.load("tok", "s1");
    fake.calls[1].reject(reason);
    await settle();
    expect(loader.get()).toEqual({ health: null, loading: false, error });
  });

  it("asks nothing without a token or a server, and an abort keeps the last state", async () => {
    const fake = pending();
    const loader = createServerHealthLoader(fake.fn as FetchHealth);
    loader.load(null, "s1");
    expect(loader.get()).toEqual({ health: null, loading: false, error: { code: "PREVIEW", message: PREVIEW_HEALTH_MESSAGE } });
    loader.load("tok", "");
    expect(loader.get()).toEqual({ health: null, loading: false, error: null });
    expect(fake.calls).toHaveLength(0);

    loader.load("tok", "s1");
    loader.abort();
    expect(fake.calls[0].signal.aborted).toBe(true);
    fake.calls[0].reject(new PanelApiError("NETWORK", "aborted", 0, null));
    await settle();
    expect(loader.get()).toEqual({ health: null, loading: false, error: null });
  });
});

describe("the agent runner", () => {
  it("runs, aborts the run before it, and drops the answers of cancelled runs", async () => {
    const fake = pending();
    const runner = createAgentRunner(() => "tok", fake.fn as RunAgent);
    runner.start("s1", { goal: "g1" });
    runner.start("s2", { goal: "g2" });
    expect(fake.calls[0].signal.aborted).toBe(true);
    expect(runner.get()).toEqual({ kind: "running", serverId: "s2" });
    fake.calls[0].resolve({ iterations: 1 });
    fake.calls[1].resolve({ iterations: 3, finalText: "ok" });
    await settle();
    expect(runner.get()).toEqual({ kind: "done", serverId: "s2", result: { iterations: 3, finalText: "ok" } });
    expect(fake.calls.map((call) => call.args)).toEqual([["tok", "s1", { goal: "g1" }], ["tok", "s2", { goal: "g2" }]]);

    runner.start("s1", { goal: "g3" });
    runner.cancel();
    expect(fake.calls[2].signal.aborted).toBe(true);
    fake.calls[2].reject(new PanelApiError("NETWORK", "aborted", 0, null));
    await settle();
    expect(runner.get()).toEqual({ kind: "idle" });
  });

  it.each([
    [new PanelApiError("AGENT_UPSTREAM", "provider down", 502, { code: "AGENT_UPSTREAM" }), "AGENT_UPSTREAM", "provider down"],
    [new Error("socket hang up"), "UNKNOWN", "socket hang up"],
    [42, "UNKNOWN", "Agent run failed"],
  ])("reports the failure %s", async (reason, code, message) => {
    const fake = pending();
    const runner = createAgentRunner(() => "tok", fake.fn as RunAgent);
    runner.start("s1", { goal: "g" });
    fake.calls[0].reject(reason);
    await settle();
    expect(runner.get()).toEqual({ kind: "error", serverId: "s1", code, message });
  });

  it("asks for a sign-in without a token, and shows a non-object answer as an empty run", async () => {
    let token: string | null = null;
    const fake = pending();
    const runner = createAgentRunner(() => token, fake.fn as RunAgent);
    runner.start("s1", { goal: "g" });
    expect(runner.get()).toEqual({ kind: "error", serverId: "s1", code: "UNAUTHORIZED", message: AGENT_SIGN_IN_MESSAGE });
    expect(fake.calls).toHaveLength(0);
    token = "tok";
    runner.start("s1", { goal: "g" });
    fake.calls[0].resolve(null);
    await settle();
    expect(runner.get()).toEqual({ kind: "done", serverId: "s1", result: {} });
  });
});

describe("the agent drawer", () => {
  const server = { id: "a/b", name: "Friends" } as PanelServer;

  it("resets on opening, cannot close while running, and runs on its own server", async () => {
    const fake = pending();
    const runner = createAgentRunner(() => "tok", fake.fn as RunAgent);
    const drawer = createAgentDrawerController(runner);
    drawer.run("ignored while closed");
    expect(fake.calls).toHaveLength(0);

    runner.start("other", { goal: "g" });
    fake.calls[0].reject(new Error("boom"));
    await settle();
    drawer.openForServer(server);
    expect(runner.get()).toEqual({ kind: "idle" });
    drawer.run("fix it");
    expect(fake.calls[1].args).toEqual(["tok", "a/b", { goal: "fix it" }]);
    drawer.close();
    expect(drawer.get()).toBe(server);
    runner.cancel();
    drawer.close();
    expect(drawer.get()).toBeNull();
  });
});

describe("copying a server address", () => {
  it.each([
    ["a write that succeeds", () => Promise.resolve(), ["success", "Copied IP", "play.test"]],
    ["a refused write", () => Promise.reject(new DOMException("denied", "NotAllowedError")), ["error", "Copy failed", "play.test"]],
  ])("toasts what happened after %s", async (_name, write, toast) => {
    const toasts = { success: vi.fn(), error: vi.fn() };
    await copyServerAddress("play.test", toasts, write);
    const [kind, title, body] = toast;
    expect(toasts[kind as "success" | "error"]).toHaveBeenCalledWith(title, body);
    expect(toasts[kind === "success" ? "error" : "success"]).not.toHaveBeenCalled();
  });
});
