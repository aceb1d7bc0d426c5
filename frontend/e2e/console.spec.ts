import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { BridgeRefusal, FakeBridge, receivesPress, usePageHarness } from "./harness";
import { linkedAccount } from "./accountFixtures";
import { LIBRARY_KEY, libraryStorage, storedPack } from "./libraryFixtures";

const harness = usePageHarness();

const INSTANCE = "/home/player/.local/share/Tarnwick Launcher/instances/Sky (fabric)";

function gate() {
  let open!: () => void;
  const opened = new Promise<void>((resolve) => (open = resolve));
  return { open, opened };
}

async function playFromLibrary(bridge: FakeBridge, extraPacks: unknown[] = []) {
  const session = await harness.open({ bridge, storage: libraryStorage([storedPack("sky", { name: "Sky", instancePath: INSTANCE }), ...extraPacks]) });
  await session.page.locator('[data-nav="modpacks"]').click();
  await session.page.getByTestId("pack-card").first().getByRole("button", { name: "Play" }).click();
  const call = await bridge.waitForCall("launch_instance");
  return { ...session, options: call.args.options as Record<string, unknown> };
}

const consolePanel = (page: Page) => page.getByTestId("game-console");
const pill = (page: Page) => page.getByTestId("console-pill").textContent();
const lineTexts = (page: Page) => page.getByTestId("console-output").locator("[data-kind]").allTextContents();

describe("the game console", () => {
  it("follows a launch whose events arrive before its answer, then stops the game", async () => {
    const answered = gate();
    const bridge = new FakeBridge({ mc_auth_cached: null });
    bridge.answer("launch_instance", async (args: Record<string, unknown>) => {
      await answered.opened;
      const { sessionId } = args.options as { sessionId: string };
      return { sessionId, instancePath: INSTANCE, pid: 4242, command: "java -Xmx4096m" };
    });
    const { page, options, context, origin } = await playFromLibrary(bridge);
    expect(options).toEqual({ sessionId: expect.stringMatching(/^sky\.\d{13}$/), instancePath: INSTANCE, ramMb: 4096 });
    const sessionId = options.sessionId as string;
    await consolePanel(page).waitFor();
    expect(await pill(page)).toBe("Starting…");
    expect(await page.getByTestId("console-session").textContent()).toBe(sessionId);
    await page.getByText("Console is empty. Output appears here once the launch starts…").waitFor();

    await bridge.emit("launch:line", { sessionId, kind: "system", line: "Launching: Sky (fabric 0.16.9 · MC 1.21.1)" });
    await bridge.emit("launch:install", { sessionId, phase: "libraries", current: 3, total: 40, detail: "org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3.jar" });
    await bridge.emit("launch:line", { sessionId: "someone.else", kind: "stdout", line: "not ours" });
    const strip = page.getByTestId("install-strip");
    await strip.waitFor();
    expect(await strip.textContent()).toBe("Downloading libraries (3/40)org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3.jar");
    expect(await page.getByTestId("install-bar").getAttribute("style")).toContain("width: 8%");

    await bridge.emit("launch:lifecycle", { sessionId, status: "started", pid: 4242 });
    await expect.poll(() => pill(page)).toBe("Running · PID 4242");
    expect(await strip.count()).toBe(0);
    // A late install step no longer shows the strip once the game runs.
    await bridge.emit("launch:install", { sessionId, phase: "assets", current: 1, total: 2, detail: "" });
    answered.open();
    await bridge.emit("launch:line", { sessionId, kind: "stdout", line: "[main/INFO]: Setting user: Player" });
    await bridge.emit("launch:line", { sessionId, kind: "stderr", line: "Exception in thread\n\tat Main.main" });
    await expect.poll(() => lineTexts(page)).toEqual([
      "•Launching: Sky (fabric 0.16.9 · MC 1.21.1)",
      "›[main/INFO]: Setting user: Player",
      "!Exception in thread\n\tat Main.main",
    ]);
    expect(await strip.count()).toBe(0);

    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin });
    await consolePanel(page).getByRole("button", { name: "Copy" }).click();
    await expect
      .poll(() => page.evaluate(() => navigator.clipboard.readText()))
      .toBe("[•] Launching: Sky (fabric 0.16.9 · MC 1.21.1)\n   [main/INFO]: Setting user: Player\n[!] Exception in thread\n\tat Main.main");

    // The first Stop is accepted; a second one while the game is stopping asks nothing more and
    // is no failure.
    bridge.answer("kill_instance", null);
    const stop = consolePanel(page).getByRole("button", { name: "Stop" });
    await stop.click();
    await bridge.waitForCall("kill_instance");
    expect(bridge.callsOf("kill_instance")[0].args).toEqual({ sessionId });
    bridge.fail("kill_instance", "kill already requested");
    await stop.click();
    await consolePanel(page).getByRole("button", { name: "Copy" }).click();
    expect(bridge.callsOf("kill_instance")).toHaveLength(1);
    expect(await pill(page)).toBe("Running · PID 4242");
    await bridge.emit("launch:lifecycle", { sessionId, status: "killed" });
    await expect.poll(() => pill(page)).toBe("Killed");
    expect(await stop.count()).toBe(0);
    // Output that arrives after the end still shows.
    await bridge.emit("launch:line", { sessionId, kind: "stdout", line: "Stopping!" });
    await expect.poll(async () => (await lineTexts(page)).at(-1)).toBe("›Stopping!");
  });

  it("plays as the linked account, says when the game started offline and why, and reads the account again", async () => {
    const bridge = new FakeBridge({ mc_auth_cached: linkedAccount() });
    const reason = "The Minecraft sign-in could not be renewed: refresh http 400 Bad Request: invalid_grant";
    bridge.answer("launch_instance", async (args: Record<string, unknown>) => {
      const { sessionId } = args.options as { sessionId: string };
      return { sessionId, instancePath: INSTANCE, pid: 4242, command: "java", offlineReason: reason };
    });
    const session = await harness.open({ bridge, storage: libraryStorage([storedPack("sky", { name: "Sky", instancePath: INSTANCE })]) });
    const { page } = session;
    await page.getByTestId("top-bar").getByText("Tarnie").waitFor();
    const readsBefore = bridge.callsOf("mc_auth_cached").length;
    await page.locator('[data-nav="modpacks"]').click();
    await page.getByTestId("pack-card").first().getByRole("button", { name: "Play" }).click();
    const call = await bridge.waitForCall("launch_instance");
    expect(call.args.options).toEqual({ sessionId: expect.stringMatching(/^sky\.\d{13}$/), instancePath: INSTANCE, ramMb: 4096, username: "Tarnie", useLinkedAccount: true });
    expect(JSON.stringify(call.args)).not.toContain("secret");

    const toast = page.getByTestId("toast").filter({ hasText: /offline/i });
    await toast.waitFor();
    expect(await toast.textContent()).toContain(reason);
    await expect.poll(() => bridge.callsOf("mc_auth_cached").length).toBeGreaterThan(readsBefore);
  });

  it("shows a refused launch in the pill and keeps the lines that came before it", async () => {
    const bridge = new FakeBridge({ mc_auth_cached: null });
    bridge.answer("launch_instance", async (args: Record<string, unknown>) => {
      const { sessionId } = args.options as { sessionId: string };
      await bridge.emit("launch:line", { sessionId, kind: "system", line: "Java: java" });
      throw new BridgeRefusal("mc install: download client: HTTP 503");
    });
    const { page } = await playFromLibrary(bridge);
    await expect.poll(() => pill(page)).toBe("mc install: download client: HTTP 503");
    expect(await lineTexts(page)).toEqual(["•Java: java"]);
    expect(await consolePanel(page).getByRole("button", { name: "Stop" }).count()).toBe(0);
  });

  it("a Stop before the game has started shows the refusal until the started event; Close hides, the next Play reopens empty", async () => {
    const bridge = new FakeBridge({ mc_auth_cached: null, launch_instance: () => new Promise(() => {}) });
    bridge.fail("kill_instance", "session not running");
    const { page, options } = await playFromLibrary(bridge, [storedPack("vault", { name: "Vault", instancePath: "/i/vault" })]);
    const first = options.sessionId as string;
    await bridge.emit("launch:line", { sessionId: first, kind: "system", line: "Memory: 4096 MB heap" });
    await consolePanel(page).getByRole("button", { name: "Stop" }).click();
    await expect.poll(() => pill(page)).toBe("session not running");
    await bridge.emit("launch:lifecycle", { sessionId: first, status: "started", pid: 77 });
    await expect.poll(() => pill(page)).toBe("Running · PID 77");
    await bridge.emit("launch:lifecycle", { sessionId: first, status: "exited", code: 1 });
    await expect.poll(() => pill(page)).toBe("Exited (code 1)");
    expect(await page.getByTestId("console-pill").getAttribute("data-tone")).toBe("warn");

    await consolePanel(page).getByRole("button", { name: "Close" }).click();
    await consolePanel(page).waitFor({ state: "detached" });
    await page.getByTestId("pack-card").nth(1).getByRole("button", { name: "Play" }).click();
    await bridge.waitForCall("launch_instance", (args) => (args.options as { instancePath: string }).instancePath === "/i/vault");
    await consolePanel(page).waitFor();
    expect(await pill(page)).toBe("Starting…");
    expect(await lineTexts(page)).toEqual([]);
    // The first game's events no longer reach the console.
    await bridge.emit("launch:line", { sessionId: first, kind: "stdout", line: "old game" });
    await bridge.emit("launch:lifecycle", { sessionId: first, status: "killed" });
    expect(await pill(page)).toBe("Starting…");
    expect(await lineTexts(page)).toEqual([]);
  });

  it("keeps the keyboard's place: Play by Enter moves it into the console, Stop leaves it there, Close takes it back to the pack's Play", async () => {
    const bridge = new FakeBridge({ mc_auth_cached: null, launch_instance: () => new Promise(() => {}) });
    const packs = [storedPack("sky", { name: "Sky", instancePath: INSTANCE }), storedPack("vault", { name: "Vault", instancePath: "/i/vault" })];
    const { page } = await harness.open({ bridge, storage: libraryStorage(packs) });
    await page.locator('[data-nav="modpacks"]').click();
    await page.getByTestId("pack-card").first().waitFor();
    /** The control with the focus: its name, where it is, and whether it shows the ring. */
    const focus = () =>
      page.evaluate(() => {
        const element = document.activeElement as HTMLElement | null;
        if (!element || element === document.body) return "(nothing)";
        const place = element.closest("[data-testid=game-console]") ? "console" : (element.closest("[data-testid=pack-card]")?.querySelector("button")?.innerText ?? "page");
        return `${place}: ${element.getAttribute("aria-label") ?? element.innerText.trim()}${element.matches(":focus-visible") ? "" : " (no ring)"}`;
      });
    const tabTo = async (wanted: string) => {
      for (let n = 0; n < 60 && (await focus()) !== wanted; n++) await page.keyboard.press("Tab");
      expect(await focus()).toBe(wanted);
    };
    // From the sidebar on, by the keyboard alone.
    await page.locator('[data-nav="modpacks"]').focus();
    await tabTo("Vault: Play");
    await page.keyboard.press("Enter");
    const { sessionId } = (await bridge.waitForCall("launch_instance")).args.options as { sessionId: string };
    await consolePanel(page).waitFor();
    expect(await focus()).toBe("console: Auto-scroll");
    await tabTo("console: Stop");

    // A refused Stop takes Stop away (the game may run on): the keyboard stays, on Close; it
    // comes back with the game, and the Stop that is taken ends it, the keyboard on Close again.
    bridge.fail("kill_instance", "session not running");
    await page.keyboard.press("Enter");
    await expect.poll(() => pill(page)).toBe("session not running");
    expect(await focus()).toBe("console: Close");
    await bridge.emit("launch:lifecycle", { sessionId, status: "started", pid: 9 });
    await expect.poll(() => pill(page)).toBe("Running · PID 9");
    await page.keyboard.press("Shift+Tab");
    expect(await focus()).toBe("console: Stop");
    bridge.answer("kill_instance", null);
    await page.keyboard.press("Enter");
    await bridge.waitForCall("kill_instance", () => bridge.callsOf("kill_instance").length === 2);
    expect(await focus()).toBe("console: Stop");
    await bridge.emit("launch:lifecycle", { sessionId, status: "killed" });
    await expect.poll(() => pill(page)).toBe("Killed");
    expect(await focus()).toBe("console: Close");
    await page.keyboard.press("Enter");
    await consolePanel(page).waitFor({ state: "detached" });
    expect(await focus()).toBe("Vault: Play");

    // Play again: the console opens with the keyboard in it once more. Another launch while it is
    // open (its game has ended), by the mouse, brings the focus back into it too; with the library
    // drawn anew meanwhile (a tab away and back), Close finds that pack's new Play.
    await page.keyboard.press("Enter");
    await expect.poll(() => bridge.callsOf("launch_instance").length).toBe(2);
    await consolePanel(page).waitFor();
    expect(await focus()).toBe("console: Auto-scroll");
    const second = (bridge.callsOf("launch_instance")[1].args.options as { sessionId: string }).sessionId;
    await bridge.emit("launch:lifecycle", { sessionId: second, status: "exited", code: 0 });
    await expect.poll(() => pill(page)).toBe("Exited (code 0)");
    await page.getByTestId("pack-card").first().getByRole("button", { name: "Play" }).click();
    await expect.poll(() => bridge.callsOf("launch_instance").length).toBe(3);
    await expect.poll(focus).toBe("console: Auto-scroll (no ring)");
    await page.locator('[data-nav="settings"]').click();
    await page.locator('[data-nav="modpacks"]').click();
    await page.getByTestId("pack-card").first().waitFor();
    await page.locator('[data-nav="modpacks"]').focus();
    await tabTo("console: Close");
    await page.keyboard.press("Enter");
    await consolePanel(page).waitFor({ state: "detached" });
    expect(await focus()).toBe("Sky: Play");
  });

  it("follows the output to its end until the user scrolls up; Auto-scroll brings it back; Clear empties it", async () => {
    const bridge = new FakeBridge({ mc_auth_cached: null, launch_instance: () => new Promise(() => {}) });
    const { page, options } = await playFromLibrary(bridge);
    const sessionId = options.sessionId as string;
    await bridge.emit("launch:lifecycle", { sessionId, status: "started", pid: 5 });
    const output = page.getByTestId("console-output");
    const emitLines = (from: number, count: number) =>
      page.evaluate(
        ([id, first, n]) => {
          const emit = (window as unknown as { __harnessEmit(e: string, p: unknown): void }).__harnessEmit;
          for (let i = first; i < first + n; i++) emit("launch:line", { sessionId: id, kind: "stdout", line: `line ${i}` });
        },
        [sessionId, from, count] as const,
      );
    const distanceToEnd = () => output.evaluate((element) => element.scrollHeight - element.scrollTop - element.clientHeight);
    const autoScroll = consolePanel(page).getByRole("button", { name: "Auto-scroll" });

    await emitLines(0, 120);
    await expect.poll(distanceToEnd).toBeLessThan(2);
    expect(await autoScroll.getAttribute("aria-pressed")).toBe("true");

    // A trackpad scrolls in small steps, the first ones within the follow distance: none of them is
    // pulled back to the end, so they add up and leave it, as the first frames of a key's smooth
    // scroll must not be pulled back either.
    await output.evaluate(async (element) => {
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      for (let step = 0; step < 6; step++) {
        const scrolled = new Promise((resolve) => element.addEventListener("scroll", resolve, { once: true }));
        element.scrollBy({ top: -8 });
        await scrolled;
        await frame();
        await frame();
      }
    });
    expect(await distanceToEnd()).toBe(48);
    await expect.poll(() => autoScroll.getAttribute("aria-pressed")).toBe("false");

    await output.evaluate((element) => element.scrollTo({ top: 0 }));
    await expect.poll(() => autoScroll.getAttribute("aria-pressed")).toBe("false");
    await emitLines(120, 30);
    await expect.poll(() => output.getAttribute("data-line-count")).toBe("150");
    expect(await output.evaluate((element) => element.scrollTop)).toBe(0);
    expect((await lineTexts(page))[0]).toBe("›line 0");

    await autoScroll.click();
    await expect.poll(distanceToEnd).toBeLessThan(2);
    expect(await autoScroll.getAttribute("aria-pressed")).toBe("true");
    expect((await lineTexts(page)).at(-1)).toBe("›line 149");

    await consolePanel(page).getByRole("button", { name: "Clear" }).click();
    await page.getByText("Console is empty. Output appears here once the launch starts…").waitFor();
    expect(await pill(page)).toBe("Running · PID 5");
  });

  it("keeps one game: Play of the running pack opens its console, Play of another waits for the game to end", async () => {
    const bridge = new FakeBridge({ mc_auth_cached: null, launch_instance: () => new Promise(() => {}), kill_instance: null });
    const { page, options } = await playFromLibrary(bridge, [storedPack("vault", { name: "Vault", instancePath: "/i/vault" })]);
    const sessionId = options.sessionId as string;
    const play = (n: number) => page.getByTestId("pack-card").nth(n).getByRole("button", { name: "Play" });
    const close = async () => {
      await consolePanel(page).getByRole("button", { name: "Close" }).click();
      await consolePanel(page).waitFor({ state: "detached" });
    };
    await bridge.emit("launch:line", { sessionId, kind: "system", line: "Java: java" });
    await bridge.emit("launch:lifecycle", { sessionId, status: "started", pid: 31 });
    await expect.poll(() => pill(page)).toBe("Running · PID 31");

    await close();
    await play(0).click();
    await consolePanel(page).waitFor();
    expect(await pill(page)).toBe("Running · PID 31");
    expect(await lineTexts(page)).toEqual(["•Java: java"]);

    await close();
    await play(1).click();
    await page.getByText("A game is already running", { exact: true }).waitFor();
    await page.getByText("Stop it first to play another pack.", { exact: true }).waitFor();
    expect(await consolePanel(page).count()).toBe(0);
    expect(bridge.callsOf("launch_instance")).toHaveLength(1);

    // Stopping is asked once however often Stop is pressed; after the end the other pack plays.
    await play(0).click();
    const stop = consolePanel(page).getByRole("button", { name: "Stop" });
    await stop.click();
    await bridge.waitForCall("kill_instance");
    await stop.click();
    expect(await pill(page)).toBe("Running · PID 31");
    await close();
    await play(1).click();
    expect(bridge.callsOf("launch_instance")).toHaveLength(1);
    await bridge.emit("launch:lifecycle", { sessionId, status: "killed" });
    await play(1).click();
    await bridge.waitForCall("launch_instance", (args) => (args.options as { instancePath: string }).instancePath === "/i/vault");
    expect(bridge.callsOf("launch_instance")).toHaveLength(2);
    expect(bridge.callsOf("kill_instance")).toEqual([{ cmd: "kill_instance", args: { sessionId } }]);
  });

  it("leaves every sidebar entry free at the smallest window with the console open", async () => {
    const bridge = new FakeBridge({ mc_auth_cached: null, launch_instance: () => new Promise(() => {}) });
    const session = await harness.open({ bridge, viewport: { width: 1100, height: 720 }, storage: libraryStorage([storedPack("sky", { name: "Sky", instancePath: INSTANCE })]) });
    const { page } = session;
    await page.locator('[data-nav="modpacks"]').click();
    await page.getByRole("button", { name: "Play", exact: true }).click();
    await consolePanel(page).waitFor();
    // The preview's hosting server card sits in the sidebar too, which makes it fullest.
    await page.getByTestId("sidebar").getByText("Playing on", { exact: false }).waitFor();
    const entries = page.locator("[data-nav]");
    const ids = await entries.evaluateAll((buttons) => buttons.map((button) => button.getAttribute("data-nav")));
    expect(ids).toHaveLength(10);
    for (const id of ids) expect([id, await receivesPress(page.locator(`[data-nav="${id}"]`))]).toEqual([id, true]);
    await page.locator('[data-nav="settings"]').click();
    await page.locator('[data-testid="tab-view"][data-tab="settings"]').waitFor();
    expect(await consolePanel(page).count()).toBe(1);
  });

  it("keeps the header's title and buttons on one line at the smallest window, with a long refusal in the pill", async () => {
    const refusal = "instance path unreachable: No such file or directory";
    const bridge = new FakeBridge({ mc_auth_cached: null });
    bridge.answer("launch_instance", async () => {
      throw new BridgeRefusal(refusal);
    });
    const { page } = await harness.open({ bridge, viewport: { width: 1100, height: 720 }, storage: libraryStorage([storedPack("sky", { name: "Sky", instancePath: INSTANCE })]) });
    await page.locator('[data-nav="modpacks"]').click();
    await page.getByRole("button", { name: "Play", exact: true }).click();
    await expect.poll(() => pill(page)).toBe(refusal);
    // The line boxes of each label's text: one top each.
    const lineCounts = await consolePanel(page)
      .locator("header")
      .evaluate((header) => {
        const lines = (element: Element) => {
          const tops = new Set<number>();
          const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
          for (let node = walker.nextNode(); node; node = walker.nextNode()) {
            const range = document.createRange();
            range.selectNodeContents(node);
            for (const rect of range.getClientRects()) tops.add(Math.round(rect.top));
          }
          return tops.size;
        };
        const title = [...header.querySelectorAll("p")].find((p) => p.textContent === "Game console")!;
        return [["Game console", lines(title)], ...[...header.querySelectorAll("button")].map((button) => [button.getAttribute("aria-label"), lines(button)])];
      });
    expect(lineCounts).toEqual([
      ["Game console", 1],
      ["Auto-scroll", 1],
      ["Copy", 1],
      ["Clear", 1],
      ["Close", 1],
    ]);
  });

  it("takes a stream of lines in a few draws, draws only the rows near the view, and copies the whole list", async () => {
    const bridge = new FakeBridge({ mc_auth_cached: null, launch_instance: () => new Promise(() => {}) });
    const { page, options, context, origin } = await playFromLibrary(bridge);
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin });
    const sessionId = options.sessionId as string;
    await consolePanel(page).waitFor();
    const output = page.getByTestId("console-output");
    // Each line in a task of its own, as the shell delivers them; every draw of the output is one
    // batch of mutation records.
    const draws = await page.evaluate(
      ([id, count]) =>
        new Promise<number>((resolve) => {
          const emit = (window as unknown as { __harnessEmit(e: string, p: unknown): void }).__harnessEmit;
          const target = document.querySelector("[data-testid=console-output]")!;
          let batches = 0;
          const observer = new MutationObserver(() => batches++);
          observer.observe(target, { childList: true, subtree: true, characterData: true });
          const channel = new MessageChannel();
          let sent = 0;
          channel.port1.onmessage = () => {
            emit("launch:line", { sessionId: id, kind: "stdout", line: `line ${sent}` });
            if (++sent < count) return channel.port2.postMessage(null);
            // The list is full (500) long before the stream ends, and the newest lines reach the
            // output up to a throttled frame after the last one was sent: wait for the row of the
            // last line (or give up after a while and let the checks below tell what is drawn).
            const deadline = performance.now() + 10_000;
            const lastLineDrawn = () => [...target.querySelectorAll("[data-line]")].some((row) => row.textContent?.endsWith(`line ${count - 1}`));
            const settled = () => {
              if (!lastLineDrawn() && performance.now() < deadline) return requestAnimationFrame(settled);
              requestAnimationFrame(() => requestAnimationFrame(() => (observer.disconnect(), resolve(batches))));
            };
            settled();
          };
          channel.port2.postMessage(null);
        }),
      [sessionId, 1200] as const,
    );
    expect(draws).toBeLessThan(300);
    const rows = await lineTexts(page);
    expect(rows.length).toBeLessThan(200);
    expect(rows.at(-1)).toBe("›line 1199");
    await consolePanel(page).getByRole("button", { name: "Copy" }).click();
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toContain("line 700\n");
    const copied = (await page.evaluate(() => navigator.clipboard.readText())).split("\n");
    expect(copied).toHaveLength(500);
    expect([copied[0], copied[499]]).toEqual(["   line 700", "   line 1199"]);
    expect(await output.getAttribute("data-line-count")).toBe("500");
  });

  it("a pack without an instance folder asks for a reinstall instead of launching", async () => {
    const bridge = new FakeBridge({ mc_auth_cached: null });
    const { page } = await harness.open({ bridge, storage: libraryStorage([storedPack("sky")]) });
    await page.locator('[data-nav="modpacks"]').click();
    await page.getByRole("button", { name: "Play", exact: true }).click();
    await page.getByText("Instance missing", { exact: true }).waitFor();
    await page.getByText("Re-install the pack to rebuild its instance folder.").waitFor();
    expect(bridge.callsOf("launch_instance")).toEqual([]);
  });

  it("shows a launch stopped during the sign-in's renewal as stopped, in the quiet colour, and does not count it as played", async () => {
    const bridge = new FakeBridge({ mc_auth_cached: linkedAccount(), kill_instance: null });
    bridge.answer("launch_instance", async (args: Record<string, unknown>) => {
      const { sessionId } = args.options as { sessionId: string };
      await bridge.emit("launch:line", { sessionId, kind: "system", line: "Renewing the Minecraft sign-in…" });
      await bridge.waitForCall("kill_instance", undefined, 15_000);
      throw new BridgeRefusal("launch stopped before the game started");
    });
    const { page } = await harness.open({ bridge, storage: libraryStorage([storedPack("sky", { name: "Sky", instancePath: INSTANCE })]) });
    await page.getByTestId("top-bar").getByText("Tarnie").waitFor();
    await page.locator('[data-nav="modpacks"]').click();
    await page.getByTestId("pack-card").getByRole("button", { name: "Play" }).click();
    await expect.poll(() => lineTexts(page)).toEqual(["•Renewing the Minecraft sign-in…"]);
    await consolePanel(page).getByRole("button", { name: "Stop" }).click();

    await expect.poll(() => pill(page)).toBe("Stopped");
    expect(await page.getByTestId("console-pill").getAttribute("data-tone")).toBe("neutral");
    expect(await consolePanel(page).getByRole("button", { name: "Stop" }).count()).toBe(0);
    // No game ran: the card says nothing of a play, and none is stored.
    await consolePanel(page).getByRole("button", { name: "Close" }).click();
    expect(await page.getByTestId("pack-facts").textContent()).not.toContain("Played");
    const stored = JSON.parse((await page.evaluate((key) => localStorage.getItem(key), LIBRARY_KEY))!);
    expect(stored.installed[0].lastPlayedAt).toBeNull();
    expect(await page.getByTestId("toast").count()).toBe(0);
  });
});
