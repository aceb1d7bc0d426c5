import { describe, expect, it, vi } from "vitest";
import type { InstalledPack } from "../library/records";
import type { LaunchBackend, LaunchInstallProgress, LaunchLifecycle, LaunchLine, LaunchOptions, LaunchResult } from "./commands";
import { consoleCopyText, installBarPercent, installStepLabel, sessionPill } from "./display";
import { launchOptionsFor, playPack, sessionPackId, type PlayContext } from "./play";
import { FLOOD_FRAME_MS, GameSessionController, MAX_CONSOLE_LINES, throttledFrames, type GameSessionState } from "./session";

function fakeLaunchBackend() {
  const handlers: { line?: (l: LaunchLine) => void; life?: (e: LaunchLifecycle) => void; install?: (p: LaunchInstallProgress) => void } = {};
  const launches = new Map<string, { resolve: (r: LaunchResult) => void; reject: (reason: unknown) => void }>();
  const kills: string[] = [];
  let killAnswer: () => Promise<void> = async () => {};
  const unlistened: string[] = [];
  const unlisten = (name: string) => async () => void unlistened.push(name);
  const backend: LaunchBackend = {
    launchInstance: (options) => new Promise((resolve, reject) => launches.set(options.sessionId, { resolve, reject })),
    killInstance: (sessionId) => {
      kills.push(sessionId);
      return killAnswer();
    },
    listenLaunchLines: async (h) => ((handlers.line = h), unlisten("line")),
    listenLaunchLifecycle: async (h) => ((handlers.life = h), unlisten("lifecycle")),
    listenLaunchInstall: async (h) => ((handlers.install = h), unlisten("install")),
  };
  return {
    backend,
    handlers,
    launches,
    kills,
    unlistened,
    setKillAnswer: (answer: () => Promise<void>) => (killAnswer = answer),
  };
}

async function settle() {
  for (let i = 0; i < 5; i++) await Promise.resolve();
}

const options = (sessionId: string): LaunchOptions => ({ sessionId, instancePath: "/i/pack", ramMb: 4096 });
const line = (sessionId: string, text: string, kind: LaunchLine["kind"] = "stdout"): LaunchLine => ({ sessionId, kind, line: text });

/** Frames drawn by hand: `draw()` runs what was scheduled for the next frame. */
function manualFrames() {
  let tasks: (() => void)[] = [];
  return {
    schedule: (task: () => void) => {
      tasks.push(task);
      return () => void (tasks = tasks.filter((queued) => queued !== task));
    },
    draw() {
      const due = tasks;
      tasks = [];
      for (const task of due) task();
    },
    get waiting() {
      return tasks.length;
    },
  };
}

async function started() {
  const fake = fakeLaunchBackend();
  const frames = manualFrames();
  const controller = new GameSessionController(fake.backend, frames.schedule);
  const stop = controller.start();
  await settle();
  return { controller, stop, frames, ...fake };
}

describe("the game session controller", () => {
  it("follows a launch whose events arrive before its answer, opening a cleared console", async () => {
    const { controller, handlers, launches } = await started();
    void controller.launch(options("old"));
    handlers.line!(line("old", "old line"));
    handlers.install!({ sessionId: "old", phase: "client", current: 0, total: 1, detail: "" });
    controller.closeConsole();

    void controller.launch(options("s1"));
    expect(controller.get()).toMatchObject({ session: { kind: "starting", sessionId: "s1" }, lines: [], install: null, consoleOpen: true });
    handlers.line!(line("s1", "Launching: Pack (vanilla · MC 1.21.1)", "system"));
    handlers.install!({ sessionId: "s1", phase: "libraries", current: 3, total: 40, detail: "a.jar" });
    handlers.life!({ sessionId: "s1", status: "started", pid: 4321 });
    // The first game's events no longer reach the page.
    handlers.line!(line("old", "late"));
    handlers.life!({ sessionId: "old", status: "exited", code: 0 });
    launches.get("s1")!.resolve({ sessionId: "s1", instancePath: "/i/pack", pid: 4321, command: "java" });
    await settle();
    const snapshot = controller.get();
    expect(snapshot.session).toEqual({ kind: "running", sessionId: "s1", pid: 4321 });
    expect(snapshot.lines.map((l) => l.line)).toEqual(["Launching: Pack (vanilla · MC 1.21.1)"]);
    expect(snapshot.install?.current).toBe(3);
  });

  it.each<[LaunchLifecycle, GameSessionState | "unchanged"]>([
    [{ sessionId: "s", status: "exited", code: 1 }, { kind: "exited", sessionId: "s", code: 1 }],
    [{ sessionId: "s", status: "killed" }, { kind: "killed", sessionId: "s" }],
    [{ sessionId: "s", status: "error", message: "wait failed" }, { kind: "error", sessionId: "s", message: "wait failed" }],
    [{ sessionId: "s", status: "paused" } as unknown as LaunchLifecycle, "unchanged"],
  ])("lifecycle %o replaces the state", async (event, expected) => {
    const { controller, handlers } = await started();
    void controller.launch(options("s"));
    handlers.life!({ sessionId: "s", status: "started", pid: 7 });
    handlers.life!(event);
    expect(controller.get().session).toEqual(expected === "unchanged" ? { kind: "running", sessionId: "s", pid: 7 } : expected);
  });

  it.each([
    ["one line a frame", [1, 1, 1]],
    ["a burst in one frame", [MAX_CONSOLE_LINES + 1]],
    ["bursts past the bound across frames", [300, 300, 300]],
    ["more than two bounds before a frame", [3 * MAX_CONSOLE_LINES + 7]],
  ])("takes in %s with one store update a frame, keeping the newest 500 numbered from the first", async (_name, bursts) => {
    const { controller, handlers, frames } = await started();
    void controller.launch(options("s"));
    handlers.life!({ sessionId: "s", status: "killed" });
    let updates = 0;
    controller.subscribe(() => updates++);
    let sent = 0;
    for (const burst of bursts) {
      for (let i = 0; i < burst; i++) handlers.line!(line("s", `line ${++sent}`));
      expect(frames.waiting).toBe(1);
      frames.draw();
    }
    expect(updates).toBe(bursts.length);
    const { lines, firstLineNumber, session } = controller.get();
    const kept = Math.min(sent, MAX_CONSOLE_LINES);
    expect(lines).toHaveLength(kept);
    expect(lines[0].line).toBe(`line ${sent - kept + 1}`);
    expect(lines.at(-1)!.line).toBe(`line ${sent}`);
    expect(firstLineNumber).toBe(sent - kept);
    expect(session?.kind).toBe("killed");
  });

  it("Clear empties the list and the lines not yet drawn; the numbers go on; events keep their order", async () => {
    const { controller, handlers, frames } = await started();
    void controller.launch(options("s"));
    handlers.line!(line("s", "one"));
    frames.draw();
    handlers.line!(line("s", "not yet drawn"));
    controller.clearLines();
    frames.draw();
    expect(controller.get()).toMatchObject({ lines: [], firstLineNumber: 2 });
    // A lifecycle event shows the lines that came before it at once.
    handlers.line!(line("s", "last words"));
    handlers.life!({ sessionId: "s", status: "exited", code: 0 });
    expect(controller.get()).toMatchObject({ lines: [{ line: "last words" }], firstLineNumber: 2, session: { kind: "exited" } });
    expect(frames.waiting).toBe(0);
    // A new launch starts empty, dropping what its predecessor left undrawn.
    handlers.line!(line("s", "stale"));
    void controller.launch(options("t"));
    frames.draw();
    expect(controller.get().lines).toEqual([]);
  });

  it.each([
    ["a backend text, shown whole", "session s already running", "session s already running"],
    ["a page error", new Error("Launching only works in the desktop app."), "Launching only works in the desktop app."],
  ])("a rejected launch shows %s", async (_name, reason, message) => {
    const { controller, handlers, launches } = await started();
    void controller.launch(options("s"));
    handlers.line!(line("s", "Java: java", "system"));
    launches.get("s")!.reject(reason);
    await settle();
    expect(controller.get().session).toEqual({ kind: "error", sessionId: "s", message });
    expect(controller.get().lines).toHaveLength(1);
  });

  it("a launch the player stopped before its game started ends as stopped, not as a failure", async () => {
    const { controller, handlers, launches, kills } = await started();
    void controller.launch(options("s"));
    handlers.line!(line("s", "Renewing the Minecraft sign-in…", "system"));
    await controller.kill();
    expect(kills).toEqual(["s"]);
    launches.get("s")!.reject("launch stopped before the game started");
    await settle();
    expect(controller.get().session).toEqual({ kind: "stopped", sessionId: "s" });
    expect(sessionPill(controller.get().session)).toEqual({ label: "Stopped", tone: "neutral" });
    expect(controller.liveGame()).toBeNull();
    expect(controller.get().lines).toHaveLength(1);
  });

  it("a late rejection of an older launch leaves the newer session alone", async () => {
    const { controller, launches } = await started();
    void controller.launch(options("first"));
    void controller.launch(options("second"));
    launches.get("first")!.reject("mc install: offline");
    await settle();
    expect(controller.get().session).toEqual({ kind: "starting", sessionId: "second" });
  });

  it("kill goes to the current session; a refusal shows until the lifecycle moves on", async () => {
    const { controller, handlers, kills, setKillAnswer } = await started();
    await controller.kill();
    expect(kills).toEqual([]);

    void controller.launch(options("s"));
    setKillAnswer(() => Promise.reject("session not running"));
    await controller.kill();
    expect(controller.get().session).toEqual({ kind: "error", sessionId: "s", message: "session not running" });
    handlers.life!({ sessionId: "s", status: "started", pid: 9 });
    expect(controller.get().session).toEqual({ kind: "running", sessionId: "s", pid: 9 });

    setKillAnswer(async () => {});
    await controller.kill();
    expect(controller.get().session?.kind).toBe("running");
    handlers.life!({ sessionId: "s", status: "killed" });
    expect(controller.get().session?.kind).toBe("killed");
    expect(kills).toEqual(["s", "s"]);
  });

  it.each<[string, LaunchLifecycle | "refused"]>([
    ["it exits", { sessionId: "s", status: "exited", code: 0 }],
    ["it is killed", { sessionId: "s", status: "killed" }],
    ["its wait fails", { sessionId: "s", status: "error", message: "wait failed" }],
    ["its launch is refused", "refused"],
  ])("a launched game is live until %s", async (_name, end) => {
    const { controller, handlers, launches, setKillAnswer } = await started();
    expect(controller.liveGame()).toBeNull();
    void controller.launch(options("s"));
    expect(controller.liveGame()).toEqual({ sessionId: "s", instancePath: "/i/pack" });
    handlers.life!({ sessionId: "s", status: "started", pid: 3 });
    // A refused Stop shows as an error but the game still runs.
    setKillAnswer(() => Promise.reject("session not running"));
    await controller.kill();
    expect(controller.get().session?.kind).toBe("error");
    // Another session's end changes nothing.
    handlers.life!({ sessionId: "other", status: "exited", code: 0 });
    expect(controller.liveGame()?.sessionId).toBe("s");
    if (end === "refused") {
      launches.get("s")!.reject("mc install: offline");
      await settle();
    } else handlers.life!(end);
    expect(controller.liveGame()).toBeNull();
  });

  it("a second Stop while the game is being stopped sends nothing and shows no error", async () => {
    const { controller, handlers, kills, setKillAnswer } = await started();
    void controller.launch(options("s"));
    handlers.life!({ sessionId: "s", status: "started", pid: 9 });
    let accept!: () => void;
    setKillAnswer(() => new Promise<void>((resolve) => (accept = resolve)));
    const first = controller.kill();
    await controller.kill();
    accept();
    await first;
    await controller.kill();
    expect(kills).toEqual(["s"]);
    expect(controller.get().session).toEqual({ kind: "running", sessionId: "s", pid: 9 });
    handlers.life!({ sessionId: "s", status: "killed" });
    expect(controller.get().session?.kind).toBe("killed");

    // The next game can be stopped again.
    setKillAnswer(async () => {});
    void controller.launch(options("t"));
    await controller.kill();
    expect(kills).toEqual(["s", "t"]);
  });

  it("opening the console shows it again with its lines", async () => {
    const { controller, handlers, frames } = await started();
    void controller.launch(options("s"));
    handlers.line!(line("s", "kept"));
    frames.draw();
    controller.closeConsole();
    controller.openConsole();
    expect(controller.get()).toMatchObject({ consoleOpen: true, lines: [line("s", "kept")], session: { kind: "starting" } });
  });

  it("a kill refusal arriving after a newer launch is dropped", async () => {
    const { controller, setKillAnswer } = await started();
    void controller.launch(options("a"));
    let refuse!: (reason: unknown) => void;
    setKillAnswer(() => new Promise((_resolve, reject) => (refuse = reject)));
    const killing = controller.kill();
    void controller.launch(options("b"));
    refuse("kill already requested");
    await killing;
    expect(controller.get().session).toEqual({ kind: "starting", sessionId: "b" });
  });

  it("stopping ends every subscription and drops later events", async () => {
    const { controller, handlers, stop, unlistened } = await started();
    void controller.launch(options("s"));
    stop();
    expect(unlistened.sort()).toEqual(["install", "lifecycle", "line"]);
    handlers.line!(line("s", "after stop"));
    expect(controller.get().lines).toEqual([]);
  });

  it("ends subscriptions that complete after the stop", async () => {
    const fake = fakeLaunchBackend();
    const controller = new GameSessionController(fake.backend);
    controller.start()();
    await settle();
    expect(fake.unlistened).toHaveLength(3);
  });
});

describe("console texts", () => {
  it.each<[GameSessionState | null, string, string]>([
    [null, "Idle", "neutral"],
    [{ kind: "starting", sessionId: "s" }, "Starting…", "warn"],
    [{ kind: "running", sessionId: "s", pid: 42 }, "Running · PID 42", "ok"],
    [{ kind: "exited", sessionId: "s", code: 0 }, "Exited (code 0)", "ok"],
    [{ kind: "exited", sessionId: "s", code: -1 }, "Exited (code -1)", "warn"],
    [{ kind: "exited", sessionId: "s" } as GameSessionState, "Exited (code ?)", "warn"],
    [{ kind: "killed", sessionId: "s" }, "Killed", "warn"],
    [{ kind: "stopped", sessionId: "s" }, "Stopped", "neutral"],
    [{ kind: "error", sessionId: "s", message: "kill already requested" }, "kill already requested", "danger"],
  ])("pill of %o", (session, label, tone) => {
    expect(sessionPill(session)).toEqual({ label, tone });
  });

  it.each([
    ["manifest", 0, 1, "Resolving Minecraft version", 0],
    ["client", 1, 1, "Downloading Minecraft client", 100],
    ["libraries", 3, 40, "Downloading libraries (3/40)", 8],
    ["assets", 25, 0, "Downloading assets (25/0)", 10],
    ["modloader", 5, 4, "modloader", 100],
  ])("install step %s %i/%i", (phase, current, total, label, percent) => {
    const progress = { sessionId: "s", phase, current, total, detail: "" };
    expect(installStepLabel(progress)).toBe(label);
    expect(installBarPercent(progress)).toBe(percent);
  });

  it("copies one row per entry with its marker", () => {
    expect(consoleCopyText([])).toBe("");
    expect(consoleCopyText([line("s", "Java: java", "system"), line("s", "warn", "stderr"), line("s", "out")])).toBe("[•] Java: java\n[!] warn\n   out");
  });
});

describe("the Play request", () => {
  const pack: InstalledPack = {
    id: "abc",
    slug: "abc",
    name: "Abc",
    author: "",
    description: "",
    version: "",
    iconUrl: null,
    installedAt: "",
    lastPlayedAt: null,
    sizeBytes: 0,
    instancePath: "/i/abc",
  };

  function context(extra: Partial<PlayContext> = {}, answer: LaunchResult | null = null) {
    const record: string[] = [];
    const launched: LaunchOptions[] = [];
    const ctx: PlayContext = {
      isNative: true,
      java: { found: true },
      ramMb: 6144,
      javaPath: "",
      playerName: null,
      toasts: { info: (t, b, d) => record.push(`info ${t}: ${b}${d ? ` [${d}]` : ""}`), error: (t, b) => record.push(`error ${t}: ${b}`) },
      openSettings: () => record.push("settings"),
      markPlayed: (id) => record.push(`played ${id}`),
      launch: (o) => {
        launched.push(o);
        return Promise.resolve(answer);
      },
      reloadAccount: () => record.push("reload account"),
      relinkAccount: () => record.push("relink account"),
      liveGame: null,
      openConsole: () => record.push("console"),
      now: () => 1700000000123,
      ...extra,
    };
    return { ctx, record, launched };
  }

  it.each<[string, Partial<PlayContext>, Partial<InstalledPack>, string[]]>([
    ["outside the shell", { isNative: false }, {}, ["info Web preview: Launch only works in the desktop app.", "played abc"]],
    ["without Java", { java: { found: false } }, {}, ["error Java not detected: Open Settings to choose a Java install.", "settings"]],
    ["without an instance folder", { java: null }, { instancePath: undefined }, ["error Instance missing: Re-install the pack to rebuild its instance folder."]],
    // One game at a time, whatever else would stop or allow the launch.
    ["while its own game runs, opening the console", { liveGame: { instancePath: "/i/abc" }, java: { found: false } }, {}, ["console"]],
    [
      "while another pack's game runs",
      { liveGame: { instancePath: "/i/other" } },
      {},
      ["info A game is already running: Stop it first to play another pack."],
    ],
    [
      "without an instance folder while a game runs",
      { liveGame: { instancePath: "/i/abc" } },
      { instancePath: undefined },
      ["info A game is already running: Stop it first to play another pack."],
    ],
  ])("%s refuses", (_name, extra, packExtra, expected) => {
    const { ctx, record, launched } = context(extra);
    playPack({ ...pack, ...packExtra }, ctx);
    expect(record).toEqual(expected);
    expect(launched).toEqual([]);
  });

  it("launches with the preferences and the linked name, leaving out what is not set", () => {
    const plain = context({ java: null });
    playPack(pack, plain.ctx);
    // Not played before a game has started.
    expect(plain.record).toEqual([]);
    expect(plain.launched).toEqual([{ sessionId: "abc.1700000000123", instancePath: "/i/abc", ramMb: 6144 }]);

    const full = context({ javaPath: "/opt/jdk/bin/java", playerName: "Steve" });
    playPack(pack, full.ctx);
    expect(full.launched[0]).toEqual({
      sessionId: "abc.1700000000123",
      instancePath: "/i/abc",
      ramMb: 6144,
      javaPath: "/opt/jdk/bin/java",
      username: "Steve",
      useLinkedAccount: true,
    });
    // Never a token or an id: the backend reads the linked account itself.
    expect(Object.keys(full.launched[0])).not.toContain("accessToken");
    expect(Object.keys(full.launched[0])).not.toContain("uuid");
  });

  it("reads the pack back out of its session id, a pack id with full stops of its own too", () => {
    for (const id of ["abc", "my.pack.v2", "AANobbMI"]) {
      const { sessionId } = launchOptionsFor({ ...pack, id, instancePath: "/i/abc" }, context().ctx);
      expect(sessionPackId(sessionId)).toBe(id);
    }
  });

  const RELINK_REASON = "Microsoft no longer accepts the saved sign-in. Link your account again to play online.";
  const started: LaunchResult = { sessionId: "abc.1700000000123", instancePath: "/i/abc", pid: 7, command: "java" };
  it.each<[string, string | null, LaunchResult | null, string[]]>([
    ["a linked launch that used the account reads it again", "Steve", started, ["played abc", "reload account"]],
    [
      "a linked launch that started offline says why",
      "Steve",
      { ...started, offlineReason: "The Minecraft sign-in could not be renewed: refresh http 400 Bad Request: {}" },
      ["played abc", "info Playing offline: The Minecraft sign-in could not be renewed: refresh http 400 Bad Request: {}", "reload account"],
    ],
    [
      "a linked launch whose saved sign-in Microsoft refused asks for a new link",
      "Steve",
      { ...started, offlineReason: RELINK_REASON, relinkRequired: true },
      // Said short enough for the toast's lines, the whole reason its tooltip.
      ["played abc", `info Playing offline: sign-in expired: Link your account again in Profile. [${RELINK_REASON}]`, "relink account", "reload account"],
    ],
    // Refused, failed, or stopped before its game started: no game ran, so nothing was played.
    ["a refused linked launch tells nothing more", "Steve", null, []],
    ["a refused launch without an account is not played", null, null, []],
    ["a launch without an account reads nothing", null, started, ["played abc"]],
  ])("%s", async (_name, playerName, answer, expected) => {
    const { ctx, record } = context({ playerName }, answer);
    playPack(pack, ctx);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(record).toEqual(expected);
  });
});

describe("the page's frame scheduler", () => {
  it("runs a task at the next frame, no sooner than a flood frame after the one before, and not once cancelled", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    let now = 0;
    const schedule = throttledFrames(() => now);
    const ran: string[] = [];
    const frames: (() => void)[] = [];
    const requested = globalThis.requestAnimationFrame;
    globalThis.requestAnimationFrame = ((callback: () => void) => frames.push(callback)) as typeof requestAnimationFrame;
    try {
      schedule(() => ran.push("first"));
      frames.shift()!();
      expect(ran).toEqual(["first"]);
      now = 10;
      schedule(() => ran.push("second"));
      expect(frames).toHaveLength(0); // waits for the flood frame first
      now = 10 + FLOOD_FRAME_MS;
      vi.advanceTimersByTime(FLOOD_FRAME_MS);
      expect(frames).toHaveLength(1);
      frames.shift()!();
      expect(ran).toEqual(["first", "second"]);
      now = 1000;
      const cancel = schedule(() => ran.push("cancelled"));
      cancel();
      for (const frame of frames.splice(0)) frame();
      expect(ran).toEqual(["first", "second"]);
    } finally {
      globalThis.requestAnimationFrame = requested;
      vi.useRealTimers();
    }
  });
});
