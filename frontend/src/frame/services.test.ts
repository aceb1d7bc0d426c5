import { describe, expect, it, vi } from "vitest";
import { createLauncherServices, startLauncherServices } from "./services";

describe("the page's lifecycle", () => {
  it("starts each controller once, and its stop ends all that the start began", () => {
    const services = createLauncherServices();
    const ended: string[] = [];
    const controllers = { panel: services.panel, library: services.library, game: services.game, minecraft: services.minecraft };
    for (const [name, controller] of Object.entries(controllers)) {
      const start = controller.start.bind(controller);
      vi.spyOn(controller, "start").mockImplementation(() => {
        const stop = start();
        return () => {
          ended.push(name);
          stop();
        };
      });
    }
    const probe = vi.spyOn(services.diagnostics, "start");
    const javaPathChanged = vi.spyOn(services.diagnostics, "savedJavaPathChanged");
    const disposeToasts = vi.spyOn(services.toasts, "dispose");
    const cancelAgent = vi.spyOn(services.agent, "cancel");

    const stop = startLauncherServices(services);
    expect(probe).toHaveBeenCalledOnce();
    for (const controller of Object.values(controllers)) expect(controller.start).toHaveBeenCalledOnce();
    services.prefs.update("javaPath", "/a/java");
    expect(javaPathChanged).toHaveBeenLastCalledWith("/a/java");
    expect(ended).toEqual([]);
    expect(disposeToasts).not.toHaveBeenCalled();

    stop();
    expect(ended).toEqual(["panel", "library", "game", "minecraft"]);
    expect(disposeToasts).toHaveBeenCalledOnce();
    expect(cancelAgent).toHaveBeenCalledOnce();
    services.prefs.update("javaPath", "/b/java");
    expect(javaPathChanged).toHaveBeenCalledOnce();
  });
});
