// Licence look-ups of the editor: one Modrinth project at a time, a pass stopped (and its
// request cancelled) when its input changes or the view goes away.

import { useEffect, useState } from "react";
import { classifyLicense, type LicenseTier } from "../catalogue/license";
import { fetchModrinthProject, isAbort, searchMods, type CatalogueHit, type CatalogueProject } from "../catalogue/modrinth";
import type { InstalledPack } from "../library";
import { failureText } from "../shared/rejection";
import { loaderCategory } from "./logic";

export type PackLicenceProbe = { loading: boolean; project: CatalogueProject | null; classified: LicenseTier | null; error: string | null };

const LOADING_PROBE: PackLicenceProbe = { loading: true, project: null, classified: null, error: null };

/** Each library pack's licence; instances the editor created are no projects and are not looked up. */
export function usePackLicenceProbes(packs: InstalledPack[]): Record<string, PackLicenceProbe> {
  const [probes, setProbes] = useState<Record<string, PackLicenceProbe>>({});
  const slugs = packs.filter((pack) => pack.origin !== "created").map((pack) => pack.slug);
  const key = JSON.stringify(slugs);
  useEffect(() => {
    const controller = new AbortController();
    setProbes((old) => {
      const next = { ...old };
      for (const slug of slugs) next[slug] ??= LOADING_PROBE;
      return next;
    });
    void (async () => {
      for (const slug of slugs) {
        let probe: PackLicenceProbe;
        try {
          const project = await fetchModrinthProject(slug, controller.signal);
          probe = { loading: false, project, classified: classifyLicense(project.license ?? null), error: null };
        } catch (failure) {
          if (controller.signal.aborted || isAbort(failure)) return;
          probe = { loading: false, project: null, classified: null, error: failureText(failure, "Failed to fetch license") };
        }
        if (controller.signal.aborted) return;
        setProbes((old) => ({ ...old, [slug]: probe }));
      }
    })();
    return () => controller.abort();
    // The slugs' text stands for the list: a new array with the same slugs starts no new pass.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  return probes;
}

/** Verdicts of the given Modrinth projects, kept while the caller lives; a failed look-up is "unknown". */
export function useModLicences(projectIds: string[]): Record<string, LicenseTier> {
  const [verdicts, setVerdicts] = useState<Record<string, LicenseTier>>({});
  const key = JSON.stringify(projectIds);
  useEffect(() => {
    const controller = new AbortController();
    const known = verdicts;
    void (async () => {
      for (const id of projectIds) {
        if (known[id]) continue;
        let verdict: LicenseTier;
        try {
          const project = await fetchModrinthProject(id, controller.signal);
          verdict = classifyLicense(project.license ?? null);
        } catch (failure) {
          if (controller.signal.aborted || isAbort(failure)) return;
          verdict = classifyLicense(null);
        }
        if (controller.signal.aborted) return;
        setVerdicts((old) => ({ ...old, [id]: verdict }));
      }
    })();
    return () => controller.abort();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  return verdicts;
}

export type ModSearchState = { hits: CatalogueHit[]; loading: boolean; error: string | null };

const IDLE_SEARCH: ModSearchState = { hits: [], loading: false, error: null };

/** The mod search of the add dialog; a change of any input cancels the request in flight. */
export function useModrinthModSearch(query: string, loader: string | null | undefined, gameVersion: string | null | undefined, limit = 18, enabled = true): ModSearchState {
  const [state, setState] = useState<ModSearchState>(IDLE_SEARCH);
  useEffect(() => {
    if (!enabled) {
      setState(IDLE_SEARCH);
      return;
    }
    const controller = new AbortController();
    setState((old) => ({ ...old, loading: true, error: null }));
    const category = loaderCategory(loader);
    searchMods({ query, limit, index: "relevance", loaders: category ? [category] : [], gameVersions: gameVersion ? [gameVersion] : [] }, controller.signal).then(
      (hits) => {
        if (!controller.signal.aborted) setState({ hits, loading: false, error: null });
      },
      (failure: unknown) => {
        if (controller.signal.aborted || isAbort(failure)) return;
        setState({ hits: [], loading: false, error: failureText(failure, "Mod search failed") });
      },
    );
    return () => controller.abort();
  }, [query, loader, gameVersion, limit, enabled]);
  return state;
}
