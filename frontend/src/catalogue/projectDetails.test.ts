import { describe, expect, it } from "vitest";
import { descriptorFromHit, descriptorFromProject, descriptorFromTile, installStatusText, type PackInstallStatus } from "./install";
import type { CatalogueHit, CatalogueProject, CatalogueVersion } from "./modrinth";
import { categoryLabel, ProjectDetailsController, versionFile, type ProjectDetails } from "./projectDetails";
import { toPackTile } from "./tiles";

type Deferred<T> = { slug: string; signal: AbortSignal; resolve: (value: T) => void; reject: (failure: unknown) => void };

function harness() {
  const projects: Deferred<CatalogueProject>[] = [];
  const versions: Deferred<CatalogueVersion[]>[] = [];
  const states: ProjectDetails[] = [];
  const defer = <T,>(list: Deferred<T>[]) => (slug: string, signal: AbortSignal) =>
    new Promise<T>((resolve, reject) => list.push({ slug, signal, resolve, reject }));
  const controller = new ProjectDetailsController((state) => states.push(state), { project: defer(projects), versions: defer(versions) });
  return { controller, projects, versions, states, last: () => states[states.length - 1] };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const project = (slug: string) => ({ id: `id-${slug}`, slug, title: slug }) as CatalogueProject;

describe("ProjectDetailsController", () => {
  it("asks for the project and its versions at once under one signal", async () => {
    const { controller, projects, versions, last } = harness();
    controller.setSlug("sky");
    expect(last()).toEqual({ project: null, versions: [], loading: true, error: null });
    expect(projects[0].slug).toBe("sky");
    expect(versions[0].slug).toBe("sky");
    expect(projects[0].signal).toBe(versions[0].signal);
    versions[0].resolve([{ id: "v" } as CatalogueVersion]);
    await settle();
    expect(last().loading).toBe(true);
    projects[0].resolve(project("sky"));
    await settle();
    expect(last()).toEqual({ project: project("sky"), versions: [{ id: "v" }], loading: false, error: null });
  });

  it.each([
    ["the first failure's message", new Error("Modrinth versions failed (404)"), "Modrinth versions failed (404)"],
    ["a failure without a message", new Error(""), "Failed to load project"],
  ])("either failing fails the opening with %s", async (_name, failure, text) => {
    const { controller, projects, versions, last } = harness();
    controller.setSlug("nope");
    versions[0].reject(failure);
    await settle();
    projects[0].reject(new Error("Modrinth project failed (404)"));
    await settle();
    expect(last()).toEqual({ project: null, versions: [], loading: false, error: text });
    expect(projects[0].signal.aborted).toBe(true);
  });

  it("a new slug aborts the old requests and drops their answers; no slug closes", async () => {
    const { controller, projects, versions, last } = harness();
    controller.setSlug("old");
    controller.setSlug("new");
    expect(projects[0].signal.aborted).toBe(true);
    projects[0].resolve(project("old"));
    versions[0].resolve([]);
    projects[1].resolve(project("new"));
    versions[1].resolve([]);
    await settle();
    expect(last().project?.slug).toBe("new");
    controller.setSlug(null);
    expect(last()).toEqual({ project: null, versions: [], loading: false, error: null });
  });

  it("asks again every time a slug is opened", () => {
    const { controller, projects } = harness();
    controller.setSlug("a");
    controller.setSlug(null);
    controller.setSlug("a");
    expect(projects).toHaveLength(2);
  });
});

describe("versionFile", () => {
  const file = (url: string, primary: boolean) => ({ url, size: 1, primary });
  it.each<[string, CatalogueVersion["files"], string | null]>([
    ["the primary file", [file("a", false), file("b", true)], "b"],
    ["else the first", [file("a", false), file("b", false)], "a"],
    ["no files", [], null],
    ["files absent", undefined, null],
  ])("%s", (_name, files, url) => expect(versionFile({ files } as CatalogueVersion)?.url ?? null).toBe(url));
});

describe("install descriptors", () => {
  const base = { id: "P", slug: "sky", title: "Sky", description: "d", icon_url: "https://cdn/i.png" } as CatalogueProject;
  it.each<[string, Partial<CatalogueProject>, Partial<CatalogueVersion>[], string]>([
    ["the first listed version's number", { game_versions: ["1.20.1"] }, [{ version_number: "2.0" }, { version_number: "1.0" }], "2.0"],
    ["no versions: the last game version", { game_versions: ["1.19.2", "1.20.1"] }, [], "1.20.1"],
    ["an empty version number: the last game version", { game_versions: ["1.20.1"] }, [{ version_number: "" }], "1.20.1"],
    ["nothing at all", {}, [], ""],
  ])("from the drawer, version is %s", (_name, extra, versions, version) => {
    expect(descriptorFromProject({ ...base, ...extra }, versions as CatalogueVersion[], "hint")).toEqual({
      id: "P",
      slug: "sky",
      name: "Sky",
      author: "hint",
      description: "d",
      version,
      iconUrl: "https://cdn/i.png",
    });
  });

  const hit: CatalogueHit = { project_id: "H", slug: "h", title: "Hit", author: "ann", description: "", downloads: 5, follows: 0, game_versions: ["1.21", "1.9"] };
  it("from a hit or a tile, version is the hit's label; without a slug or a project id it installs nothing", () => {
    expect(descriptorFromHit(hit)).toEqual({ id: "H", slug: "h", name: "Hit", author: "ann", description: "", version: "1.9", iconUrl: null });
    expect(descriptorFromTile(toPackTile(hit, 0))).toEqual(descriptorFromHit(hit));
    expect(descriptorFromTile(toPackTile({ ...hit, slug: "" }, 0))).toBeNull();
    expect(descriptorFromHit({ ...hit, project_id: null })).toBeNull();
    expect(descriptorFromTile(toPackTile({ ...hit, project_id: null }, 0))).toBeNull();
  });
});

describe("install button texts and category chips", () => {
  it.each<[PackInstallStatus, string]>([
    [{ kind: "idle" }, "Install pack"],
    [{ kind: "queued" }, "Queued"],
    [{ kind: "downloading", progress: 0.333 }, "33%"],
    [{ kind: "downloading", progress: 0.005 }, "1%"],
    [{ kind: "installed" }, "Installed"],
  ])("%j shows %s", (status, text) => expect(installStatusText(status, "Install pack")).toBe(text));

  it.each([
    ["world-generation", "World Generation"],
    ["adventure", "Adventure"],
    ["kitchen-sink", "Kitchen Sink"],
  ])("%s shows %s", (category, label) => expect(categoryLabel(category)).toBe(label));
});
