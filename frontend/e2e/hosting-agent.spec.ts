import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { FakeBridge, receivesPress, usePageHarness } from "./harness";
import { card, openTab, server, signedIn, TOKEN, type Answer } from "./hostingFake";
import { libraryStorage, storedPack } from "./libraryFixtures";

const harness = usePageHarness();

const RUN = "/api/launcher/servers/pack%2Fmain/agent/run";
const SERVERS = [server("pack/main", "online", { name: "Friends SMP" })];

async function openDrawer(answers: Answer[]) {
  const opened = await signedIn(harness, SERVERS);
  opened.fake.answers.set(RUN, answers);
  await openTab(opened.page, "servers");
  await card(opened.page, "Friends SMP").getByRole("button", { name: "Fix agent" }).click();
  await opened.page.getByTestId("agent-drawer").waitFor();
  return opened;
}

const drawer = (page: Page) => page.getByTestId("agent-drawer");
const goal = (page: Page) => drawer(page).getByLabel("Goal");

describe("the repair agent drawer", () => {
  it("runs the trimmed goal after a delay, cannot close while running, and shows the result and trace", async () => {
    const result = {
      iterations: 4,
      durationSeconds: 12.34,
      hitBudget: false,
      finalText: "Removed a duplicate mod.\nvalidate=ok",
      trace: [
        { iteration: 1, kind: "tool_call", tool: "list_mods" },
        { iteration: 1, kind: "tool_result", tool: "list_mods", result: { mods: 3 } },
        { iteration: 2, kind: "error", text: "<b>not html</b>" },
      ],
    };
    let answerRun!: () => void;
    const running = new Promise<void>((resolve) => (answerRun = resolve));
    const { page, fake, session } = await openDrawer([{ status: 200, body: result, until: running }]);
    expect(await drawer(page).getByTestId("agent-server").textContent()).toBe("Friends SMP");
    expect(await goal(page).inputValue()).toBe("Make the pack boot validate=ok.");
    await goal(page).fill("   fix the recipes  ");
    await drawer(page).getByRole("button", { name: "Run agent" }).click();
    await drawer(page).getByTestId("agent-working").waitFor();
    expect(await goal(page).isDisabled()).toBe(true);
    // Neither the backdrop nor the close button lets go of a running drawer.
    await page.getByTestId("agent-backdrop").click({ position: { x: 20, y: 20 } });
    await drawer(page).getByRole("button", { name: "Close" }).click();
    expect(await drawer(page).count()).toBe(1);

    answerRun();
    await drawer(page).getByTestId("agent-result").waitFor();
    expect(fake.seen.filter((entry) => entry.path === RUN)).toEqual([{ method: "POST", path: RUN, auth: `Bearer ${TOKEN}`, body: { goal: "fix the recipes" } }]);
    expect(await drawer(page).getByTestId("agent-facts").textContent()).toBe("4 iterations · 12.3 s");
    expect(await drawer(page).getByText("Hit budget").count()).toBe(0);
    expect(await drawer(page).getByTestId("agent-summary").innerText()).toBe("Removed a duplicate mod.\nvalidate=ok");
    expect(await drawer(page).getByTestId("agent-trace-title").textContent()).toBe("Trace (3 entries)");
    expect(await drawer(page).getByTestId("agent-trace-chip").allTextContents()).toEqual(["tool: list_mods", "result: list_mods", "error"]);
    expect(await drawer(page).getByTestId("agent-trace-summary").allTextContents()).toEqual(["null", '{"mods":3}', "<b>not html</b>"]);
    await drawer(page).getByTestId("agent-trace-row").nth(1).getByRole("button").click();
    expect(JSON.parse((await drawer(page).getByTestId("agent-trace-full").textContent()) ?? "")).toEqual(result.trace[1]);

    await drawer(page).getByRole("button", { name: "Run again" }).click();
    expect(await drawer(page).getByTestId("agent-result").count()).toBe(0);
    expect(await goal(page).inputValue()).toBe("   fix the recipes  ");
    await drawer(page).getByRole("button", { name: "Close" }).click();
    await expect.poll(() => drawer(page).count()).toBe(0);
    await card(page, "Friends SMP").getByRole("button", { name: "Fix agent" }).click();
    expect(await goal(page).inputValue()).toBe("Make the pack boot validate=ok.");
    expect(session.pageErrors).toEqual([]);
  });

  it.each([
    ["404", { status: 404, body: { error: "No such server" } }, "FORBIDDEN_OR_NOT_FOUND", "This server isn't owned by your account, or it has been deleted.", "No such server"],
    ["502 from the provider", { status: 502, body: { code: "AGENT_UPSTREAM", error: "credits exhausted" } }, "AGENT_UPSTREAM", "The LLM provider is unavailable or out of credits right now. Try again in a few minutes.", "credits exhausted"],
    ["401", { status: 401, body: { code: "AGENT_UPSTREAM", error: "Token expired" } }, "UNAUTHORIZED", "Your launcher session expired. Sign back in to run the agent.", "Token expired"],
    ["a lost connection", "drop", "NETWORK", null, "Failed to fetch"],
  ] as const)("shows a failed run (%s) with its code, explanation and message", async (_name, reply, code, explanation, message) => {
    const { page } = await openDrawer([reply as Answer]);
    await drawer(page).getByRole("button", { name: "Run agent" }).click();
    await drawer(page).getByTestId("agent-failure").waitFor();
    expect(await drawer(page).getByTestId("agent-failure-title").textContent()).toBe(`Run failed (${code})`);
    expect(await drawer(page).getByTestId("agent-failure-explanation").allTextContents()).toEqual(explanation ? [explanation] : []);
    expect(await drawer(page).getByTestId("agent-failure-message").textContent()).toBe(message);
    // A failed run leaves the hosting session alone.
    expect(await page.getByTestId("frame").count()).toBe(1);
  });

  it("cancels a run and drops its late answer, and shows a result without numbers or trace", async () => {
    let answerLate!: () => void;
    const late = new Promise<void>((resolve) => (answerLate = resolve));
    const { page } = await openDrawer([
      { status: 200, body: { iterations: 9, finalText: "late" }, until: late },
      { status: 200, body: { finalText: "short" } },
    ]);
    await drawer(page).getByRole("button", { name: "Run agent" }).click();
    await drawer(page).getByRole("button", { name: "Cancel run" }).click();
    await drawer(page).getByRole("button", { name: "Run agent" }).click();
    await drawer(page).getByTestId("agent-result").waitFor();
    expect(await drawer(page).getByTestId("agent-facts").textContent()).toBe("— iterations · — s");
    expect(await drawer(page).getByTestId("agent-trace-title").textContent()).toBe("Trace (0 entries)");
    answerLate();
    await new Promise((resolve) => setTimeout(resolve, 1500));
    expect(await drawer(page).getByTestId("agent-summary").textContent()).toBe("short");
  });

  it("stands above a running game's console, result and all", async () => {
    const bridge = new FakeBridge({ mc_auth_cached: null, launch_instance: () => new Promise(() => {}) });
    const { page, fake } = await signedIn(harness, SERVERS, undefined, {
      bridge,
      storage: libraryStorage([storedPack("sky", { name: "Sky", instancePath: "/i/sky" })]),
    });
    fake.answers.set(RUN, [{ status: 200, body: { iterations: 1, durationSeconds: 1, finalText: "Fixed.", trace: [{ iteration: 1, kind: "tool_call", tool: "list_mods" }] } }]);
    await openTab(page, "modpacks");
    await page.getByRole("button", { name: "Play", exact: true }).click();
    const sessionId = ((await bridge.waitForCall("launch_instance")).args.options as { sessionId: string }).sessionId;
    await bridge.emit("launch:lifecycle", { sessionId, status: "started", pid: 8 });
    const gameConsole = page.getByTestId("game-console");
    await gameConsole.waitFor();

    await openTab(page, "servers");
    await card(page, "Friends SMP").getByRole("button", { name: "Fix agent" }).click();
    await drawer(page).getByRole("button", { name: "Run agent" }).click();
    await drawer(page).getByTestId("agent-result").waitFor();
    expect(await gameConsole.count()).toBe(1);
    // The drawer's lower part, where the console lies beneath it, is the drawer's own.
    const box = (await drawer(page).boundingBox())!;
    await expect.poll(() => receivesPress(drawer(page), { x: 40, y: box.height - 40 })).toBe(true);
    await drawer(page).getByTestId("agent-trace-row").first().scrollIntoViewIfNeeded();
    expect(await receivesPress(drawer(page).getByTestId("agent-trace-row").first())).toBe(true);
  });
});
