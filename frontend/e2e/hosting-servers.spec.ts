import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { usePageHarness } from "./harness";
import { card, openTab, PANEL, server, signedIn, TOKEN } from "./hostingFake";

const harness = usePageHarness();


const TWO = [server("pack/main", "online", { name: "Friends SMP", ramGb: 0.5 }), server("s2", "offline", { name: "Test Realm", ramGb: 7.96 })];
const SEVEN = ["offline", "provisioning", "offline", "provisioning", "offline", "offline", "provisioning"].map((status, index) => server(`s${index}`, status));

const texts = (page: Page, testId: string) => page.getByTestId(testId).allTextContents();

describe("the servers tab", () => {
  it("promotes hosting for an account without servers, even while searching", async () => {
    const { page, session } = await signedIn(harness, []);
    await page.getByPlaceholder(/search/i).first().fill("anything");
    await openTab(page, "servers");
    await page.getByTestId("hosting-promo").waitFor();
    expect(await page.getByRole("button", { name: "All", exact: true }).count()).toBe(0);
    expect(await page.getByTestId("server-card").count()).toBe(0);
    expect(session.pageErrors).toEqual([]);
  });

  it("filters seven servers by status and search, and names the empty filter", async () => {
    const { page } = await signedIn(harness, SEVEN);
    await openTab(page, "servers");
    await expect.poll(() => page.getByTestId("server-card").count()).toBe(7);
    await page.getByRole("button", { name: "Online", exact: true }).click();
    await page.getByTestId("servers-no-match").waitFor();
    expect(await page.getByTestId("servers-no-match").textContent()).toContain("No online servers");
    await page.getByTestId("hosting-upsell").waitFor();
    await page.getByRole("button", { name: "Provisioning", exact: true }).click();
    await expect.poll(() => page.getByTestId("server-card").count()).toBe(3);
    await page.getByRole("button", { name: "All", exact: true }).click();
    await page.getByPlaceholder(/search/i).first().fill("  S5.PLAY ");
    await expect.poll(() => texts(page, "server-name")).toEqual(["World s5"]);
  });

  it("shows RAM texts, copies an address only when the clipboard takes it, and opens the panel page unencoded", async () => {
    const { page, session } = await signedIn(harness, TWO);
    await openTab(page, "servers");
    expect(await texts(page, "server-ram")).toEqual(["512 MB RAM", "8.0 GB RAM"]);

    await session.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: session.origin });
    await card(page, "Friends SMP").getByRole("button", { name: "Copy IP" }).click();
    await page.getByText("Copied IP").waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe("pack-main.play.test");

    await page.evaluate(() => {
      navigator.clipboard.writeText = () => Promise.reject(new DOMException("denied", "NotAllowedError"));
    });
    await card(page, "Test Realm").getByRole("button", { name: "Copy IP" }).click();
    await page.getByText("Copy failed").waitFor();
    expect(await page.getByText("s2.play.test").count()).toBeGreaterThan(0);

    const opened: string[] = [];
    await page.exposeFunction("__recordOpen", (url: string) => opened.push(url));
    await page.evaluate(() => {
      window.open = ((url?: string | URL) => {
        (window as unknown as { __recordOpen(url: string): void }).__recordOpen(String(url));
        return null;
      }) as typeof window.open;
    });
    await card(page, "Friends SMP").getByRole("button", { name: "Open in panel" }).click();
    await expect.poll(() => opened).toEqual([`${PANEL}/servers/pack/main`]);
  });
});

const incident = (id: string, type: string, extra: Record<string, unknown> = {}) => ({
  id,
  type,
  severity: "warning",
  detectedAt: new Date(Date.now() - 3 * 3600_000).toISOString(),
  ...extra,
});

describe("server health", () => {
  const HEALTH = "/api/launcher/servers/pack%2Fmain/health";

  it("loads a report with its encoded path, shows incidents, and keeps the report while reloading", async () => {
    const { page, fake } = await signedIn(harness, TWO);
    fake.answers.set(HEALTH, [
      { status: 200, body: { overall: "healthy", active: [], recentResolved: [] } },
      {
        status: 200,
        delayMs: 1500,
        body: {
          overall: "critical",
          active: [
            incident("a1", "memory_creep", { severity: "critical", detail: { autoFix: { suggestion: "Raise Xmx to 10G" } }, autoFixApplied: "restart" }),
            incident("a2", "disk_quota", { severity: "info" }),
          ],
          recentResolved: Array.from({ length: 7 }, (_, index) => incident(`r${index}`, index === 0 ? "oom_cycle" : "tick_lag", index === 0 ? {} : { resolvedAt: new Date().toISOString() })),
        },
      },
    ]);
    await openTab(page, "servers");
    const friends = card(page, "Friends SMP");
    await friends.getByRole("button", { name: "Health" }).click();
    await friends.getByText("No incidents on record. The panel watchdogs are keeping an eye out.").waitFor();
    expect(await friends.getByTestId("health-overall").textContent()).toBe("Healthy");

    await friends.getByTestId("health-report").getByRole("button", { name: "Refresh" }).click();
    // The last report stays while the next one loads.
    await expect.poll(() => friends.getByTestId("health-report").getByRole("button", { name: "Refresh" }).isDisabled()).toBe(true);
    expect(await friends.getByTestId("health-overall").textContent()).toBe("Healthy");
    await expect.poll(() => friends.getByTestId("health-overall").textContent()).toBe("Critical");

    expect(await friends.getByTestId("health-active").locator("h3").textContent()).toBe("Active (2)");
    expect(await friends.getByTestId("health-resolved").locator("h3").textContent()).toBe("Recently resolved (7)");
    expect(await friends.getByTestId("incident-title").allTextContents()).toEqual(["Memory creep", "disk_quota", "Out of memory", "Tick lag", "Tick lag", "Tick lag", "Tick lag"]);
    const whens = await friends.getByTestId("incident-when").allTextContents();
    expect(whens.slice(0, 3)).toEqual(["Detected 3h ago", "Detected 3h ago", "Detected 3h ago"]);
    expect(whens[3]).toBe("Resolved Just now");
    expect(await friends.getByTestId("incident-row").nth(1).getAttribute("data-severity-tone")).toBe("sky");
    expect(await friends.getByText("Auto-fixed").getAttribute("title")).toBe("Panel applied: restart");

    await friends.getByTestId("incident-row").first().getByRole("button", { name: "Expand" }).click();
    const detail = await friends.getByTestId("incident-detail").textContent();
    expect(detail).toContain("Suggestion: Raise Xmx to 10G");
    await friends.getByTestId("incident-row").first().getByRole("button", { name: "Collapse" }).waitFor();
    await friends.getByTestId("incident-row").nth(2).getByRole("button", { name: "Expand" }).click();
    expect(await friends.getByTestId("incident-detail").nth(1).textContent()).toBe("null");
    expect(fake.seen.filter((entry) => entry.path === HEALTH).map((entry) => entry.auth)).toEqual([`Bearer ${TOKEN}`, `Bearer ${TOKEN}`]);
  });

  it.each([
    ["401", { status: 401, body: { error: "Token expired" } }, "Token expired"],
    ["404", { status: 404, body: { message: "Server not found" } }, "Server not found"],
    ["a plain-text 502", { status: 502, body: "<html>Bad gateway</html>", plain: true }, "Bad Gateway"],
  ] as const)("shows a failed load (%s) with its message and a retry", async (_name, reply, message) => {
    const { page, fake } = await signedIn(harness, TWO);
    fake.answers.set(HEALTH, [reply, { status: 200, body: { overall: "warning", active: [], recentResolved: [] } }]);
    await openTab(page, "servers");
    const friends = card(page, "Friends SMP");
    await friends.getByRole("button", { name: "Health" }).click();
    await friends.getByTestId("health-error").waitFor();
    expect(await friends.getByTestId("health-error").textContent()).toContain(message);
    await friends.getByRole("button", { name: "Retry" }).click();
    await expect.poll(() => friends.getByTestId("health-overall").textContent()).toBe("Warning");
    // Nothing signs the user out.
    expect(await page.getByTestId("frame").count()).toBe(1);
  });
});

describe("the profile tab", () => {
  it("shows the subscription's renewal day west of Greenwich, the fleet, and signs out at once", async () => {
    const { page, session } = await signedIn(harness, TWO);
    const cdp = await session.context.newCDPSession(page);
    await cdp.send("Emulation.setTimezoneOverride", { timezoneId: "America/Los_Angeles" });
    await cdp.send("Emulation.setLocaleOverride", { locale: "en-US" });
    expect(await page.evaluate(() => new Date().getTimezoneOffset())).toBeGreaterThan(0);
    await openTab(page, "profile");
    expect(await page.getByTestId("subscription-renewal").textContent()).toBe("Jun 12, 2026");
    expect(await page.getByTestId("subscription-price").textContent()).toBe("€12.00 / month");
    expect(await page.getByTestId("subscription-status").textContent()).toBe("Active");
    expect(await page.getByTestId("profile-source").textContent()).toBe("Live");
    expect(await page.getByTestId("profile-fleet").textContent()).toContain("2 total worlds1 online right now");
    await page.getByTestId("minecraft-card").waitFor();
    await page.getByRole("button", { name: "Sign out" }).click();
    await page.getByLabel("Email").waitFor();
  });

  it("shows Sync from web checkout without a renewal date", async () => {
    const { page } = await signedIn(harness, TWO, { status: "past_due", monthlyPriceEur: 4.5, renewsAt: null, source: "Stripe" });
    await openTab(page, "profile");
    expect(await page.getByTestId("subscription-renewal").textContent()).toBe("Sync from web checkout");
    expect(await page.getByTestId("subscription-status").textContent()).toBe("Past due");
  });
});

describe("the servers tab under a search typed elsewhere", () => {
  it("says the list is filtered by the top bar's search and how many it shows, and clears it there, the focus going on to the first server", async () => {
    const { page } = await signedIn(harness, TWO);
    const search = page.getByRole("searchbox", { name: "Search for modpacks" });
    await search.fill("rail");
    // The sidebar's card of the server being played on leads to the tab.
    await page.getByTestId("active-server").click();
    await page.locator('[data-testid="tab-view"][data-tab="servers"]').waitFor();
    const notice = page.getByTestId("servers-filter");
    await expect.poll(() => notice.textContent()).toBe("Filtered by the search “rail”: 0 of 2 servers shown.Clear search");
    expect(await notice.getByRole("status").count()).toBe(1);
    await page.getByTestId("servers-no-match").waitFor();

    await search.fill("realm");
    await expect.poll(() => notice.textContent()).toBe("Filtered by the search “realm”: 1 of 2 servers shown.Clear search");
    await notice.getByRole("button", { name: "Clear search" }).click();
    await notice.waitFor({ state: "detached" });
    expect(await search.inputValue()).toBe("");
    await expect.poll(() => texts(page, "server-name")).toEqual(["Friends SMP", "Test Realm"]);
    // The focus goes on to the first server of the list the button showed, not back to the page.
    expect(await page.evaluate(() => [document.activeElement?.closest("[data-testid=server-card]")?.getAttribute("aria-label"), document.activeElement?.textContent])).toEqual([
      "Friends SMP",
      "Copy IP",
    ]);
  });
});
