import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { BridgeRefusal, FakeBridge, tokenKeysIn, usePageHarness } from "./harness";
import { RELINK_REASON, linkedAccount, relinkLaunchAnswer } from "./accountFixtures";
import { libraryStorage, storedPack } from "./libraryFixtures";

const harness = usePageHarness();

const CODE = {
  deviceCode: "device-code-1",
  userCode: "ABCD-EFGH",
  verificationUri: "https://login.example.test/device",
  expiresIn: 900,
  interval: 5,
  message: "To sign in, use a web browser",
};

const STEVE = linkedAccount({ id: "0f1e2d3c", name: "Steve" });

/** Polls answer from the script in order; once it runs out they stay pending. */
function scriptedPolls(bridge: FakeBridge, script: unknown[]) {
  bridge.answer("mc_auth_poll", () => {
    const next = script.shift() ?? { status: "pending" };
    if (next instanceof BridgeRefusal) throw next;
    return next;
  });
}

/**
 * Fakes the page's timers and stops its clock, so the test alone moves time on. Animations stop
 * with it: a test runs the clock on when it waits for something to leave.
 */
async function stopClock(page: Page) {
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 1000);
}

/** The sign-in code is handed out only when the test says so (after it has stopped the clock). */
function gatedBegin(bridge: FakeBridge, codes: unknown[]) {
  let release!: () => void;
  let gate = new Promise<void>((resolve) => (release = resolve));
  bridge.answer("mc_auth_begin", async () => {
    await gate;
    const next = codes.shift();
    if (next instanceof BridgeRefusal) throw next;
    return next;
  });
  return () => {
    release();
    gate = Promise.resolve();
  };
}

async function openProfile(page: Page) {
  await page.locator('[data-nav="profile"]').click();
  await page.getByTestId("minecraft-card").waitFor();
}

const dialog = (page: Page) => page.getByRole("dialog");
const chip = (page: Page) => page.getByTestId("minecraft-chip").textContent();
const tier = (page: Page) => page.getByTestId("profile-tier").textContent();
const focused = (page: Page) => page.evaluate(() => document.activeElement?.textContent?.trim() ?? null);

describe("linking a Minecraft account", () => {
  it("shows the code with its countdown, opens the sign-in page, links, and launches with the player's name", async () => {
    const bridge = new FakeBridge({ mc_auth_cached: null, launch_instance: () => new Promise(() => {}) });
    const giveCode = gatedBegin(bridge, [CODE]);
    scriptedPolls(bridge, [{ status: "pending" }, { status: "ok", profile: STEVE }]);
    const { page, context, origin } = await harness.open({ bridge, storage: libraryStorage([storedPack("sky", { instancePath: "/i/sky" })]) });
    await openProfile(page);
    expect(await chip(page)).toBe("Not linked");
    await page.getByRole("button", { name: "Link account" }).click();
    await page.getByText("Requesting sign-in code…").waitFor();
    await stopClock(page);
    giveCode();

    const box = dialog(page);
    await box.getByTestId("user-code").waitFor();
    expect(await box.getByTestId("user-code").textContent()).toBe("ABCD-EFGH");
    for (const step of ["Open the Microsoft sign-in page", "Enter the code below when asked", "Sign in with the account that owns Minecraft"]) {
      expect(await box.textContent()).toContain(step);
    }
    // The countdown starts at the code's lifetime and counts down each second.
    const secondsShown = async () => {
      const [, minutes, seconds] = /^Expires in (\d+):(\d\d)$/.exec((await box.getByTestId("code-expiry").textContent())!)!;
      return Number(minutes) * 60 + Number(seconds);
    };
    const first = await secondsShown();
    expect(first).toBeGreaterThanOrEqual(899);
    expect(first).toBeLessThanOrEqual(900);
    await page.clock.runFor(7_000);
    expect(await secondsShown()).toBe(first - 7);
    // The first poll went out after the service's 5 s interval and is pending; the next waits for its own 5 s.
    await expect.poll(() => bridge.callsOf("mc_auth_poll").length).toBe(1);
    expect(bridge.callsOf("mc_auth_poll")[0].args).toEqual({ deviceCode: "device-code-1" });

    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin });
    await box.getByRole("button", { name: "Copy" }).click();
    await box.getByRole("button", { name: "Copied" }).waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe("ABCD-EFGH");
    await page.clock.runFor(1500);
    await box.getByRole("button", { name: "Copy" }).waitFor();

    await box.getByRole("button", { name: "Open Microsoft sign-in" }).click();
    expect((await bridge.waitForCall("plugin:opener|open_url")).args).toEqual({ url: CODE.verificationUri });

    await page.clock.runFor(5000);
    await box.getByText("Linked as").waitFor();
    expect(await box.textContent()).toContain("Linked as Steve");
    await box.getByRole("button", { name: "Done" }).click();
    await page.clock.resume();
    await box.waitFor({ state: "detached" });
    expect(await chip(page)).toBe("Linked");
    expect(await page.getByTestId("minecraft-name").textContent()).toBe("Steve");
    expect(await page.getByTestId("top-bar").textContent()).toContain("Steve");
    expect(await page.getByTestId("profile-tier").textContent()).toBe("Linked");


    await page.locator('[data-nav="modpacks"]').click();
    await page.getByRole("button", { name: "Play", exact: true }).click();
    const launch = await bridge.waitForCall("launch_instance");
    expect(launch.args.options).toMatchObject({ instancePath: "/i/sky", username: "Steve" });
  });

  it("shows each way a sign-in can fail, and Try again starts over", async () => {
    const bridge = new FakeBridge({ mc_auth_cached: null });
    const giveCodes = gatedBegin(bridge, [new BridgeRefusal("device code request: connection refused"), CODE, CODE, CODE, CODE, { ...CODE, verificationUri: "javascript:alert(1)" }]);
    scriptedPolls(bridge, [
      { status: "expired", error: "expired_token" },
      { status: "denied", error: "access_denied" },
      { status: "error", error: "This Microsoft account does not own Minecraft Java Edition." },
      new BridgeRefusal("token poll: timed out"),
    ]);
    const { page } = await harness.open({ bridge });
    await openProfile(page);
    await page.getByRole("button", { name: "Link account" }).click();
    await stopClock(page);
    giveCodes();
    const error = dialog(page).getByTestId("link-error");
    const texts = ["Failed to start sign-in", "Code expired. Try again.", "Sign-in cancelled.", "This Microsoft account does not own Minecraft Java Edition.", "Sign-in failed"];
    for (const [index, text] of texts.entries()) {
      if (index > 0) {
        await dialog(page).getByRole("button", { name: "Try again" }).click();
        await dialog(page).getByTestId("user-code").waitFor();
        await page.clock.runFor(5000);
      }
      await expect.poll(() => error.textContent()).toBe(text);
    }

    // An address that is no web page is never handed to the link opener.
    await dialog(page).getByRole("button", { name: "Try again" }).click();
    await dialog(page).getByRole("button", { name: "Open Microsoft sign-in" }).click();
    // Closing while the code is polled gives the sign-in up: no further poll goes out.
    await dialog(page).getByRole("button", { name: "Close" }).click();
    await page.clock.runFor(500);
    await dialog(page).waitFor({ state: "detached" });
    const polls = bridge.callsOf("mc_auth_poll").length;
    await page.clock.runFor(20000);
    expect(bridge.callsOf("mc_auth_poll").length).toBe(polls);
    expect(bridge.callsOf("plugin:opener|open_url")).toEqual([]);
    expect(await chip(page)).toBe("Not linked");
  });

  it("closing a failed sign-in hides the dialog and offers Link account again", async () => {
    const bridge = new FakeBridge({ mc_auth_cached: null });
    const giveCode = gatedBegin(bridge, [CODE]);
    scriptedPolls(bridge, [{ status: "slow" }, { status: "denied", error: "authorization_declined" }]);
    const { page } = await harness.open({ bridge });
    await openProfile(page);
    await page.getByRole("button", { name: "Link account" }).click();
    await stopClock(page);
    giveCode();
    await dialog(page).getByTestId("user-code").waitFor();
    // After "slow" the wait grows from 5 s to 6.5 s.
    await page.clock.runFor(5000);
    await expect.poll(() => bridge.callsOf("mc_auth_poll").length).toBe(1);
    await page.clock.runFor(6000);
    expect(bridge.callsOf("mc_auth_poll").length).toBe(1);
    await page.clock.runFor(600);
    await dialog(page).getByText("Sign-in cancelled.").waitFor();
    await page.getByTestId("link-backdrop").click({ position: { x: 5, y: 5 } });
    await page.clock.runFor(500);
    await dialog(page).waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Link account" }).waitFor();
  });

  it("restores a cached account at start without a dialog, and Unlink forgets it", async () => {
    const bridge = new FakeBridge({ mc_auth_cached: STEVE, mc_auth_clear: null });
    const { page } = await harness.open({ bridge });
    await expect.poll(() => page.getByTestId("top-bar").textContent()).toContain("Steve");
    expect(await dialog(page).count()).toBe(0);
    await openProfile(page);
    expect(await chip(page)).toBe("Linked");
    // The avatar service cannot be reached: the card draws the block where the head would be.
    const card = page.getByTestId("minecraft-card");
    await card.getByTestId("avatar-fallback").waitFor();
    expect(await card.getByRole("img", { name: "Steve" }).getAttribute("data-testid")).toBe("avatar-fallback");
    expect(await card.locator("img").count()).toBe(0);
    await page.getByRole("button", { name: "Unlink" }).click();
    await bridge.waitForCall("mc_auth_clear");
    await expect.poll(() => chip(page)).toBe("Not linked");
    expect(await page.getByTestId("top-bar").textContent()).not.toContain("Steve");
  });

  it.each<[string, (button: Locator) => Promise<void>]>([
    [
      "the keyboard",
      async (button) => {
        await button.focus();
        await button.press("Enter");
      },
    ],
    // WebKit's clicks give buttons no focus: the page's body has it as the dialog opens.
    [
      "a click that leaves the focus on the page",
      async (button) => {
        await button.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
        await button.dispatchEvent("click");
      },
    ],
  ])("opened with %s, moves the focus to Done when the link succeeds, and to the card's Unlink as the dialog closes", async (_name, press) => {
    const bridge = new FakeBridge({ mc_auth_cached: null });
    const giveCode = gatedBegin(bridge, [CODE]);
    scriptedPolls(bridge, [{ status: "ok", profile: STEVE }]);
    const { page } = await harness.open({ bridge });
    await openProfile(page);
    await press(page.getByRole("button", { name: "Link account" }));
    await stopClock(page);
    giveCode();
    // The player is on the sign-in button when the link comes through.
    const signInButton = dialog(page).getByRole("button", { name: "Open Microsoft sign-in" });
    await signInButton.focus();
    await page.clock.runFor(5000);
    await dialog(page).getByText("Linked as").waitFor();
    expect(await focused(page)).toBe("Done");
    expect(await dialog(page).getByRole("button", { name: "Done" }).getAttribute("aria-describedby")).toBe(
      await dialog(page).getByText("Linked as").evaluate((element) => element.closest("[id]")?.id),
    );
    await page.keyboard.press("Enter");
    await page.clock.resume();
    await dialog(page).waitFor({ state: "detached" });
    // "Link account" is gone: the focus lands on what stands in its place.
    expect(await focused(page)).toBe("Unlink");
  });

  it("says the refused sign-in's toast whole: its title and its body each fit their one line, the whole reason its tooltip", async () => {
    const bridge = new FakeBridge({ mc_auth_cached: STEVE, launch_instance: relinkLaunchAnswer });
    const { page } = await harness.open({ bridge, storage: libraryStorage([storedPack("sky", { instancePath: "/i/sky" })]) });
    await expect.poll(() => tier(page)).toBe("Linked");
    await page.locator('[data-nav="modpacks"]').click();
    await page.getByRole("button", { name: "Play", exact: true }).click();
    const toast = page.getByTestId("toast");
    await toast.getByTestId("toast-body").waitFor();
    const lines = await toast.evaluate((card) => {
      const line = (testId: string) => {
        const text = card.querySelector<HTMLElement>(`[data-testid=${testId}]`)!;
        const height = parseFloat(getComputedStyle(text).lineHeight);
        // Laid-out sizes: the toast's entrance scales it meanwhile.
        return { text: text.textContent, cut: text.scrollWidth > text.clientWidth, lines: Math.round(text.offsetHeight / height) };
      };
      return { width: (card as HTMLElement).offsetWidth, title: line("toast-title"), body: line("toast-body") };
    });
    expect(lines).toEqual({
      width: 320,
      title: { text: "Playing offline: sign-in expired", cut: false, lines: 1 },
      body: { text: "Link your account again in Profile.", cut: false, lines: 1 },
    });
    const text = toast.getByTestId("toast-text");
    expect(await text.getAttribute("title")).toBe(RELINK_REASON);
    expect(await text.getAttribute("aria-description")).toBe(RELINK_REASON);
    // The whole reason stays where it is read at leisure: the Profile card.
    await page.getByTestId("game-console").waitFor();
    await page.getByTestId("game-console").getByRole("button", { name: "Close" }).click();
    await openProfile(page);
    expect(await page.getByTestId("relink-notice").textContent()).toContain(RELINK_REASON);
  });

  it("shows an account whose saved sign-in Microsoft refused as one to link again, after a restart too, until it is linked anew", async () => {
    const bridge = new FakeBridge({ mc_auth_cached: STEVE, launch_instance: relinkLaunchAnswer });
    const relinked = { ...STEVE, linkedAt: STEVE.linkedAt + 3600 };
    const { page } = await harness.open({ bridge, storage: libraryStorage([storedPack("sky", { instancePath: "/i/sky" })]) });
    await expect.poll(() => tier(page)).toBe("Linked");
    await page.locator('[data-nav="modpacks"]').click();
    await page.getByRole("button", { name: "Play", exact: true }).click();
    const toast = page.getByTestId("toast").filter({ hasText: "Playing offline" });
    await expect.poll(() => toast.getByTestId("toast-text").getAttribute("title")).toBe(RELINK_REASON);
    await expect.poll(() => tier(page)).toBe("Relink needed");
    expect(await page.getByTestId("profile-name").textContent()).toBe("Steve");

    // The notice outlives a restart of the page: the cache still holds that link.
    await page.reload();
    await expect.poll(() => tier(page)).toBe("Relink needed");
    await openProfile(page);
    expect(await chip(page)).toBe("Relink needed");
    expect(await page.getByTestId("relink-notice").textContent()).toContain(RELINK_REASON);

    // The top bar's menu offers the link too; a sign-in that fails and is closed leaves the
    // account and its notice, and the focus on the menu's button.
    bridge.fail("mc_auth_begin", "device code request: connection refused");
    await page.getByTestId("profile-button").click();
    await page.getByRole("menuitem", { name: "Link again" }).click();
    await dialog(page).getByText("Failed to start sign-in").waitFor();
    expect(await page.getByTestId("minecraft-name").textContent()).toBe("Steve");
    await dialog(page).getByRole("button", { name: "Close" }).click();
    await dialog(page).waitFor({ state: "detached" });
    expect(await page.evaluate(() => document.activeElement?.getAttribute("data-testid"))).toBe("profile-button");
    expect(await chip(page)).toBe("Relink needed");

    // "Link again" on the card links anew: the notice is gone, now and after a restart.
    const giveCode = gatedBegin(bridge, [CODE]);
    scriptedPolls(bridge, [{ status: "ok", profile: relinked }]);
    await page.getByTestId("relink-notice").getByRole("button", { name: "Link again" }).click();
    await stopClock(page);
    giveCode();
    await page.clock.runFor(5000);
    await dialog(page).getByText("Linked as").waitFor();
    await dialog(page).getByRole("button", { name: "Done" }).click();
    await page.clock.resume();
    await dialog(page).waitFor({ state: "detached" });
    expect(await focused(page)).toBe("Unlink");
    expect(await chip(page)).toBe("Linked");
    expect(await tier(page)).toBe("Linked");
    expect(await page.getByTestId("relink-notice").count()).toBe(0);
    bridge.answer("mc_auth_cached", relinked);
    await page.reload();
    await openProfile(page);
    await expect.poll(() => page.getByTestId("minecraft-name").textContent()).toBe("Steve");
    expect(await chip(page)).toBe("Linked");
  });

  it("Dismiss puts the notice away for good, until a launch is refused again", async () => {
    const bridge = new FakeBridge({ mc_auth_cached: STEVE, launch_instance: relinkLaunchAnswer });
    const storage = {
      ...libraryStorage([storedPack("sky", { instancePath: "/i/sky" })]),
      "modpack.launcher.relink": JSON.stringify({ id: STEVE.id, linkedAt: STEVE.linkedAt }),
    };
    const { page } = await harness.open({ bridge, storage });
    await openProfile(page);
    await expect.poll(() => chip(page)).toBe("Relink needed");
    await page.getByTestId("relink-notice").getByRole("button", { name: "Dismiss" }).click();
    expect(await chip(page)).toBe("Linked");
    expect(await tier(page)).toBe("Linked");
    await page.reload();
    await openProfile(page);
    await expect.poll(() => page.getByTestId("minecraft-name").count()).toBe(1);
    expect(await chip(page)).toBe("Linked");

    await page.locator('[data-nav="modpacks"]').click();
    await page.getByRole("button", { name: "Play", exact: true }).click();
    await expect.poll(() => tier(page)).toBe("Relink needed");
  });

  it("the fake bridge never hands the page a token of the account, as the backend never does", async () => {
    expect(tokenKeysIn({ status: "ok", profile: { ...STEVE, accessToken: "a" } })).toEqual(["answer.profile.accessToken"]);
    expect(tokenKeysIn({ ...STEVE, refreshToken: null, skins: [{ accessToken: "b" }] })).toEqual(["answer.refreshToken", "answer.skins[0].accessToken"]);
    expect(tokenKeysIn({ status: "ok", profile: STEVE })).toEqual([]);
    expect(tokenKeysIn(null)).toEqual([]);

    // An answer that holds one is refused and named, and the harness fails the test that leaves it.
    const bridge = new FakeBridge({ mc_auth_cached: { ...STEVE, accessToken: "mcat-1", refreshToken: "msrt-1" } });
    const { page } = await harness.open({ bridge });
    await bridge.waitForCall("mc_auth_cached");
    await openProfile(page);
    expect(await chip(page)).toBe("Not linked");
    expect(bridge.tokenFaults.splice(0)).toEqual(["mc_auth_cached answered with a token at answer.accessToken, answer.refreshToken"]);
  });

  it("outside the shell says sign-in needs the desktop app", async () => {
    const { page } = await harness.open();
    await openProfile(page);
    await page.getByRole("button", { name: "Link account" }).click();
    await dialog(page).getByText("Minecraft sign-in only works in the desktop app.").waitFor();
  });
});
