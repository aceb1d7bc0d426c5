import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { BridgeRefusal, FakeBridge, outsideAddress, usePageHarness } from "./harness";

const harness = usePageHarness();

const SYSTEM = { os: "linux", arch: "x86_64", hostname: "build-box", total_memory_mb: 16269, available_memory_mb: 9011 };
const JAVA_21 = { found: true, path: "/usr/bin/java", version_raw: 'openjdk version "21.0.2" 2024-01-16', major_version: 21, vendor: null, error: null };
const INSTANCES = { path: "/home/me/.local/share/Tarnwick Launcher/instances", exists: false };

async function openSettings(page: Page) {
  await page.locator('[data-nav="settings"]').click();
  await page.getByTestId("settings").waitFor();
}

const text = (page: Page, testId: string) => page.getByTestId(testId).textContent();

describe("the settings tab inside the shell", () => {
  it("shows the probes, saves a Java path and probes it, and keeps the heap in preferences", async () => {
    const bridge = new FakeBridge({ system_info: SYSTEM, detect_java: JAVA_21, instance_dir: INSTANCES });
    const { page } = await harness.open({ bridge });
    await openSettings(page);
    await expect.poll(() => text(page, "java-status")).toBe("Java 21 — OK");
    expect(await page.getByTestId("java-status").getAttribute("data-tone")).toBe("green");
    expect(await text(page, "java-version")).toContain('openjdk version "21.0.2"');
    expect(await text(page, "tile-OS")).toContain("linux (x86_64)");
    expect(await text(page, "tile-Hostname")).toContain("build-box");
    expect(await text(page, "tile-System memory")).toContain("15.9 GB total · 8.8 GB free");
    expect(await text(page, "system-memory")).toBe("System: 15.9 GB totalRecommended max: 7.75 GB");
    expect(await text(page, "instance-location")).toContain("Folder will be created on first install");
    expect(await text(page, "native-shell")).toContain("(desktop)");
    expect(bridge.callsOf("detect_java")).toEqual([{ cmd: "detect_java", args: { customPath: null } }]);

    bridge.answer("detect_java", (args: Record<string, unknown>) => (args.customPath ? { ...JAVA_21, path: args.customPath, version_raw: 'java version "1.8.0_392"', major_version: 8 } : JAVA_21));
    await page.getByPlaceholder("/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home/bin/java").fill("  /opt/jdk8/bin/java ");
    await page.getByRole("button", { name: "Save & probe" }).click();
    await expect.poll(() => text(page, "java-status")).toBe("Java 8 (recommend 17+) — OK");
    expect(await page.getByTestId("java-status").getAttribute("data-tone")).toBe("amber");
    expect(bridge.callsOf("detect_java").slice(1).every((call) => call.args.customPath === "/opt/jdk8/bin/java")).toBe(true);

    await page.getByRole("button", { name: "12 GB" }).click();
    expect(await text(page, "heap-value")).toBe("12 GB (12288 MB)");
    const prefs = JSON.parse((await page.evaluate(() => localStorage.getItem("modpack.launcher.prefs")))!);
    expect(prefs).toMatchObject({ ramMb: 12288, javaPath: "/opt/jdk8/bin/java" });

    // Reset empties the Java path, which probes again with automatic detection.
    const before = bridge.callsOf("detect_java").length;
    await page.getByRole("button", { name: "Reset preferences" }).click();
    await expect.poll(() => bridge.callsOf("detect_java").length).toBeGreaterThan(before);
    expect(bridge.callsOf("detect_java").at(-1)!.args).toEqual({ customPath: null });
    expect(await text(page, "heap-value")).toBe("4 GB (4096 MB)");
  });

  it("Open in Finder creates the folder and shows it in the file manager; a failure is an error toast", async () => {
    const bridge = new FakeBridge({ system_info: SYSTEM, detect_java: { found: false, error: "Java not found on PATH or common locations" }, instance_dir: INSTANCES });
    bridge.answer("ensure_instance_dir", { ...INSTANCES, exists: true });
    const { page } = await harness.open({ bridge });
    await openSettings(page);
    await expect.poll(() => text(page, "java-status")).toBe("Java not found on PATH or common locations");
    await page.getByRole("button", { name: "Open in Finder" }).click();
    await bridge.waitForCall("plugin:opener|reveal_item_in_dir");
    expect(bridge.callsOf("plugin:opener|reveal_item_in_dir")[0].args).toEqual({ path: INSTANCES.path });
    await expect.poll(() => text(page, "instance-location")).toContain("Folder ready");
    expect(bridge.callsOf("plugin:opener|open_url")).toEqual([]);

    bridge.answer("plugin:opener|reveal_item_in_dir", () => {
      throw new BridgeRefusal("reveal: no file manager answered");
    });
    await page.getByRole("button", { name: "Open in Finder" }).click();
    const toast = page.getByTestId("toast");
    await toast.waitFor();
    expect(await toast.getAttribute("data-tone")).toBe("error");
    expect(await toast.textContent()).toContain("reveal: no file manager answered");
    await toast.getByRole("button", { name: "Dismiss" }).click();
    await toast.waitFor({ state: "detached" });
  });

  it("applies the accent intensity to the page and keeps it for the next start", async () => {
    const { page } = await harness.open();
    await openSettings(page);
    const accent = () =>
      page.evaluate(() => [document.documentElement.dataset.accent, document.documentElement.style.getPropertyValue("--accent-glow")]);
    expect(await accent()).toEqual(["normal", "0.55"]);
    await page.getByRole("button", { name: /^Vivid/ }).click();
    expect(await accent()).toEqual(["high", "0.85"]);
    await page.reload();
    await page.getByTestId("frame").waitFor();
    expect(await accent()).toEqual(["high", "0.85"]);
    // The start opens on the tab that was open.
    expect(await page.getByTestId("tab-view").getAttribute("data-tab")).toBe("settings");
  });

  it("Clear saved session returns to the sign-in screen", async () => {
    const { page } = await harness.open({ bridge: new FakeBridge({ system_info: SYSTEM }) });
    await openSettings(page);
    await page.getByRole("button", { name: "Clear saved session" }).click();
    await page.getByTestId("sign-in").waitFor();
    expect(await page.evaluate(() => localStorage.getItem("modpack.launcher.session"))).toBeNull();
  });
});

describe("the settings tab in a plain browser", () => {
  it("says what only the desktop app does and links to a Java download", async () => {
    const { page, context, blocked } = await harness.open();
    await openSettings(page);
    expect(await text(page, "java-status")).toBe("Web preview — Java probe only works in the desktop app");
    expect(await page.getByRole("button", { name: "Re-detect" }).isDisabled()).toBe(true);
    expect(await page.getByTestId("settings").textContent()).toContain("Instance folder management is only available in the desktop app.");
    expect(await text(page, "tile-OS")).toContain("Web preview");
    expect(await text(page, "native-shell")).toContain("Web preview");
    expect(await text(page, "system-memory")).toBe("System memory: ?");
    const popup = context.waitForEvent("page");
    await page.getByRole("button", { name: "Don't have Java? Download Temurin →" }).click();
    await (await popup).waitForLoadState().catch(() => {});
    await expect.poll(() => blocked).toContain(outsideAddress("javaDownloadPage", "/"));
  });
});
