// The page's own client of the Modrinth API (version 2). The page calls it straight from the web
// view; no backend command takes part in browsing.

import { MODRINTH_API_BASE } from "../shared/config";

/** The Modrinth web site's name in the page's texts (a test build pointed elsewhere reads the same). */
export const MODRINTH_DOMAIN = "modrinth.com";

/** One element of a search answer's `hits`; the page reads these keys and ignores the rest. */
export type CatalogueHit = {
  /** Null when the service sent none (or an empty one): such a hit is nobody's, see `withoutProjectId`. */
  project_id: string | null;
  slug: string;
  title: string;
  author: string;
  description: string;
  downloads: number;
  follows: number;
  icon_url?: string | null;
  latest_version?: string;
  game_versions?: string[];
  date_modified?: string;
  date_created?: string;
  license?: string;
};

export type LicenseRecord = { id: string; name?: string; url?: string | null };

/** A project as `/project/{id}` answers it, as far as the drawer reads it. */
export type CatalogueProject = {
  id: string;
  slug: string;
  title: string;
  description: string;
  body?: string;
  icon_url?: string | null;
  downloads: number;
  followers: number;
  updated?: string;
  loaders?: string[];
  game_versions?: string[];
  categories?: string[];
  gallery?: { url: string; title?: string | null }[];
  license?: LicenseRecord | null;
  source_url?: string | null;
  wiki_url?: string | null;
  discord_url?: string | null;
  issues_url?: string | null;
};

export type CatalogueVersionFile = { url: string; size: number; primary: boolean };

/** One element of `/project/{slug}/version`, as far as the drawer reads it. */
export type CatalogueVersion = {
  id: string;
  version_number: string;
  version_type: string;
  loaders?: string[];
  game_versions?: string[];
  date_published?: string;
  files?: CatalogueVersionFile[];
};

/** The sort indexes the page uses. */
export type SearchIndex = "downloads" | "follows" | "updated" | "newest" | "relevance";

export type SearchParams = {
  /** "modpack" unless given. */
  projectType?: "modpack" | "mod";
  query?: string;
  limit?: number;
  index?: SearchIndex;
  loaders?: string[];
  gameVersions?: string[];
};

/**
 * The query string of a search, keys in the order the service documents them: limit, index,
 * facets, then the trimmed query only when it is not empty. Facet lists are ANDed by the
 * service, the entries of one list ORed, so loaders keep the order the user chose them in.
 */
export function searchQueryString(params: SearchParams): string {
  const facets: string[][] = [[`project_type:${params.projectType ?? "modpack"}`]];
  if (params.loaders?.length) facets.push(params.loaders.map((loader) => `categories:${loader}`));
  if (params.gameVersions?.length) facets.push(params.gameVersions.map((version) => `versions:${version}`));
  const query = new URLSearchParams();
  query.set("limit", String(params.limit ?? 20));
  query.set("index", params.index ?? "downloads");
  query.set("facets", JSON.stringify(facets));
  const text = (params.query ?? "").trim();
  if (text) query.set("query", text);
  return query.toString();
}

// The failure text of a non-success answer: "{failure} ({status})", or the text a function makes of the status.
async function getJson(path: string, failure: string | ((status: number) => string), signal?: AbortSignal): Promise<unknown> {
  const response = await fetch(`${MODRINTH_API_BASE}${path}`, {
    method: "GET",
    headers: { Accept: "application/json" },
    credentials: "omit",
    signal,
  });
  if (!response.ok) throw new Error(typeof failure === "string" ? `${failure} (${response.status})` : failure(response.status));
  return response.json();
}

export async function searchModpacks(params: SearchParams, signal?: AbortSignal): Promise<CatalogueHit[]> {
  return searchProjects(params, "Modrinth search failed", signal);
}

/** A search for mods; a non-success answer fails with "Modrinth search {status}". */
export function searchMods(params: Omit<SearchParams, "projectType">, signal?: AbortSignal): Promise<CatalogueHit[]> {
  return searchProjects({ ...params, projectType: "mod" }, (status) => `Modrinth search ${status}`, signal);
}

/**
 * Why a hit without a project id offers no `action`: favourites, installs and added mods are
 * all kept by that id, and hits without one would otherwise share a single identity.
 */
export function withoutProjectId(action: string): string {
  return `Can't ${action}: Modrinth sent this result without its project id.`;
}

/** Why a Discover tile or row without its slug offers no `action`: it is opened and installed by the slug. */
export function withoutSlug(action: string): string {
  return `Can't ${action}: Modrinth sent this result without its slug.`;
}

/**
 * What the hit's project is asked for by: its slug, else its project id, since Modrinth's project
 * paths take either; empty with neither.
 */
export function projectRef(hit: Pick<CatalogueHit, "slug" | "project_id">): string {
  return hit.slug || (hit.project_id ?? "");
}

/** A React key for the hit at `position` of a list: its id, or a place no id can take. */
export function hitKey(hit: CatalogueHit, position: number): string {
  return hit.project_id ?? `#${position}`;
}

function readHit(value: object): CatalogueHit {
  const hit = value as CatalogueHit & { project_id?: unknown };
  return { ...hit, project_id: typeof hit.project_id === "string" && hit.project_id !== "" ? hit.project_id : null };
}

async function searchProjects(params: SearchParams, failure: string | ((status: number) => string), signal?: AbortSignal): Promise<CatalogueHit[]> {
  const answer = await getJson(`/search?${searchQueryString(params)}`, failure, signal);
  // A successful answer without a list of hits has no hits, rather than breaking the view.
  const hits = (answer as { hits?: unknown } | null)?.hits;
  if (!Array.isArray(hits)) return [];
  return hits.filter((hit): hit is object => typeof hit === "object" && hit !== null).map(readHit);
}

// Slugs and ids come from the service; encoding keeps a strange one inside its own path segment.
export function fetchModrinthProject(idOrSlug: string, signal?: AbortSignal): Promise<CatalogueProject> {
  return getJson(`/project/${encodeURIComponent(idOrSlug)}`, "Modrinth project failed", signal) as Promise<CatalogueProject>;
}

export async function fetchModrinthVersions(slug: string, signal?: AbortSignal): Promise<CatalogueVersion[]> {
  const answer = await getJson(`/project/${encodeURIComponent(slug)}/version`, "Modrinth versions failed", signal);
  return Array.isArray(answer) ? (answer as CatalogueVersion[]) : [];
}

export function isAbort(failure: unknown): boolean {
  return failure instanceof DOMException && failure.name === "AbortError";
}
