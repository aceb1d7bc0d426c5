import { describe, expect, it } from "vitest";
import { FakeBridge, outsideAddress, usePageHarness } from "./harness";
import { LIBRARY_KEY, storedPack } from "./libraryFixtures";

const harness = usePageHarness();

describe("the frame outside the shell", () => {
  it("starts with its tabs, no window buttons, and opens a tab from the sidebar", async () => {
    const { page, pageErrors, blocked } = await harness.open();
    await page.getByTestId("sidebar").waitFor();
    for (const name of ["Minimize", "Maximize", "Close"]) expect(await page.getByRole("button", { name, exact: true }).count()).toBe(0);
    await page.locator('[data-nav="servers"]').click();
    await page.locator('[data-testid="tab-view"][data-tab="servers"]').getByTestId("servers-tab").waitFor();
    expect(pageErrors).toEqual([]);
    // Only the avatar image and the catalogue's Modrinth searches may have tried to leave the machine;
    // the drawn head stands in for the avatar.
    expect(blocked.every((url) => url.includes("/avatar/") || url.startsWith(`${outsideAddress("modrinthApiBase")}/`))).toBe(true);
    // "preview-user" loses its "-": the avatar service knows only letters, digits and "_".
    expect(blocked).toContain(outsideAddress("avatarBase", "/avatar/previewuser/32"));
    await page.getByTestId("avatar-fallback").waitFor();
  });
});

describe("the frame inside the shell", () => {
  it("shows the window buttons and sends each to the window named main", async () => {
    const bridge = new FakeBridge();
    const { page } = await harness.open({ bridge });
    for (const name of ["Minimize", "Maximize", "Close"]) await page.getByRole("button", { name, exact: true }).click();
    expect(bridge.calls.filter((call) => call.cmd.startsWith("plugin:window|"))).toEqual([
      { cmd: "plugin:window|minimize", args: { label: "main" } },
      { cmd: "plugin:window|toggle_maximize", args: { label: "main" } },
      { cmd: "plugin:window|close", args: { label: "main" } },
    ]);
    // Outside links go to the desktop's handler, never into the launcher's own view.
    await page.getByRole("button", { name: "GitHub" }).click();
    await bridge.waitForCall("plugin:opener|open_url");
    expect(bridge.callsOf("plugin:opener|open_url")).toEqual([{ cmd: "plugin:opener|open_url", args: { url: outsideAddress("githubUrl") } }]);
    expect(page.context().pages()).toHaveLength(1);
  });
});

describe("the confirm dialog and the keys", () => {
  it("answers with the keys and the backdrop: Escape and the backdrop decline, Enter on cancel declines, Enter confirms", async () => {
    // A library pack's removal is the question asked here.
    const { page } = await harness.open({ storage: { [LIBRARY_KEY]: JSON.stringify({ installed: [storedPack("a")], downloads: [] }) } });
    const dialog = page.getByRole("dialog");
    await page.locator('[data-nav="modpacks"]').click();
    const remove = page.getByTestId("pack-card").getByRole("button", { name: "Remove" });

    await remove.click();
    await dialog.waitFor();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });

    await remove.click();
    await page.getByTestId("confirm-backdrop").click({ position: { x: 5, y: 5 } });
    await dialog.waitFor({ state: "detached" });

    await remove.click();
    await dialog.getByRole("button", { name: "Cancel" }).focus();
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });
    expect(await page.getByTestId("pack-card").count()).toBe(1);

    await remove.click();
    // The confirm button has the focus as the dialog opens.
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe("Remove");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.getByTestId("pack-card").count()).toBe(0);
  });

  it("Ctrl+K focuses and selects the search from another field; / is typed in a field, and Escape empties the search", async () => {
    const { page } = await harness.open();
    const search = page.getByRole("searchbox", { name: "Search for modpacks" });
    await search.fill("skyblock");
    await page.locator('[data-nav="discover"]').focus();
    await page.keyboard.press("/");
    await expect.poll(() => page.evaluate(() => (document.activeElement as HTMLInputElement).selectionEnd)).toBe(8);
    await page.keyboard.press("Escape");
    expect(await search.inputValue()).toBe("");

    await page.evaluate(() => {
      const other = document.createElement("input");
      other.id = "other";
      document.body.append(other);
    });
    await page.locator("#other").click();
    await page.keyboard.type("a/b");
    expect(await page.locator("#other").inputValue()).toBe("a/b");
    await search.fill("abc");
    await page.locator("#other").focus();
    await page.keyboard.press("Control+k");
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Search for modpacks");
  });
});
