import type { Page, Route } from "playwright-core";
import { describe, expect, it } from "vitest";
import { FakeBridge, fakeSeal, json, outsideAddress, usePageHarness, type PageSession } from "./harness";

const harness = usePageHarness();

const LOGIN = outsideAddress("panelBase", "/api/launcher/auth/login");
const OVERVIEW = outsideAddress("panelBase", "/api/launcher/overview");
const SESSION_KEY = "modpack.launcher.session";

const overviewBody = {
  session: { token: "tok-from-overview", email: "sam@example.test", username: "sam" },
  servers: [{ id: "s1", name: "Friends SMP", status: "offline", playersOnline: 0, playersMax: 8 }],
  subscription: { status: "trialing" },
};

type Handler = (route: Route) => unknown;

async function fakePanel(session: PageSession, login: Handler, overview: Handler) {
  const seen: { login: unknown[]; overviewAuth: (string | undefined)[] } = { login: [], overviewAuth: [] };
  await session.route(LOGIN, (route) => {
    if (route.request().method() === "POST") seen.login.push(route.request().postDataJSON());
    return login(route);
  });
  await session.route(OVERVIEW, (route) => {
    if (route.request().method() === "GET") seen.overviewAuth.push(route.request().headers()["authorization"]);
    return overview(route);
  });
  return seen;
}

async function signIn(page: Page, email: string, password: string) {
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Password", { exact: true }).fill(password);
  await page.getByRole("button", { name: "Sign in" }).click();
}

const stored = (page: Page) => page.evaluate((key) => localStorage.getItem(key), SESSION_KEY);

describe("signing in to the hosting panel", () => {
  it("signs in inside the shell, keeps only the sealed token, and restores it at the next start", async () => {
    const bridge = new FakeBridge();
    const session = await harness.open({ bridge, startIn: "sign-in" });
    const { page } = session;
    const seen = await fakePanel(
      session,
      (route) => json(route, { token: "tok-from-login", email: "sam@example.test", username: "sam" }),
      (route) => json(route, overviewBody),
    );
    const submit = page.getByRole("button", { name: "Sign in" });
    await page.getByLabel("Email").fill("   ");
    await page.getByLabel("Password", { exact: true }).fill("pw");
    expect(await submit.isDisabled()).toBe(true);

    await signIn(page, "  sam@example.test ", "  secret pw ");
    await page.getByTestId("frame").waitFor();
    expect(seen.login).toEqual([{ email: "sam@example.test", password: "  secret pw " }]);
    expect(seen.overviewAuth).toEqual(["Bearer tok-from-login"]);
    expect(await page.getByTestId("profile-name").textContent()).toBe("sam");
    expect(await page.getByTestId("profile-tier").textContent()).toBe("Trial");
    expect(await page.getByTestId("active-server").textContent()).toContain("Active server");
    expect(await page.getByTestId("active-server").textContent()).toContain("Offline");

    const record = (await stored(page))!;
    expect(record).not.toContain("tok-from");
    expect(JSON.parse(record).sealedToken).toBe(fakeSeal("tok-from-overview"));

    await page.reload();
    await page.getByTestId("frame").waitFor();
    // The identity the overview gave is the one used from then on.
    expect(seen.overviewAuth).toEqual(["Bearer tok-from-login", "Bearer tok-from-overview"]);
    expect(bridge.callsOf("plugin:secrets|unprotect")).toHaveLength(1);
    // Each start probes the machine once.
    expect(bridge.callsOf("system_info")).toHaveLength(2);
  });

  it.each([
    ["a 401 with a message", (route: Route) => json(route, { message: "Wrong password", error: "E_AUTH" }, 401), null, "Wrong password"],
    ["a 2xx answer that is not JSON", (route: Route) => route.fulfill({ status: 200, body: "<html>", headers: { "Access-Control-Allow-Origin": "*" } }), null, "Launcher request failed"],
    ["an overview 401", (route: Route) => json(route, { token: "t" }), (route: Route) => json(route, { error: "Token revoked" }, 401), "Token revoked"],
    ["an unreachable overview", (route: Route) => json(route, { token: "t" }), (route: Route) => route.abort("connectionrefused"), "Failed to fetch"],
  ])("%s shows its message on an empty form and stores nothing", async (_name, login, overview, message) => {
    const session = await harness.open({ bridge: new FakeBridge(), startIn: "sign-in" });
    await fakePanel(session, login, overview ?? ((route) => json(route, overviewBody)));
    await signIn(session.page, "sam@example.test", "pw");
    const alert = session.page.getByTestId("sign-in").getByRole("alert");
    await alert.waitFor();
    expect(await alert.textContent()).toBe(message);
    expect(await session.page.getByLabel("Email").inputValue()).toBe("");
    expect(await session.page.getByLabel("Password", { exact: true }).inputValue()).toBe("");
    expect(await stored(session.page)).toBeNull();
  });

  const savedSession = { [SESSION_KEY]: JSON.stringify({ source: "api", session: { email: "sam@example.test", username: "sam" }, sealedToken: fakeSeal("old") }) };

  it.each([401, 403])("a saved session the service refuses with %i ends on the sign-in screen with the expiry text", async (status) => {
    const session = await harness.open({ bridge: new FakeBridge(), storage: savedSession, startIn: "sign-in" });
    await fakePanel(session, (route) => json(route, {}), (route) => json(route, { error: "Token revoked" }, status));
    // The harness loaded the page before the fake was in place: start again with the session stored.
    await session.page.evaluate((entries) => Object.entries(entries).forEach(([key, value]) => localStorage.setItem(key, value)), savedSession);
    await session.page.reload();
    const alert = session.page.getByTestId("sign-in").getByRole("alert");
    await alert.waitFor();
    expect(await alert.textContent()).toBe("Saved session expired. Sign in again.");
    expect(await stored(session.page)).toBeNull();
  });

  it("a saved session the service cannot be reached for stays signed in, marks what it cannot load, and loads it at the next action", async () => {
    const bridge = new FakeBridge();
    const session = await harness.open({ bridge, storage: savedSession });
    const { page, blocked } = session;
    // The overview's request was refused as an outside address: the service is unreachable.
    await page.getByTestId("frame").waitFor();
    expect(blocked).toContain(OVERVIEW);
    expect(await page.getByTestId("panel-error").textContent()).toBe("The hosting service can't be reached. You're still signed in; your servers and plan load once it answers.");
    expect(await page.getByTestId("profile-name").textContent()).toBe("sam");
    expect(await page.getByTestId("frame").getAttribute("data-has-token")).toBe("true");
    expect(JSON.parse((await stored(page))!)).toMatchObject({ source: "api", sealedToken: fakeSeal("old") });

    const seen = await fakePanel(session, (route) => json(route, {}), (route) => route.abort("timedout"));
    await page.locator('[data-nav="servers"]').click();
    await page.getByTestId("servers-unreachable").waitFor();
    await expect.poll(() => seen.overviewAuth).toEqual(["Bearer old"]);
    expect(await page.getByTestId("hosting-promo").count()).toBe(0);
    await page.locator('[data-nav="profile"]').click();
    // The profile view comes in once the old view has left.
    await page.getByTestId("subscription-unreachable").waitFor();
    expect(await page.getByTestId("subscription-unreachable").count()).toBe(1);
    expect(await page.getByTestId("profile-source").textContent()).toBe("Unreachable");

    // The service answers again: the next tab opened loads the account.
    await session.route(OVERVIEW, (route) => json(route, overviewBody));
    await page.locator('[data-nav="servers"]').click();
    await page.getByRole("article", { name: "Friends SMP" }).waitFor();
    expect(await page.getByTestId("panel-error").count()).toBe(0);
    expect(await page.getByTestId("profile-tier").textContent()).toBe("Trial");
    expect(JSON.parse((await stored(page))!).sealedToken).toBe(fakeSeal("tok-from-overview"));
  });

  it("outside the shell the token stays in memory: a reload asks again", async () => {
    const session = await harness.open({ startIn: "sign-in" });
    await fakePanel(session, (route) => json(route, { token: "t1", email: "a@b", username: "a" }), (route) => json(route, overviewBody));
    await signIn(session.page, "a@b", "pw");
    await session.page.getByTestId("frame").waitFor();
    expect(await stored(session.page)).toBeNull();
    await session.page.reload();
    await session.page.getByTestId("sign-in").waitFor();
    expect(await session.page.getByTestId("sign-in").getByRole("alert").count()).toBe(0);
  });

  it("shows the password only on request", async () => {
    const { page } = await harness.open({ startIn: "sign-in" });
    const password = page.getByLabel("Password", { exact: true });
    expect(await password.getAttribute("type")).toBe("password");
    await page.getByRole("button", { name: "Show password" }).click();
    expect(await password.getAttribute("type")).toBe("text");
    await page.getByRole("button", { name: "Hide password" }).click();
    expect(await password.getAttribute("type")).toBe("password");
  });
});

describe("preview mode", () => {
  it("enters without a request, shows the sample data, survives a reload and ends with Sign out", async () => {
    const { page, blocked } = await harness.open({ startIn: "sign-in" });
    await page.getByRole("button", { name: "Continue without an account" }).click();
    await page.getByTestId("frame").waitFor();
    expect(await page.getByTestId("profile-tier").textContent()).toBe("Preview");
    expect(await page.getByTestId("profile-name").textContent()).toBe("preview-user");
    const card = page.getByTestId("active-server");
    expect(await card.textContent()).toContain("Playing on");
    expect(await card.textContent()).toContain("Better MC Server");
    expect(await card.textContent()).toContain("3 / 10 online");
    expect(await page.getByTestId("badge-servers").textContent()).toBe("2");
    await card.click();
    await expect.poll(() => page.getByTestId("tab-view").getAttribute("data-tab")).toBe("servers");

    await page.reload();
    await page.getByTestId("frame").waitFor();
    expect(await page.getByTestId("frame").getAttribute("data-has-token")).toBe("false");

    await page.getByTestId("profile-button").click();
    await page.getByRole("menuitem", { name: "Sign out" }).click();
    await page.getByTestId("sign-in").waitFor();
    expect(await stored(page)).toBeNull();
    expect(blocked.filter((url) => url.startsWith(outsideAddress("panelBase")))).toEqual([]);
  });
});
