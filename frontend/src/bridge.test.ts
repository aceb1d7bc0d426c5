import { afterEach, describe, expect, it, vi } from "vitest";
import { closeWindow, invokeNative, isDesktopShell, listenNative, openExternal } from "./bridge";

type Handler = (message: { event: string; id: number; payload: unknown }) => void;

function installFakeShell() {
  const calls: { cmd: string; args: unknown }[] = [];
  const handlers = new Map<string, Handler[]>();
  const fake = {
    invoke: vi.fn((cmd: string, args?: Record<string, unknown>) => {
      calls.push({ cmd, args });
      if (cmd === "system_info") return Promise.resolve({ hostname: "box" });
      return Promise.reject(`Command ${cmd} not found`);
    }),
    listen: vi.fn((event: string, handler: Handler) => {
      handlers.set(event, [...(handlers.get(event) ?? []), handler]);
      return Promise.resolve(() => {
        handlers.set(event, (handlers.get(event) ?? []).filter((h) => h !== handler));
        return Promise.resolve();
      });
    }),
  };
  const open = vi.fn();
  vi.stubGlobal("window", { __TARNWICK__: fake, open });
  const emit = (event: string, payload: unknown) => (handlers.get(event) ?? []).forEach((h) => h({ event, id: 1, payload }));
  return { calls, emit, open };
}

afterEach(() => vi.unstubAllGlobals());

describe("outside the desktop shell", () => {
  it("reports no shell, refuses commands with the text native, subscribes to nothing", async () => {
    vi.stubGlobal("window", { open: vi.fn() });
    expect(isDesktopShell()).toBe(false);
    await expect(invokeNative("system_info")).rejects.toBe("native");
    await expect(listenNative("install:progress", () => {})).resolves.toBeUndefined();
  });

  it("has no window at all in a worker or on the server", async () => {
    expect(isDesktopShell()).toBe(false);
    await expect(invokeNative("system_info")).rejects.toBe("native");
  });

  it("opens an outside address itself when the opener is missing", async () => {
    const open = vi.fn();
    vi.stubGlobal("window", { open });
    openExternal("https://example.test/");
    await Promise.resolve();
    await Promise.resolve();
    expect(open).toHaveBeenCalledWith("https://example.test/", "_blank", "noopener,noreferrer");
  });
});

describe("opening outside addresses", () => {
  it.each([
    ["https://example.test/a", true],
    ["http://example.test", true],
    ["mailto:someone@example.test", true],
    ["tel:+3581234", true],
    ["file:///home/me", false],
    ["javascript:alert(1)", false],
    ["ftp://example.test/", false],
    ["not a url", false],
    ["", false],
  ])("%j is opened: %s (outside the shell)", (url, opened) => {
    const open = vi.fn();
    vi.stubGlobal("window", { open });
    openExternal(url);
    expect(open.mock.calls).toEqual(opened ? [[url, "_blank", "noopener,noreferrer"]] : []);
  });

  it("inside the shell hands the address to the opener and never falls back to the web view", async () => {
    const { calls, open } = installFakeShell();
    vi.spyOn(console, "warn").mockImplementation(() => {});
    openExternal("https://example.test/");
    openExternal("file:///etc/passwd");
    await Promise.resolve();
    await Promise.resolve();
    expect(calls).toEqual([{ cmd: "plugin:opener|open_url", args: { url: "https://example.test/" } }]);
    expect(open).not.toHaveBeenCalled();
  });
});

describe("inside the desktop shell", () => {
  it("resolves with the value and rejects with the plain error text", async () => {
    const { calls } = installFakeShell();
    expect(isDesktopShell()).toBe(true);
    await expect(invokeNative("system_info")).resolves.toEqual({ hostname: "box" });
    const failure = await invokeNative("nope").catch((reason: unknown) => reason);
    expect(failure).toBe("Command nope not found");
    expect(typeof failure).toBe("string");
    expect(calls[0]).toEqual({ cmd: "system_info", args: {} });
  });

  it("hands each event's payload to the handler until unlistened", async () => {
    const { emit } = installFakeShell();
    const seen: unknown[] = [];
    const unlisten = await listenNative<{ jobId: string }>("install:progress", (payload) => seen.push(payload));
    emit("install:progress", { jobId: "a" });
    await unlisten!();
    emit("install:progress", { jobId: "b" });
    expect(seen).toEqual([{ jobId: "a" }]);
  });

  it("sends the window label with the window buttons", async () => {
    const { calls } = installFakeShell();
    await closeWindow().catch(() => {});
    expect(calls).toEqual([{ cmd: "plugin:window|close", args: { label: "main" } }]);
  });
});
