import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { FakeBridge, usePageHarness, type PageSession } from "./harness";
import { auditAccessibility } from "./harness/accessibility";
import { linkedAccount, relinkLaunchAnswer } from "./accountFixtures";
import { libraryStorage, storedJob, storedPack } from "./libraryFixtures";
import { FakeModrinth, modrinthHit, modrinthProject } from "./modrinthFake";

const harness = usePageHarness();

const VIEWPORT = { width: 1460, height: 920 };

const PREFS_KEY = "modpack.launcher.prefs";
const INSTANCE = "/home/player/.local/share/Tarnwick Launcher/instances/Sky (fabric)";

// Each view as a player meets it: a library with a pack and a download, the catalogue answering
// with a few hits, the editor's terms accepted, the shell's bridge present.
function storage(): Record<string, string> {
  return {
    [PREFS_KEY]: JSON.stringify({ defaultTab: "news", editorTosAcceptedAt: 1_765_000_000 }),
    ...libraryStorage([storedPack("sky", { name: "Sky", instancePath: INSTANCE })], [storedJob("deep", { name: "Deep Pack" })]),
  };
}

async function openTab(page: Page, id: string) {
  await page.locator(`[data-nav="${id}"]`).click();
  await page.locator(`[data-testid="tab-view"][data-tab="${id}"]`).waitFor();
}

const GALLERY_SLUG = "downloads3-slug";
const GALLERY = [
  { url: "https://cdn.modrinth.com/data/downloads3/images/shown.png", featured: true },
  { url: "https://cdn.modrinth.com/data/downloads3/images/unreachable.png", featured: false },
];
const ONE_PIXEL_PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

async function openFrame(account: unknown = null): Promise<PageSession> {
  // The launch never answers: the console stays open on its lines.
  const bridge = new FakeBridge({ mc_auth_cached: account, create_vanilla_instance: null, launch_instance: () => new Promise(() => undefined) });
  const session = await harness.open({ bridge, storage: storage(), viewport: VIEWPORT });
  const modrinth = new FakeModrinth();
  modrinth.search = (request) => ({
    body: { hits: Array.from({ length: Math.min(request.limit, 6) }, (_, n) => modrinthHit(`${request.index}${n}`)), offset: 0, limit: request.limit, total_hits: 6 },
  });
  // One project's gallery: an untitled picture that loads and one whose host cannot be reached.
  modrinth.project = (slug) => ({ body: modrinthProject(slug, slug === GALLERY_SLUG ? { gallery: GALLERY } : {}) });
  await session.route(GALLERY[0].url, (route) => route.fulfill({ contentType: "image/png", body: Buffer.from(ONE_PIXEL_PNG, "base64") }));
  await modrinth.attach(session);
  // Steady pictures of each view: the entrances place everything at once.
  await session.page.emulateMedia({ reducedMotion: "reduce" });
  return session;
}

const VIEWS: { view: string; account?: unknown; reach: (page: Page, bridge: FakeBridge) => Promise<void> }[] = [
  { view: "Discover", reach: async (page) => void (await openTab(page, "discover"), await page.getByRole("region", { name: "Fresh updates" }).getByText("updated2 title").waitFor()) },
  { view: "Browse", reach: async (page) => void (await openTab(page, "browse"), await page.getByText("downloads2 title").waitFor()) },
  {
    view: "the project drawer",
    reach: async (page) => {
      await openTab(page, "browse");
      await page.getByText("downloads2 title").click();
      await page.getByRole("dialog", { name: "Modrinth project" }).getByText("downloads2-slug description").waitFor();
    },
  },
  {
    view: "the project drawer's gallery with untitled pictures, one of them unreachable",
    reach: async (page) => {
      await openTab(page, "browse");
      await page.getByText("downloads3 title").click();
      const drawer = page.getByRole("dialog", { name: "Modrinth project" });
      await drawer.getByText("Screenshot 2 of downloads3-slug title").waitFor();
      await expect.poll(() => drawer.locator("img").evaluateAll((images) => images.filter((image) => (image as HTMLImageElement).complete && (image as HTMLImageElement).naturalWidth > 0).length)).toBe(1);
    },
  },
  {
    view: "the confirm question",
    reach: async (page) => {
      await openTab(page, "modpacks");
      await page.getByTestId("pack-card").first().getByRole("button", { name: "Remove" }).click();
      await page.getByRole("dialog", { name: "Remove Sky?" }).waitFor();
    },
  },
  { view: "My Modpacks", reach: async (page) => void (await openTab(page, "modpacks"), await page.getByTestId("pack-card").first().waitFor()) },
  { view: "Downloads", reach: async (page) => void (await openTab(page, "downloads"), await page.getByText("Deep Pack").first().waitFor()) },
  { view: "Settings", reach: (page) => openTab(page, "settings") },
  {
    view: "the editor's create dialog",
    reach: async (page) => {
      await openTab(page, "editor");
      await page.getByTestId("editor-action").filter({ hasText: "New vanilla pack" }).getByRole("button", { name: "Create instance" }).click();
      await page.getByRole("dialog", { name: "Create a vanilla Minecraft pack" }).waitFor();
    },
  },
  { view: "Servers", reach: async (page) => void (await openTab(page, "servers"), await page.getByTestId("server-card").first().waitFor()) },
  {
    view: "Servers filtered by the top bar's search",
    reach: async (page) => {
      await page.getByRole("searchbox", { name: "Search for modpacks" }).fill("rail");
      await openTab(page, "servers");
      await page.getByTestId("servers-filter").waitFor();
      await page.getByTestId("servers-no-match").waitFor();
    },
  },
  { view: "Profile", reach: (page) => openTab(page, "profile") },
  {
    view: "the toast of a launch whose saved sign-in Microsoft refused",
    account: linkedAccount(),
    reach: async (page, bridge) => {
      bridge.answer("launch_instance", relinkLaunchAnswer);
      await openTab(page, "modpacks");
      await page.getByTestId("pack-card").first().getByRole("button", { name: "Play" }).click();
      const toast = page.getByTestId("toast").filter({ hasText: "Playing offline: sign-in expired" });
      // Held while it is audited, as a pointer resting on it holds it.
      await toast.hover();
      await toast.getByTestId("toast-body").waitFor();
    },
  },
  {
    view: "Profile and the top bar's menu with an account to link again",
    account: linkedAccount(),
    reach: async (page, bridge) => {
      bridge.answer("launch_instance", relinkLaunchAnswer);
      await openTab(page, "modpacks");
      await page.getByTestId("pack-card").first().getByRole("button", { name: "Play" }).click();
      await page.getByTestId("toast").filter({ hasText: "Playing offline" }).waitFor();
      await page.getByTestId("game-console").getByRole("button", { name: "Close" }).click();
      await openTab(page, "profile");
      await page.getByTestId("relink-notice").waitFor();
      await page.getByTestId("profile-button").click();
      await page.getByRole("menuitem", { name: "Link again" }).waitFor();
    },
  },
  {
    view: "the console open",
    reach: async (page, bridge) => {
      await openTab(page, "modpacks");
      await page.getByTestId("pack-card").first().getByRole("button", { name: "Play" }).click();
      const { sessionId } = (await bridge.waitForCall("launch_instance")).args.options as { sessionId: string };
      // More lines than the log shows at once, so that it scrolls.
      for (let n = 0; n < 60; n++) await bridge.emit("launch:line", { sessionId, kind: "stdout", line: `[main/INFO]: line ${n}` });
      await page.getByTestId("console-output").getByText("line 59", { exact: false }).waitFor();
    },
  },
];

function report(view: string, audit: Awaited<ReturnType<typeof auditAccessibility>>) {
  for (const finding of audit.advisory) console.log(`${view}: ${finding.rule} (${finding.impact}, not judged) on ${finding.targets.length}: ${finding.targets.slice(0, 4).join(", ")}`);
  return audit.blocking.map((finding) => `${finding.rule} (${finding.impact}): ${finding.help} — ${finding.targets.join(", ")}`);
}

describe("the accessibility audit at 1460 x 920", () => {
  it("finds nothing critical or serious on the sign-in screen", async () => {
    const { page } = await harness.open({ startIn: "sign-in", viewport: VIEWPORT });
    await page.emulateMedia({ reducedMotion: "reduce" });
    await page.getByRole("button", { name: "Sign in" }).waitFor();
    expect(report("sign-in", await auditAccessibility(page))).toEqual([]);
  });

  it.each(VIEWS)("finds nothing critical or serious on $view", async ({ view, account, reach }) => {
    const session = await openFrame(account);
    await session.page.getByTestId("frame").waitFor();
    await reach(session.page, session.bridge!);
    expect(report(view, await auditAccessibility(session.page))).toEqual([]);
    expect(session.pageErrors).toEqual([]);
  });
});

describe("the accessibility audit of the library under a search", () => {
  it("finds nothing critical or serious on My Modpacks with its filter notice", async () => {
    const session = await openFrame();
    const { page } = session;
    await page.getByTestId("frame").waitFor();
    await openTab(page, "modpacks");
    await page.getByRole("searchbox", { name: "Search for modpacks" }).fill("nothing like it");
    await page.getByTestId("library-filter").waitFor();
    expect(report("My Modpacks filtered", await auditAccessibility(page))).toEqual([]);
    expect(session.pageErrors).toEqual([]);
  });
});
