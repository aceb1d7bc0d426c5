// The drawer's project: its record and its versions, asked for together under one abort.

import { useEffect, useState } from "react";
import {
  fetchModrinthProject,
  fetchModrinthVersions,
  type CatalogueProject,
  type CatalogueVersion,
  type CatalogueVersionFile,
} from "./modrinth";
import { failureText } from "../shared/rejection";

export type ProjectDetails = {
  project: CatalogueProject | null;
  versions: CatalogueVersion[];
  loading: boolean;
  error: string | null;
};

export const CLOSED_DETAILS: ProjectDetails = { project: null, versions: [], loading: false, error: null };

export type ProjectFetchers = {
  project: (slug: string, signal: AbortSignal) => Promise<CatalogueProject>;
  versions: (slug: string, signal: AbortSignal) => Promise<CatalogueVersion[]>;
};

const MODRINTH_FETCHERS: ProjectFetchers = { project: fetchModrinthProject, versions: fetchModrinthVersions };

export class ProjectDetailsController {
  private slug: string | null = null;
  private inFlight: AbortController | null = null;

  constructor(
    private readonly onChange: (details: ProjectDetails) => void,
    private readonly fetchers: ProjectFetchers = MODRINTH_FETCHERS,
  ) {}

  /** Loads anew for every slug; a slug that is no longer shown has its requests aborted. */
  setSlug(slug: string | null): void {
    if (slug === this.slug) return;
    this.slug = slug;
    this.inFlight?.abort();
    this.inFlight = null;
    if (!slug) {
      this.onChange(CLOSED_DETAILS);
      return;
    }
    const request = new AbortController();
    this.inFlight = request;
    this.onChange({ project: null, versions: [], loading: true, error: null });
    const current = () => this.inFlight === request && !request.signal.aborted;
    Promise.all([this.fetchers.project(slug, request.signal), this.fetchers.versions(slug, request.signal)]).then(
      ([project, versions]) => {
        if (current()) this.onChange({ project, versions, loading: false, error: null });
      },
      (failure: unknown) => {
        if (!current()) return;
        request.abort(); // the other request's answer is of no use any more
        this.inFlight = null;
        this.onChange({ project: null, versions: [], loading: false, error: failureText(failure, "Failed to load project") });
      },
    );
  }

  dispose(): void {
    this.slug = null;
    this.inFlight?.abort();
    this.inFlight = null;
  }
}

export function useProjectDetails(slug: string | null, fetchers?: ProjectFetchers): ProjectDetails {
  const [details, setDetails] = useState<ProjectDetails>(CLOSED_DETAILS);
  useEffect(() => {
    const controller = new ProjectDetailsController(setDetails, fetchers);
    controller.setSlug(slug);
    return () => controller.dispose();
  }, [slug, fetchers]);
  return details;
}

/** The file a version row offers: the primary one, else the first, else none. */
export function versionFile(version: CatalogueVersion): CatalogueVersionFile | null {
  const files = version.files ?? [];
  return files.find((file) => file.primary) ?? files[0] ?? null;
}

/** "world-generation" shows as "World Generation". */
export function categoryLabel(category: string): string {
  return category
    .replace(/-/g, " ")
    .split(" ")
    .map((word) => word.charAt(0).toUpperCase() + word.slice(1))
    .join(" ");
}
