import { describe, expect, it } from "vitest";
import type { CatalogueHit, SearchParams } from "./modrinth";
import { ModpackSearchController, searchKey, type SearchState } from "./searchController";

type Pending = { params: SearchParams; signal: AbortSignal; resolve: (hits: CatalogueHit[]) => void; reject: (failure: unknown) => void };

function harness() {
  const pending: Pending[] = [];
  const states: SearchState[] = [];
  const controller = new ModpackSearchController(
    (state) => states.push(state),
    (params, signal) => new Promise((resolve, reject) => pending.push({ params, signal, resolve, reject })),
  );
  const last = () => states[states.length - 1];
  return { controller, pending, states, last };
}

const hit = (id: string) => ({ project_id: id }) as CatalogueHit;
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("searchKey", () => {
  it.each<[SearchParams, string]>([
    [{}, "|20|downloads||"],
    [{ query: "sky", limit: 4, index: "follows", loaders: ["fabric", "forge"], gameVersions: ["1.20.1"] }, "sky|4|follows|fabric,forge|1.20.1"],
    [{ loaders: [], gameVersions: [] }, "|20|downloads||"],
  ])("%j", (params, key) => expect(searchKey(params)).toBe(key));
});

describe("ModpackSearchController", () => {
  it("asks once per distinct key and keeps the previous hits while the next request runs", async () => {
    const { controller, pending, last } = harness();
    controller.setParams({ query: "a" });
    expect(last()).toEqual({ hits: [], loading: true, error: null });
    pending[0].resolve([hit("1")]);
    await settle();
    expect(last()).toEqual({ hits: [hit("1")], loading: false, error: null });

    controller.setParams({ query: "a", loaders: [] });
    expect(pending).toHaveLength(1);

    controller.setParams({ query: "b" });
    expect(pending).toHaveLength(2);
    expect(last()).toEqual({ hits: [hit("1")], loading: true, error: null });
  });

  it("aborts the superseded request and drops its answer, even one that arrives last", async () => {
    const { controller, pending, last } = harness();
    controller.setParams({ query: "a" });
    controller.setParams({ query: "ab" });
    controller.setParams({ query: "abc" });
    expect(pending.map((request) => request.signal.aborted)).toEqual([true, true, false]);
    pending[2].resolve([hit("abc")]);
    pending[0].resolve([hit("a")]);
    pending[1].reject(new Error("Modrinth search failed (500)"));
    await settle();
    expect(last()).toEqual({ hits: [hit("abc")], loading: false, error: null });
  });

  it.each([
    ["an Error's message", new Error("Modrinth search failed (429)"), "Modrinth search failed (429)"],
    ["a rejected text", "offline", "offline"],
    ["no message", new Error(""), "Failed to load modpacks"],
    ["nothing", undefined, "Failed to load modpacks"],
  ])("a failure with %s empties the hits and shows it", async (_name, failure, text) => {
    const { controller, pending, last } = harness();
    controller.setParams({});
    pending[0].resolve([hit("1")]);
    await settle();
    controller.setParams({ query: "x" });
    pending[1].reject(failure);
    await settle();
    expect(last()).toEqual({ hits: [], loading: false, error: text });
  });

  it("after dispose aborts the request, ignores its answer and asks nothing more", async () => {
    const { controller, pending, states } = harness();
    controller.setParams({});
    const before = states.length;
    controller.dispose();
    expect(pending[0].signal.aborted).toBe(true);
    pending[0].resolve([hit("late")]);
    controller.setParams({ query: "again" });
    await settle();
    expect(states.length).toBe(before);
    expect(pending).toHaveLength(1);
  });

  it("a key that comes back is fetched again", () => {
    const { controller, pending } = harness();
    controller.setParams({ query: "a" });
    controller.setParams({ query: "b" });
    controller.setParams({ query: "a" });
    expect(pending.map((request) => request.params.query)).toEqual(["a", "b", "a"]);
  });
});
