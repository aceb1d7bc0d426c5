import { describe, expect, it, vi } from "vitest";
import type { InstalledPack } from "../library";
import { instanceCreator } from "./create";

function setup(create: () => Promise<unknown>) {
  const registered: InstalledPack[] = [];
  const toasts = { success: vi.fn(() => "s"), error: vi.fn(() => "e") };
  const setActiveTab = vi.fn();
  const run = instanceCreator({ registerInstalled: (pack) => registered.push(pack) }, toasts, create as never, () => 1_765_880_000_000);
  return { registered, toasts, setActiveTab, run };
}

describe("creating an instance", () => {
  it("records the backend's name, toasts it and shows My Modpacks", async () => {
    const create = vi.fn(async () => ({ instancePath: "/i/Fabric 1.21.4", packName: "Fabric 1.21.4", minecraftVersion: "1.21.4", loader: "fabric 0.16.9" }));
    const { registered, toasts, setActiveTab, run } = setup(create);
    await run({ name: "", mcVersion: "1.21.4", loader: "fabric" }, setActiveTab);
    expect(create).toHaveBeenCalledWith({ name: "", mcVersion: "1.21.4", loader: "fabric" });
    expect([registered.map((pack) => [pack.id, pack.name, pack.loader, pack.author]), toasts.success.mock.calls, setActiveTab.mock.calls]).toEqual([
      [["fabric-1.21.4-1765880000000", "Fabric 1.21.4", "fabric 0.16.9", "FabricMC"]],
      [["Instance created", "Fabric 1.21.4"]],
      [["modpacks"]],
    ]);
  });

  it("shows the backend's text on failure and records nothing", async () => {
    const { registered, toasts, setActiveTab, run } = setup(() => Promise.reject("Instance folder already exists: /i/X (fabric)"));
    await run({ name: "X", mcVersion: "1.21.4", loader: "fabric" }, setActiveTab);
    expect([registered, toasts.error.mock.calls, setActiveTab.mock.calls]).toEqual([[], [["Create failed", "Instance folder already exists: /i/X (fabric)"]], []]);
  });
});
