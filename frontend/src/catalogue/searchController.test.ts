import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CatalogueHit, SearchParams } from "./modrinth";
import { ModpackSearchController, searchKey, TYPING_PAUSE_MS, TypedSearchController, type SearchFunction, type SearchState } from "./searchController";

type Pending = { params: SearchParams; signal: AbortSignal; resolve: (hits: CatalogueHit[]) => void; reject: (failure: unknown) => void };

function harness<Controller>(make: (onChange: (state: SearchState) => void, search: SearchFunction) => Controller) {
  const pending: Pending[] = [];
  const states: SearchState[] = [];
  const controller = make(
    (state) => states.push(state),
    (params, signal) => new Promise((resolve, reject) => pending.push({ params, signal, resolve, reject })),
  );
  const last = () => states[states.length - 1];
  return { controller, pending, states, last };
}

const searchHarness = () => harness((onChange, search) => new ModpackSearchController(onChange, search));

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
    const { controller, pending, last } = searchHarness();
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
    const { controller, pending, last } = searchHarness();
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
    const { controller, pending, last } = searchHarness();
    controller.setParams({});
    pending[0].resolve([hit("1")]);
    await settle();
    controller.setParams({ query: "x" });
    pending[1].reject(failure);
    await settle();
    expect(last()).toEqual({ hits: [], loading: false, error: text });
  });

  it("after dispose aborts the request, ignores its answer and asks nothing more", async () => {
    const { controller, pending, states } = searchHarness();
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
    const { controller, pending } = searchHarness();
    controller.setParams({ query: "a" });
    controller.setParams({ query: "b" });
    controller.setParams({ query: "a" });
    expect(pending.map((request) => request.params.query)).toEqual(["a", "b", "a"]);
  });
});

describe("TypedSearchController", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] }));
  afterEach(() => vi.useRealTimers());

  const typing = () => harness((onChange, search) => new TypedSearchController(onChange, search));
  const answered = (states: SearchState[]) => states.filter((state) => !state.loading);

  it("sends each key's search from the key itself, and draws no answer that the next key overtakes", async () => {
    const { controller, pending, states, last } = typing();
    controller.setParams({ query: "" }, false);
    pending[0].resolve([hit("first")]);
    await vi.advanceTimersByTimeAsync(0);
    // The view's first answer is not typing: it is drawn as it comes.
    expect(last()).toEqual({ hits: [hit("first")], loading: false, error: null });

    controller.setParams({ query: "s" }, true);
    expect(pending).toHaveLength(2);
    // The service answers before the next key comes, 40 ms after this one.
    await vi.advanceTimersByTimeAsync(20);
    pending[1].resolve([hit("s")]);
    await vi.advanceTimersByTimeAsync(20);
    controller.setParams({ query: "sk" }, true);
    expect(pending).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(10);
    pending[2].reject(new Error("Modrinth search failed (503)"));
    await vi.advanceTimersByTimeAsync(30);
    controller.setParams({ query: "sky" }, true);
    await vi.advanceTimersByTimeAsync(TYPING_PAUSE_MS * 3);
    expect(answered(states).slice(1)).toEqual([]);
    expect(last().loading).toBe(true);

    // The last key's answer, once the keys have paused.
    pending[3].resolve([hit("sky")]);
    await vi.advanceTimersByTimeAsync(0);
    expect(answered(states).slice(1)).toEqual([{ hits: [hit("sky")], loading: false, error: null }]);
  });

  it("draws the last key's answer, or its failure, once the keys have paused", async () => {
    for (const outcome of ["hits", "failure"] as const) {
      const { controller, pending, states, last } = typing();
      controller.setParams({ query: "" }, false);
      controller.setParams({ query: "s" }, true);
      await vi.advanceTimersByTimeAsync(30);
      if (outcome === "hits") pending[1].resolve([hit("s")]);
      else pending[1].reject(new Error("Modrinth search failed (503)"));
      await vi.advanceTimersByTimeAsync(TYPING_PAUSE_MS - 31);
      expect(answered(states)).toEqual([]);
      await vi.advanceTimersByTimeAsync(1);
      expect(last()).toEqual(outcome === "hits" ? { hits: [hit("s")], loading: false, error: null } : { hits: [], loading: false, error: "Modrinth search failed (503)" });
    }
  });

  it("waits half as long again as the last gap between two keys, when keys come faster than the longest pause", async () => {
    const { controller, pending, states, last } = typing();
    controller.setParams({ query: "s" }, true);
    await vi.advanceTimersByTimeAsync(40);
    controller.setParams({ query: "sk" }, true);
    pending[1].resolve([hit("sk")]);
    await vi.advanceTimersByTimeAsync(59);
    expect(answered(states)).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(last()).toEqual({ hits: [hit("sk")], loading: false, error: null });
  });

  it("counts a key that asks nothing new as typing: a blank after a word keeps its answer back", async () => {
    const { controller, pending, states, last } = typing();
    controller.setParams({ query: "sky".trim() }, true);
    pending[0].resolve([hit("sky")]);
    await vi.advanceTimersByTimeAsync(90);
    controller.setParams({ query: "sky ".trim() }, true);
    expect(pending).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(TYPING_PAUSE_MS - 1);
    expect(answered(states)).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(last()).toEqual({ hits: [hit("sky")], loading: false, error: null });
  });

  it("draws nothing kept back once the view is gone", async () => {
    const { controller, pending, states } = typing();
    controller.setParams({ query: "s" }, true);
    pending[0].resolve([hit("s")]);
    await vi.advanceTimersByTimeAsync(10);
    controller.dispose();
    await vi.advanceTimersByTimeAsync(TYPING_PAUSE_MS * 2);
    expect(answered(states)).toEqual([]);
  });
});
