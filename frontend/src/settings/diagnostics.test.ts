import { afterEach, describe, expect, it, vi } from "vitest";
import { createRuntimeDiagnostics, detectJava, formatHeapGb, recommendedMaxMb } from "./diagnostics";

type Answer = (args: Record<string, unknown>) => Promise<unknown>;

function installShell(answers: Record<string, Answer>) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  vi.stubGlobal("window", {
    __TARNWICK__: {
      invoke: (cmd: string, args: Record<string, unknown> = {}) => {
        calls.push({ cmd, args });
        return answers[cmd] ? answers[cmd](args) : Promise.reject(`Command ${cmd} not found`);
      },
      listen: () => Promise.resolve(async () => {}),
    },
  });
  return calls;
}

afterEach(() => vi.unstubAllGlobals());

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the diagnostics wrappers", () => {
  it.each([
    [undefined, null],
    ["", null],
    ["   ", null],
    ["  /opt/jdk/bin/java ", "/opt/jdk/bin/java"],
  ])("detectJava(%j) sends customPath %j and reads the snake_case answer", async (path, customPath) => {
    const calls = installShell({
      detect_java: async () => ({ found: true, path: "/usr/bin/java", version_raw: 'openjdk version "21.0.2"', major_version: 21, vendor: null, error: null }),
    });
    await expect(detectJava(path)).resolves.toEqual({ found: true, path: "/usr/bin/java", versionRaw: 'openjdk version "21.0.2"', majorVersion: 21 });
    expect(calls).toEqual([{ cmd: "detect_java", args: { customPath } }]);
  });

  it("outside the shell nothing is called and nothing is yielded", async () => {
    vi.stubGlobal("window", {});
    const diagnostics = createRuntimeDiagnostics("", false);
    expect(diagnostics.get()).toEqual({ isNative: false, loading: false });
    await expect(detectJava("/x")).resolves.toBeUndefined();
  });
});

describe("runtime diagnostics", () => {
  it("stores the three results together; a refused call leaves its result empty", async () => {
    installShell({
      system_info: async () => ({ os: "linux", arch: "x86_64", hostname: "box", total_memory_mb: 16269, available_memory_mb: 8000 }),
      detect_java: async () => ({ found: false, error: "Java not found on PATH or common locations" }),
    });
    const diagnostics = createRuntimeDiagnostics("");
    diagnostics.start();
    expect(diagnostics.get().loading).toBe(true);
    await settle();
    expect(diagnostics.get()).toEqual({
      isNative: true,
      loading: false,
      system: { os: "linux", arch: "x86_64", hostname: "box", totalMemoryMb: 16269, availableMemoryMb: 8000 },
      java: { found: false, error: "Java not found on PATH or common locations" },
      instance: undefined,
    });
  });

  it("a probe superseded by a newer one is dropped, even when it ends last", async () => {
    const pending: { path: unknown; resolve: (value: unknown) => void }[] = [];
    installShell({
      detect_java: (args) => new Promise((resolve) => pending.push({ path: args.customPath, resolve })),
      system_info: async () => ({}),
      instance_dir: async () => ({ path: "/i", exists: true }),
    });
    const diagnostics = createRuntimeDiagnostics("/old/java");
    diagnostics.start();
    const newer = diagnostics.refresh("/new/java");
    await settle();
    expect(pending.map((probe) => probe.path)).toEqual(["/old/java", "/new/java"]);
    pending[1].resolve({ found: true, path: "/new/java", major_version: 21 });
    await newer;
    pending[0].resolve({ found: true, path: "/old/java", major_version: 8 });
    await settle();
    expect(diagnostics.get()).toMatchObject({ loading: false, java: { path: "/new/java", majorVersion: 21 } });
  });

  it("probes again when the saved Java path changes, and ensureInstance keeps the old folder on refusal", async () => {
    const calls = installShell({
      detect_java: async () => ({ found: false }),
      instance_dir: async () => ({ path: "/i", exists: false }),
      ensure_instance_dir: async () => Promise.reject("mkdir: denied"),
    });
    const diagnostics = createRuntimeDiagnostics("/a");
    diagnostics.start();
    await settle();
    diagnostics.savedJavaPathChanged("");
    await settle();
    expect(calls.filter((call) => call.cmd === "detect_java").map((call) => call.args.customPath)).toEqual(["/a", null]);
    await expect(diagnostics.ensureInstance()).resolves.toBeUndefined();
    expect(diagnostics.get().instance).toEqual({ path: "/i", exists: false });
  });
});

describe("memory figures", () => {
  it.each([
    [16269, 7936],
    [1000, 1024],
    [131072, 32768],
    [8192, 4096],
  ])("%i MB total recommends %i MB", (total, recommended) => {
    expect(recommendedMaxMb(total)).toBe(recommended);
  });
  it.each([
    [4096, "4 GB"],
    [4352, "4.3 GB"],
    [1024, "1 GB"],
    [32768, "32 GB"],
  ])("%i MB shows %s", (ramMb, text) => expect(formatHeapGb(ramMb)).toBe(text));
});
