import type { Route } from "playwright-core";
// Not through the harness index, which loads Vitest: the pictures script uses these records too.
import type { PageSession } from "./harness/browser";
import { json, outsideAddress } from "./harness/routes";

// A stand-in for the Modrinth API as the page calls it, answering with records of the service's
// own shape. Tests choose an answer per request; every request is recorded.

export type FakeAnswer = { status?: number; body?: unknown; delayMs?: number; hang?: boolean };

export type SearchRequest = { url: URL; accept: string | undefined; query: string; index: string; limit: number; facets: string[][] };

const API_BASE = outsideAddress("modrinthApiBase");

export function modrinthHit(id: string, extra: Record<string, unknown> = {}) {
  return {
    project_id: id,
    project_type: "modpack",
    slug: `${id}-slug`,
    author: `${id}-author`,
    title: `${id} title`,
    description: `${id} description`,
    categories: ["fabric", "adventure"],
    display_categories: ["fabric"],
    versions: ["1.20.1"],
    game_versions: ["1.20.1"],
    downloads: 123_456,
    follows: 2_345,
    icon_url: null,
    date_created: "2024-01-01T00:00:00.000Z",
    date_modified: new Date(Date.now() - 3 * 3_600_000).toISOString(),
    latest_version: "1.20.1",
    license: "MIT",
    client_side: "required",
    server_side: "required",
    gallery: [],
    color: 0x8b5cf6,
    ...extra,
  };
}

export function modrinthProject(slug: string, extra: Record<string, unknown> = {}) {
  return {
    id: `${slug}-id`,
    slug,
    project_type: "modpack",
    team: "team1",
    title: `${slug} title`,
    description: `${slug} description`,
    body: `# ${slug}\n\nA pack.`,
    published: "2024-01-01T00:00:00.000Z",
    updated: new Date(Date.now() - 2 * 86_400_000).toISOString(),
    status: "approved",
    license: { id: "MIT", name: "MIT License", url: "https://spdx.org/licenses/MIT.html" },
    client_side: "required",
    server_side: "required",
    downloads: 2_340_000,
    followers: 1_500,
    categories: ["world-generation", "adventure"],
    additional_categories: [],
    game_versions: ["1.19.2", "1.20.1"],
    loaders: ["fabric"],
    versions: ["v1"],
    icon_url: null,
    issues_url: null,
    source_url: null,
    wiki_url: null,
    discord_url: null,
    donation_urls: [],
    gallery: [],
    ...extra,
  };
}

export function modrinthVersion(id: string, extra: Record<string, unknown> = {}) {
  return {
    id,
    project_id: "p",
    author_id: "a",
    featured: false,
    name: `Version ${id}`,
    version_number: `${id}-number`,
    changelog: "",
    date_published: new Date(Date.now() - 5 * 86_400_000).toISOString(),
    downloads: 10,
    version_type: "release",
    status: "listed",
    files: [{ hashes: { sha1: "0".repeat(40) }, url: `https://cdn.modrinth.com/data/p/versions/${id}/pack.mrpack`, filename: "pack.mrpack", primary: true, size: 5_242_880, file_type: null }],
    dependencies: [],
    game_versions: ["1.19.2", "1.20.1"],
    loaders: ["fabric"],
    ...extra,
  };
}

export class FakeModrinth {
  readonly searches: SearchRequest[] = [];
  readonly paths: string[] = [];
  /** Requests the page gave up on (aborted or failed in the browser). */
  readonly abandoned: string[] = [];
  search: (request: SearchRequest) => FakeAnswer = () => ({ body: { hits: [], offset: 0, limit: 20, total_hits: 0 } });
  project: (slug: string) => FakeAnswer = (slug) => ({ body: modrinthProject(slug) });
  versions: (slug: string) => FakeAnswer = (slug) => ({ body: [modrinthVersion(`${slug}-v1`)] });

  async attach(session: PageSession): Promise<void> {
    session.page.on("requestfailed", (request) => {
      if (request.url().startsWith(API_BASE)) this.abandoned.push(request.url());
    });
    await session.route(new RegExp(`^${API_BASE.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}/`), (route) => this.handle(route));
  }

  searchesFor(query: string): SearchRequest[] {
    return this.searches.filter((request) => request.query === query);
  }

  private async handle(route: Route): Promise<void> {
    const url = new URL(route.request().url());
    const path = url.pathname.slice(new URL(API_BASE).pathname.length);
    this.paths.push(path + url.search);
    let answer: FakeAnswer;
    if (path === "/search") {
      const request: SearchRequest = {
        url,
        accept: route.request().headers()["accept"],
        query: url.searchParams.get("query") ?? "",
        index: url.searchParams.get("index") ?? "",
        limit: Number(url.searchParams.get("limit")),
        facets: JSON.parse(url.searchParams.get("facets") ?? "[]"),
      };
      this.searches.push(request);
      answer = this.search(request);
    } else {
      const match = /^\/project\/([^/]+)(\/version)?$/.exec(path);
      if (!match) return json(route, { error: "not_found" }, 404);
      const slug = decodeURIComponent(match[1]);
      answer = match[2] ? this.versions(slug) : this.project(slug);
    }
    if (answer.hang) return; // never answered: only the page's abort ends it
    if (answer.delayMs) await new Promise((resolve) => setTimeout(resolve, answer.delayMs));
    await json(route, answer.body ?? { error: "not_found", description: "no" }, answer.status ?? 200).catch(() => undefined);
  }
}
