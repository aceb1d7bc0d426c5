import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { profileOf, type AuthBackend, type AuthPollStatus, type DeviceCodeInfo } from "./commands";
import { MinecraftLinkController, expiryText, linkDialogActions, linkDialogShown, secondsLeft } from "./link";
import { RELINK_NOTICE_KEY } from "./relinkNotice";
import { memoryStorage, type KeyValueStorage } from "../shared/storage";

const code = (extra: Partial<DeviceCodeInfo> = {}): DeviceCodeInfo => ({
  deviceCode: "dev-123",
  userCode: "ABCD-EFGH",
  verificationUri: "https://login.example.test/device",
  expiresIn: 900,
  interval: 5,
  message: "Go there",
  ...extra,
});

const steve = { id: "0f1e", name: "Steve", linkedAt: 1765000000 };

/** A backend whose polls answer from a script (pending once the script runs out), timed by the fake clock. */
function fakeAuth(script: (AuthPollStatus | "hang" | Error | string)[] = [], begin: DeviceCodeInfo | (() => Promise<DeviceCodeInfo>) = code()) {
  const pollTimes: number[] = [];
  const t0 = Date.now();
  let release: ((answer: AuthPollStatus) => void) | undefined;
  const backend: AuthBackend = {
    mcAuthBegin: typeof begin === "function" ? begin : async () => begin,
    mcAuthPoll: (deviceCode) => {
      expect(deviceCode).toBe("dev-123");
      pollTimes.push(Date.now() - t0);
      const next = script.shift() ?? { status: "pending" };
      if (next === "hang") return new Promise((resolve) => (release = resolve));
      if (next instanceof Error || typeof next === "string") return Promise.reject(next);
      return Promise.resolve(next);
    },
    mcAuthCached: vi.fn(async () => null),
    mcAuthClear: vi.fn(async () => {}),
  };
  return { backend, pollTimes, answerHanging: (answer: AuthPollStatus) => release!(answer) };
}

async function advance(ms: number) {
  await vi.advanceTimersByTimeAsync(ms);
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(Date.UTC(2026, 11, 16, 12, 0, 0));
});
afterEach(() => vi.useRealTimers());

describe("the sign-in wait schedule", () => {
  it.each([
    ["interval 0", 0, [], [2000, 4000, 6000]],
    ["interval 1", 1, [], [2000, 4000, 6000]],
    ["interval 5, slowing down to the ceiling", 5, ["slow", "slow", "slow", "pending"], [5000, 11500, 19500, 27500, 35500]],
    ["interval 10, where slow never shortens the wait", 10, ["slow", "pending"], [10000, 20000, 30000]],
    ["an unknown status keeps polling", 2, ["thinking"], [2000, 4000, 6000]],
  ])("%s", async (_name, interval, statuses, expectedTimes) => {
    const fake = fakeAuth(statuses.map((status) => ({ status }) as AuthPollStatus), code({ interval }));
    const link = new MinecraftLinkController({ native: true, backend: fake.backend });
    void link.signIn();
    await advance(expectedTimes.at(-1)! + 1);
    expect(fake.pollTimes).toEqual(expectedTimes);
    expect(link.phase.kind).toBe("polling");
    link.cancel();
  });
});

describe("signing in", () => {
  it("shows the code while polling and links with the profile, keeping none of its tokens", async () => {
    const withTokens = { ...steve, accessToken: "secret-access", refreshToken: "secret-refresh" };
    const fake = fakeAuth([{ status: "pending" }, { status: "ok", profile: profileOf(withTokens)! }]);
    const link = new MinecraftLinkController({ native: true, backend: fake.backend });
    const phases: string[] = [];
    link.subscribe(() => phases.push(link.phase.kind));
    const done = link.signIn();
    expect(link.phase).toEqual({ kind: "starting" });
    await advance(0);
    expect(link.phase).toEqual({ kind: "polling", deviceCode: code(), startedAt: Date.now() });
    await advance(10000);
    await done;
    expect(link.profile).toEqual(steve);
    expect(JSON.stringify(link.phase)).not.toContain("secret");
    expect(phases).toEqual(["starting", "polling", "linked"]);
  });

  it.each<[string, (AuthPollStatus | Error | string)[], string]>([
    ["expired", [{ status: "expired", error: "expired_token" }], "Code expired. Try again."],
    ["denied", [{ status: "denied", error: "access_denied" }], "Sign-in cancelled."],
    ["an error answer", [{ status: "error", error: "This Microsoft account does not own Minecraft Java Edition." }], "This Microsoft account does not own Minecraft Java Edition."],
    ["a rejected poll with a backend text", ["token poll: connection refused"], "Sign-in failed"],
    ["a rejected poll with an error object", [new Error("bridge closed")], "bridge closed"],
  ])("%s ends in an error", async (_name, script, text) => {
    const link = new MinecraftLinkController({ native: true, backend: fakeAuth(script).backend });
    const done = link.signIn();
    await advance(5000);
    await done;
    expect(link.phase).toEqual({ kind: "error", error: text });
  });

  it.each([
    ["a backend text", () => Promise.reject("device code request: timeout"), "Failed to start sign-in"],
    ["an error object", () => Promise.reject(new Error("native")), "native"],
  ])("a refused code request with %s shows its own text", async (_name, begin, text) => {
    const link = new MinecraftLinkController({ native: true, backend: fakeAuth([], begin).backend });
    await link.signIn();
    expect(link.phase).toEqual({ kind: "error", error: text });
  });

  it("stops at its own deadline before polling again", async () => {
    const fake = fakeAuth([], code({ expiresIn: 10 }));
    const link = new MinecraftLinkController({ native: true, backend: fake.backend });
    const done = link.signIn();
    await advance(30000);
    await done;
    // Polls at 5 s and 10 s; at 10 s the code is spent, so no third poll goes out.
    expect(fake.pollTimes).toEqual([5000, 10000]);
    expect(link.phase).toEqual({ kind: "error", error: "Sign-in code expired. Try again." });
  });

  it("outside the desktop shell refuses at once", async () => {
    const fake = fakeAuth();
    const link = new MinecraftLinkController({ native: false, backend: fake.backend });
    await link.signIn();
    expect(link.phase).toEqual({ kind: "error", error: "Minecraft sign-in only works in the desktop app." });
    link.start();
    expect(fake.backend.mcAuthCached).not.toHaveBeenCalled();
  });
});

describe("cancelling and unlinking", () => {
  it("cancel during a sleep sends no further poll and leaves the phase idle", async () => {
    const fake = fakeAuth();
    const link = new MinecraftLinkController({ native: true, backend: fake.backend });
    const done = link.signIn();
    await advance(7000);
    link.cancel();
    expect(link.phase).toEqual({ kind: "idle" });
    await advance(30000);
    await done;
    expect(fake.pollTimes).toEqual([5000]);
    expect(link.phase).toEqual({ kind: "idle" });
  });

  it("cancel while a poll is in flight drops its answer, even ok", async () => {
    const fake = fakeAuth(["hang"]);
    const link = new MinecraftLinkController({ native: true, backend: fake.backend });
    const done = link.signIn();
    await advance(5000);
    link.cancel();
    fake.answerHanging({ status: "ok", profile: steve });
    await advance(20000);
    await done;
    expect(fake.pollTimes).toEqual([5000]);
    expect(link.phase).toEqual({ kind: "idle" });
  });

  it("cancel while the code is requested keeps the phase idle when the code arrives", async () => {
    let give!: (info: DeviceCodeInfo) => void;
    const fake = fakeAuth([], () => new Promise((resolve) => (give = resolve)));
    const link = new MinecraftLinkController({ native: true, backend: fake.backend });
    const done = link.signIn();
    link.cancel();
    give(code());
    await done;
    await advance(20000);
    expect(link.phase).toEqual({ kind: "idle" });
    expect(fake.pollTimes).toEqual([]);
  });

  it("a new sign-in ends the loop of the one before", async () => {
    const fake = fakeAuth();
    const link = new MinecraftLinkController({ native: true, backend: fake.backend });
    void link.signIn();
    await advance(3000);
    void link.signIn();
    await advance(7100);
    // The first loop would have polled at 5000 and 10000; only the second's poll at 3000 + 5000 goes out.
    expect(fake.pollTimes).toEqual([8000]);
    link.cancel();
  });

  it("restores a cached account at start, and sign out forgets it", async () => {
    const fake = fakeAuth();
    fake.backend.mcAuthCached = async () => steve;
    const link = new MinecraftLinkController({ native: true, backend: fake.backend });
    link.start();
    await advance(0);
    expect(link.phase).toEqual({ kind: "linked", profile: steve });
    await link.signOut();
    expect(fake.backend.mcAuthClear).toHaveBeenCalled();
    expect(link.phase).toEqual({ kind: "idle" });
  });

  it("reads a linked account again after a launch renewed it, and leaves an unlinked one alone", async () => {
    const fake = fakeAuth();
    const renamed = { ...steve, name: "Alex", linkedAt: steve.linkedAt + 60 };
    const answers = [steve, renamed];
    fake.backend.mcAuthCached = vi.fn(async () => answers.shift() ?? null);
    const link = new MinecraftLinkController({ native: true, backend: fake.backend });
    link.start();
    await advance(0);
    await link.reloadCached();
    expect(link.phase).toEqual({ kind: "linked", profile: renamed });
    // An answer without an account keeps the link: the call may simply have failed.
    await link.reloadCached();
    expect(link.phase).toEqual({ kind: "linked", profile: renamed });

    await link.signOut();
    const calls = vi.mocked(fake.backend.mcAuthCached).mock.calls.length;
    await link.reloadCached();
    expect(vi.mocked(fake.backend.mcAuthCached).mock.calls.length).toBe(calls);
    expect(link.phase).toEqual({ kind: "idle" });
  });

  it("drops a cached answer that arrives after the stop or after a sign-in began", async () => {
    let answer!: (profile: typeof steve) => void;
    const fake = fakeAuth();
    fake.backend.mcAuthCached = () => new Promise((resolve) => (answer = resolve));
    const stopped = new MinecraftLinkController({ native: true, backend: fake.backend });
    stopped.start()();
    answer(steve);
    await advance(0);
    expect(stopped.phase.kind).toBe("idle");

    const busy = new MinecraftLinkController({ native: true, backend: fake.backend });
    busy.start();
    void busy.signIn();
    answer(steve);
    await advance(0);
    expect(busy.phase.kind).toBe("polling");
    busy.cancel();
  });

  it("a failed unlink leaves the account linked and says why", async () => {
    const fake = fakeAuth();
    fake.backend.mcAuthCached = async () => steve;
    const reason = "The account could not be unlinked: remove auth cache: Permission denied";
    fake.backend.mcAuthClear = async () => Promise.reject(reason);
    const link = new MinecraftLinkController({ native: true, backend: fake.backend });
    link.start();
    await advance(0);
    const toasts = { error: vi.fn(() => "toast") };
    linkDialogActions(link, toasts).unlink();
    await advance(0);
    expect(link.profile).toEqual(steve);
    expect(toasts.error).toHaveBeenCalledWith("Unlink failed", reason);
  });
});

describe("an account whose saved sign-in Microsoft refused", () => {
  /** A page start with `cached` in the account cache and `storage` as its web storage. */
  async function startedWith(cached: typeof steve | null, storage: KeyValueStorage, script: (AuthPollStatus | "hang")[] = []) {
    const fake = fakeAuth(script);
    let inCache = cached;
    fake.backend.mcAuthCached = async () => inCache;
    const link = new MinecraftLinkController({ native: true, backend: fake.backend, storage });
    link.start();
    await advance(0);
    return { link, fake, setCache: (profile: typeof steve | null) => (inCache = profile) };
  }
  const relink = (link: MinecraftLinkController) => link.account?.relinkRequired;

  it("asks for a new link from the refusal on, and again after a restart, while the cache holds that link", async () => {
    const storage = memoryStorage();
    const { link } = await startedWith(steve, storage);
    expect(link.account).toEqual({ profile: steve, relinkRequired: false });
    // A refusal about another link of the account (an older one) changes nothing.
    link.markRelinkRequired({ ...steve, linkedAt: steve.linkedAt - 60 });
    expect(relink(link)).toBe(false);
    link.markRelinkRequired(steve);
    expect(link.account).toEqual({ profile: steve, relinkRequired: true });
    expect(link.phase).toEqual({ kind: "linked", profile: steve });
    // Reading the cache again after the launch keeps it: the account there is still that link.
    await link.reloadCached();
    expect(relink(link)).toBe(true);

    expect(relink((await startedWith(steve, storage)).link)).toBe(true);
    // A link made elsewhere meanwhile (the tool) is not the refused one, and the notice goes.
    expect(relink((await startedWith({ ...steve, linkedAt: steve.linkedAt + 60 }, storage)).link)).toBe(false);
    expect(storage.entries()[RELINK_NOTICE_KEY]).toBeUndefined();
  });

  it.each<[string, (link: MinecraftLinkController) => Promise<unknown>]>([
    ["a dismissal", async (link) => link.dismissRelink()],
    ["an unlink", (link) => link.signOut()],
    [
      "a new link of the same player",
      async (link) => {
        const done = link.signIn();
        await advance(5000);
        await done;
        expect(link.account).toEqual({ profile: { ...steve, linkedAt: steve.linkedAt + 3600 }, relinkRequired: false });
      },
    ],
  ])("ends with %s, for good", async (_name, end) => {
    const storage = memoryStorage();
    const { link, setCache } = await startedWith(steve, storage, [{ status: "ok", profile: { ...steve, linkedAt: steve.linkedAt + 3600 } }]);
    link.markRelinkRequired(steve);
    expect(storage.entries()[RELINK_NOTICE_KEY]).toBeDefined();
    await end(link);
    expect(relink(link) ?? false).toBe(false);
    expect(storage.entries()[RELINK_NOTICE_KEY]).toBeUndefined();
    // Nor does it come back with the same link after a restart.
    setCache(steve);
    expect(relink((await startedWith(steve, storage)).link)).toBe(false);
  });

  it("keeps the account and its notice shown while a new sign-in runs, and after one given up or failed", async () => {
    const { link } = await startedWith(steve, memoryStorage(), [{ status: "pending" }, { status: "error", error: "This Microsoft account does not own Minecraft Java Edition." }]);
    link.markRelinkRequired(steve);
    const kept = { profile: steve, relinkRequired: true };

    void link.signIn();
    expect(link.phase).toEqual({ kind: "starting" });
    expect(link.account).toEqual(kept);
    await advance(0);
    expect(link.phase.kind).toBe("polling");
    expect(link.account).toEqual(kept);
    link.cancel();
    expect(link.phase).toEqual({ kind: "linked", profile: steve });
    expect(link.account).toEqual(kept);

    const actions = linkDialogActions(link, { error: vi.fn(() => "toast") });
    actions.open();
    await advance(10000);
    expect(link.phase).toEqual({ kind: "error", error: "This Microsoft account does not own Minecraft Java Edition." });
    expect(link.account).toEqual(kept);
    actions.close();
    expect(link.phase).toEqual({ kind: "linked", profile: steve });
    expect(link.account).toEqual(kept);
  });

  it("holds for the page's lifetime where web storage cannot be written", async () => {
    const refusing: KeyValueStorage = {
      getItem: () => null,
      setItem: () => {
        throw new Error("QuotaExceededError");
      },
      removeItem: () => {},
    };
    const { link } = await startedWith(steve, refusing);
    link.markRelinkRequired(steve);
    await link.reloadCached();
    expect(relink(link)).toBe(true);
  });

  it.each([
    ["no notice", null],
    ["unreadable JSON", "{"],
    ["a notice without a link time", JSON.stringify({ id: steve.id })],
    ["a notice of another player", JSON.stringify({ id: "someone-else", linkedAt: steve.linkedAt })],
  ])("reads %s as nothing to link again", async (_name, stored) => {
    const storage = memoryStorage(stored === null ? {} : { [RELINK_NOTICE_KEY]: stored });
    expect(relink((await startedWith(steve, storage)).link)).toBe(false);
  });
});

describe("dialog helpers", () => {
  it.each([
    [900, 0, "Expires in 15:00"],
    [900, 654_400, "Expires in 4:06"],
    [60, 59_600, "Expires in 0:00"],
    [60, 120_000, "Expires in 0:00"],
  ])("a %i s code after %i ms reads %s", (expiresIn, elapsed, text) => {
    expect(expiryText(secondsLeft(1000, expiresIn, 1000 + elapsed))).toBe(text);
  });

  it.each([
    [false, "idle", false],
    [false, "starting", true],
    [false, "polling", true],
    [false, "error", true],
    [false, "linked", false],
    [true, "linked", true],
    [true, "idle", true],
  ] as const)("requested %s in phase %s shows %s", (requested, kind, shown) => {
    expect(linkDialogShown(requested, { kind } as never)).toBe(shown);
  });

  it("keeps only the name, id and link time of an account record", () => {
    expect(profileOf({ ...steve, accessToken: "x", mcToken: "y" })).toEqual(steve);
    expect(profileOf(null)).toBeNull();
    expect(profileOf({ id: "x" })).toBeNull();
  });
});
