import { afterEach, describe, expect, it, vi } from "vitest";
import { MODRINTH_API_BASE } from "../shared/config";
import { fetchModrinthProject, fetchModrinthVersions, hitKey, searchModpacks, searchMods, searchQueryString, type CatalogueHit, type SearchParams } from "./modrinth";

function decoded(params: SearchParams): [string, string][] {
  return [...new URLSearchParams(searchQueryString(params)).entries()];
}

describe("search query string", () => {
  const modpacks = '["project_type:modpack"]';
  it.each<[string, SearchParams, [string, string][]]>([
    ["defaults", {}, [["limit", "20"], ["index", "downloads"], ["facets", `[${modpacks}]`]]],
    ["blank query sends no query key", { query: "  \t " }, [["limit", "20"], ["index", "downloads"], ["facets", `[${modpacks}]`]]],
    ["query is trimmed and comes last", { query: "  all the mods ", limit: 4, index: "follows" }, [["limit", "4"], ["index", "follows"], ["facets", `[${modpacks}]`], ["query", "all the mods"]]],
    [
      "loaders keep the order they were chosen in, one inner list",
      { loaders: ["fabric", "forge"], index: "updated", limit: 24 },
      [["limit", "24"], ["index", "updated"], ["facets", `[${modpacks},["categories:fabric","categories:forge"]]`]],
    ],
    [
      "game versions form a list of their own after the loaders",
      { loaders: ["quilt"], gameVersions: ["1.20.1"], query: "x" },
      [["limit", "20"], ["index", "downloads"], ["facets", `[${modpacks},["categories:quilt"],["versions:1.20.1"]]`], ["query", "x"]],
    ],
    ["versions without loaders", { gameVersions: ["1.21.1", "1.20.1"] }, [["limit", "20"], ["index", "downloads"], ["facets", `[${modpacks},["versions:1.21.1","versions:1.20.1"]]`]]],
    [
      "a mod search: its own project type and the relevance index",
      { projectType: "mod", index: "relevance", limit: 18, loaders: ["fabric"], gameVersions: ["1.21.4"] },
      [["limit", "18"], ["index", "relevance"], ["facets", '[["project_type:mod"],["categories:fabric"],["versions:1.21.4"]]']],
    ],
    ["empty filter lists add no facet", { loaders: [], gameVersions: [] }, [["limit", "20"], ["index", "downloads"], ["facets", `[${modpacks}]`]]],
  ])("%s", (_name, params, expected) => {
    expect(decoded(params)).toEqual(expected);
  });

  it("is form-encoded", () => {
    expect(searchQueryString({ query: "a b&c" })).toBe(
      "limit=20&index=downloads&facets=%5B%5B%22project_type%3Amodpack%22%5D%5D&query=a+b%26c",
    );
  });
});

type Answer = { status?: number; body?: string };

function stubFetch(answer: Answer) {
  const fetchMock = vi.fn(async (_url: string, _init: RequestInit) => new Response(answer.body ?? "{}", { status: answer.status ?? 200 }));
  vi.stubGlobal("fetch", fetchMock);
  return fetchMock;
}

afterEach(() => vi.unstubAllGlobals());

describe("hit keys", () => {
  it("give each hit of a list its own key, with or without an id", () => {
    const hits = [{ project_id: "a" }, { project_id: null }, { project_id: null }, { project_id: "b" }] as CatalogueHit[];
    const keys = hits.map(hitKey);
    expect(keys).toEqual(["a", "#1", "#2", "b"]);
  });
});

describe("requests", () => {
  it.each([
    ["search", () => searchModpacks({ query: "sky" }, new AbortController().signal), `/search?${searchQueryString({ query: "sky" })}`],
    ["mod search", () => searchMods({ query: "sodium" }, new AbortController().signal), `/search?${searchQueryString({ query: "sodium", projectType: "mod" })}`],
    ["project", () => fetchModrinthProject("cobble-sky", new AbortController().signal), "/project/cobble-sky"],
    ["versions", () => fetchModrinthVersions("cobble-sky", new AbortController().signal), "/project/cobble-sky/version"],
    ["a slug that would leave its segment is encoded", () => fetchModrinthProject("../user/x?y", new AbortController().signal), "/project/..%2Fuser%2Fx%3Fy"],
    ["a version slug likewise", () => fetchModrinthVersions("a/b#c", new AbortController().signal), "/project/a%2Fb%23c/version"],
  ])("%s: GET with only Accept, no credentials, the caller's signal", async (_name, call, path) => {
    const fetchMock = stubFetch({ body: "[]" });
    await call().catch(() => undefined);
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe(`${MODRINTH_API_BASE}${path}`);
    expect(init.method).toBe("GET");
    expect(init.headers).toEqual({ Accept: "application/json" });
    expect(init.credentials).toBe("omit");
    expect(init.signal).toBeInstanceOf(AbortSignal);
  });

  it.each([
    ["search", () => searchModpacks({}), "Modrinth search failed (503)"],
    ["mod search", () => searchMods({}), "Modrinth search 503"],
    ["project", () => fetchModrinthProject("x"), "Modrinth project failed (503)"],
    ["versions", () => fetchModrinthVersions("x"), "Modrinth versions failed (503)"],
  ])("%s: a non-2xx answer fails with its status", async (_name, call, text) => {
    stubFetch({ status: 503, body: '{"hits":[]}' });
    await expect(call()).rejects.toThrow(new Error(text));
  });

  it.each([
    ["a list of hits", '{"hits":[{"project_id":"a"}],"total_hits":1}', [{ project_id: "a" }]],
    // A hit without a usable id is nobody's: null, never undefined or "" shared between hits.
    ["hits without ids", '{"hits":[{"title":"x"},{"project_id":""},{"project_id":7},null,"z"]}', [{ title: "x", project_id: null }, { project_id: null }, { project_id: null }]],
    ["no hits key", '{"total_hits":0}', []],
    ["hits that are not a list", '{"hits":null}', []],
    ["an answer that is no object", "null", []],
  ])("a 2xx search answer with %s", async (_name, body, hits) => {
    stubFetch({ body });
    await expect(searchModpacks({})).resolves.toEqual(hits);
  });

  it("an answer that is not JSON fails with the platform's own message", async () => {
    stubFetch({ body: "<html>" });
    await expect(searchModpacks({})).rejects.toThrow(SyntaxError);
  });
});
