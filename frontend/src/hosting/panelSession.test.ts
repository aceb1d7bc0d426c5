import { describe, expect, it } from "vitest";
import { memoryStorage } from "../shared/storage";
import { LauncherAnswerError } from "./panelClient";
import { createPanelSessionController, HOSTING_UNREACHABLE, launcherToken, SESSION_EXPIRED, type PanelApi } from "./panelController";
import { createPanelSessionStore, SESSION_KEY, type SecretSealer } from "./panelSession";
import { PREVIEW_OVERVIEW } from "./preview";
import type { PanelIdentity, PanelOverview } from "./types";

const sealer: SecretSealer = {
  protect: async (secret) => `sealed(${secret})`,
  unprotect: async (sealed) => {
    const match = /^sealed\((.*)\)$/.exec(sealed);
    if (!match) throw "unprotect secret: damaged";
    return match[1];
  },
};

const identity: PanelIdentity = { token: "tok-1", email: "sam@example.test", username: "sam" };
const overviewFor = (session: PanelIdentity): PanelOverview => ({ session, servers: [], subscription: null });

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the stored session", () => {
  it("keeps the token only sealed, and reads it back", async () => {
    const storage = memoryStorage();
    const store = createPanelSessionStore(storage, sealer);
    await store.save({ source: "api", session: identity });
    const text = storage.getItem(SESSION_KEY)!;
    expect(text).not.toContain('"tok-1"');
    expect(JSON.parse(text)).toEqual({ source: "api", session: { email: identity.email, username: "sam" }, sealedToken: "sealed(tok-1)" });
    await expect(store.load()).resolves.toEqual({ source: "api", session: identity });
  });

  it("outside the shell an api token is never stored; a preview session is", async () => {
    const storage = memoryStorage();
    const store = createPanelSessionStore(storage, null);
    await store.save({ source: "api", session: identity });
    expect(storage.getItem(SESSION_KEY)).toBeNull();
    await store.save({ source: "preview", session: PREVIEW_OVERVIEW.session });
    expect(storage.getItem(SESSION_KEY)).not.toContain("sample-bearer");
    await expect(store.load()).resolves.toEqual({ source: "preview", session: PREVIEW_OVERVIEW.session });
  });

  it("a plain token of an earlier version is read once and rewritten sealed", async () => {
    const storage = memoryStorage({ [SESSION_KEY]: JSON.stringify({ source: "api", session: identity }) });
    await expect(createPanelSessionStore(storage, sealer).load()).resolves.toEqual({ source: "api", session: identity });
    expect(JSON.parse(storage.getItem(SESSION_KEY)!)).toEqual({ source: "api", session: { email: identity.email, username: "sam" }, sealedToken: "sealed(tok-1)" });

    const outside = memoryStorage({ [SESSION_KEY]: JSON.stringify({ source: "api", session: identity }) });
    await expect(createPanelSessionStore(outside, null).load()).resolves.toEqual({ source: "api", session: identity });
    expect(outside.getItem(SESSION_KEY)).toBeNull();
  });

  it.each([
    ["not json", "{"],
    ["another source", JSON.stringify({ source: "web", session: identity })],
    ["no username", JSON.stringify({ source: "api", session: { token: "t", email: "e" } })],
    ["no token", JSON.stringify({ source: "api", session: { email: "e", username: "u" } })],
    ["a damaged seal", JSON.stringify({ source: "api", session: { email: "e", username: "u" }, sealedToken: "garbage" })],
  ])("a record with %s is removed", async (_name, text) => {
    const storage = memoryStorage({ [SESSION_KEY]: text });
    await expect(createPanelSessionStore(storage, sealer).load()).resolves.toBeNull();
    expect(storage.getItem(SESSION_KEY)).toBeNull();
  });

  it("a save still sealing when the session is cleared writes nothing", async () => {
    const storage = memoryStorage();
    const gate = deferred<string>();
    const store = createPanelSessionStore(storage, { ...sealer, protect: () => gate.promise });
    const saving = store.save({ source: "api", session: identity });
    store.clear();
    gate.resolve("sealed(tok-1)");
    await saving;
    expect(storage.getItem(SESSION_KEY)).toBeNull();
  });
});

function apiWith(overrides: Partial<PanelApi>): PanelApi {
  return { signIn: async () => identity, fetchOverview: async (session) => overviewFor(session), ...overrides };
}

describe("the session controller", () => {
  it("restores a preview session without any request", async () => {
    const storage = memoryStorage({ [SESSION_KEY]: JSON.stringify({ source: "preview", session: { email: "p", username: "preview-user" } }) });
    const failing = apiWith({ fetchOverview: async () => Promise.reject(new Error("offline")) });
    const controller = createPanelSessionController(createPanelSessionStore(storage, sealer), failing);
    controller.start();
    expect(controller.get().status).toBe("loading");
    await settle();
    expect(controller.get()).toMatchObject({ status: "signed-in", source: "preview", overview: PREVIEW_OVERVIEW });
    expect(launcherToken(controller.get())).toBeNull();
  });

  it.each([
    ["a 401", new LauncherAnswerError("Token revoked", 401)],
    ["a 403", new LauncherAnswerError("Forbidden", 403)],
  ])("a saved api session refused with %s ends signed out with the expiry text and nothing stored", async (_name, failure) => {
    const storage = memoryStorage();
    await createPanelSessionStore(storage, sealer).save({ source: "api", session: identity });
    const controller = createPanelSessionController(createPanelSessionStore(storage, sealer), apiWith({ fetchOverview: async () => Promise.reject(failure) }));
    controller.start();
    await settle();
    expect(controller.get()).toMatchObject({ status: "signed-out", error: SESSION_EXPIRED, source: null, overview: null, unreachable: false });
    expect(storage.getItem(SESSION_KEY)).toBeNull();
  });

  it.each([
    ["no answer", new TypeError("Failed to fetch"), HOSTING_UNREACHABLE],
    ["a failing service", new LauncherAnswerError("Service down", 503), "Service down"],
  ])("a saved api session whose overview meets %s stays signed in and stored, and loads at the next try", async (_name, failure, banner) => {
    const storage = memoryStorage();
    await createPanelSessionStore(storage, sealer).save({ source: "api", session: identity });
    const saved = storage.getItem(SESSION_KEY);
    let next: () => Promise<PanelOverview> = () => Promise.reject(failure);
    const controller = createPanelSessionController(createPanelSessionStore(storage, sealer), apiWith({ fetchOverview: () => next() }));
    controller.start();
    await settle();
    expect(controller.get()).toMatchObject({ status: "signed-in", source: "api", error: banner, unreachable: true, overview: overviewFor(identity) });
    expect(launcherToken(controller.get())).toBe("tok-1");
    expect(storage.getItem(SESSION_KEY)).toBe(saved);

    // Still unreachable: the banner stays and so does the session.
    controller.retryUnreachable();
    await settle();
    expect(controller.get()).toMatchObject({ status: "signed-in", error: banner, unreachable: true });

    const loaded = { ...overviewFor(identity), servers: [{ id: "s1" } as PanelOverview["servers"][number]] };
    next = async () => loaded;
    controller.retryUnreachable();
    await settle();
    expect(controller.get()).toMatchObject({ status: "signed-in", error: null, unreachable: false, overview: loaded });
    // Once loaded, a retry asks nothing.
    next = () => Promise.reject(new Error("not asked"));
    controller.retryUnreachable();
    await settle();
    expect(controller.get().error).toBeNull();
  });

  it("an unreachable session that the service then refuses ends signed out", async () => {
    const storage = memoryStorage();
    await createPanelSessionStore(storage, sealer).save({ source: "api", session: identity });
    let next: () => Promise<PanelOverview> = () => Promise.reject(new TypeError("Failed to fetch"));
    const controller = createPanelSessionController(createPanelSessionStore(storage, sealer), apiWith({ fetchOverview: () => next() }));
    controller.start();
    await settle();
    next = () => Promise.reject(new LauncherAnswerError("Token revoked", 401));
    await controller.refresh();
    expect(controller.get()).toMatchObject({ status: "signed-out", error: SESSION_EXPIRED, unreachable: false });
    expect(storage.getItem(SESSION_KEY)).toBeNull();
  });

  it("asks nothing before it starts, and an answer after its stop changes nothing", async () => {
    const storage = memoryStorage();
    await createPanelSessionStore(storage, sealer).save({ source: "api", session: identity });
    const answer = deferred<PanelOverview>();
    let asked = 0;
    const controller = createPanelSessionController(
      createPanelSessionStore(storage, sealer),
      apiWith({ fetchOverview: () => ((asked += 1), answer.promise) }),
    );
    await settle();
    expect(asked).toBe(0);
    const stop = controller.start();
    await settle();
    expect(asked).toBe(1);
    stop();
    answer.resolve(overviewFor(identity));
    await settle();
    expect(controller.get()).toMatchObject({ status: "loading", overview: null });
  });

  it("signs in, storing and using the overview's identity, and signs out", async () => {
    const storage = memoryStorage();
    const other = { token: "tok-2", email: "kim@example.test", username: "kim" };
    const controller = createPanelSessionController(createPanelSessionStore(storage, sealer), apiWith({ fetchOverview: async () => overviewFor(other) }));
    controller.start();
    await settle();
    const signingIn = controller.signIn("sam@example.test", "pw");
    expect(controller.get().status).toBe("loading");
    await signingIn;
    await settle();
    expect(launcherToken(controller.get())).toBe("tok-2");
    expect(JSON.parse(storage.getItem(SESSION_KEY)!).sealedToken).toBe("sealed(tok-2)");
    controller.signOut();
    expect(controller.get()).toMatchObject({ status: "signed-out", source: null, overview: null, error: null });
    expect(storage.getItem(SESSION_KEY)).toBeNull();
  });

  it("a failed sign-in shows the message and stores nothing", async () => {
    const storage = memoryStorage();
    const controller = createPanelSessionController(
      createPanelSessionStore(storage, sealer),
      apiWith({ signIn: async () => Promise.reject(new Error("Wrong password")) }),
    );
    controller.start();
    await settle();
    await controller.signIn("a@b", "pw");
    expect(controller.get()).toMatchObject({ status: "signed-out", error: "Wrong password" });
    expect(storage.getItem(SESSION_KEY)).toBeNull();
    const noMessage = createPanelSessionController(createPanelSessionStore(storage, sealer), apiWith({ signIn: async () => Promise.reject("x") }));
    noMessage.start();
    await settle();
    await noMessage.signIn("a@b", "pw");
    expect(noMessage.get().error).toBe("Failed to sign in");
  });

  it("a failed refresh keeps the data and shows the banner; the next one clears it as it starts", async () => {
    const storage = memoryStorage();
    let next = deferred<PanelOverview>();
    const controller = createPanelSessionController(createPanelSessionStore(storage, sealer), apiWith({ fetchOverview: () => next.promise }));
    controller.start();
    await settle();
    const signingIn = controller.signIn("a@b", "pw");
    next.resolve(overviewFor(identity));
    await signingIn;
    next = deferred();
    const failing = controller.refresh();
    expect(controller.get().refreshing).toBe(true);
    next.reject(new Error("Service down"));
    await failing;
    expect(controller.get()).toMatchObject({ status: "signed-in", error: "Service down", refreshing: false, overview: overviewFor(identity) });
    next = deferred();
    const again = controller.refresh();
    expect(controller.get().error).toBeNull();
    next.resolve(overviewFor(identity));
    await again;
  });

  it("signing out while a refresh is on its way leaves nothing stored and stays signed out", async () => {
    const storage = memoryStorage();
    let next = deferred<PanelOverview>();
    const controller = createPanelSessionController(createPanelSessionStore(storage, sealer), apiWith({ fetchOverview: () => next.promise }));
    controller.start();
    await settle();
    const signingIn = controller.signIn("a@b", "pw");
    next.resolve(overviewFor(identity));
    await signingIn;
    next = deferred();
    const refreshing = controller.refresh();
    controller.signOut();
    next.resolve(overviewFor({ ...identity, token: "late" }));
    await refreshing;
    await settle();
    expect(controller.get()).toMatchObject({ status: "signed-out", overview: null, refreshing: false });
    expect(storage.getItem(SESSION_KEY)).toBeNull();
  });
});
