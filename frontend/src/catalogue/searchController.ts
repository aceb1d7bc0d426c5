// Search state of one view: one request per distinct key, the previous one aborted, and any
// answer that its key or its view has outlived dropped. Nothing is cached.

import { startTransition, useEffect, useRef, useState } from "react";
import type { Readable } from "../shared/store";
import { failureText } from "../shared/rejection";
import { searchModpacks, type CatalogueHit, type SearchParams } from "./modrinth";

export type SearchState = { hits: CatalogueHit[]; loading: boolean; error: string | null };

export type SearchFunction = (params: SearchParams, signal: AbortSignal) => Promise<CatalogueHit[]>;

/** Two parameter sets with the same key ask the service the same question. */
export function searchKey(params: SearchParams): string {
  return [
    params.query ?? "",
    params.limit ?? 20,
    params.index ?? "downloads",
    (params.loaders ?? []).join(","),
    (params.gameVersions ?? []).join(","),
  ].join("|");
}

export const INITIAL_SEARCH_STATE: SearchState = { hits: [], loading: true, error: null };

export class ModpackSearchController {
  private state: SearchState = INITIAL_SEARCH_STATE;
  private key: string | null = null;
  private inFlight: AbortController | null = null;
  private disposed = false;

  constructor(
    private readonly onChange: (state: SearchState) => void,
    private readonly search: SearchFunction = searchModpacks,
  ) {}

  /** Asks again when the key differs from the last one asked (and the first time). */
  setParams(params: SearchParams): void {
    const key = searchKey(params);
    if (this.disposed || key === this.key) return;
    this.key = key;
    this.inFlight?.abort();
    const request = new AbortController();
    this.inFlight = request;
    this.publish({ hits: this.state.hits, loading: true, error: null });
    const current = () => !this.disposed && this.inFlight === request && !request.signal.aborted;
    this.search(params, request.signal).then(
      (hits) => {
        if (current()) this.publish({ hits, loading: false, error: null });
      },
      (failure: unknown) => {
        if (current()) this.publish({ hits: [], loading: false, error: failureText(failure, "Failed to load modpacks") });
      },
    );
  }

  /** The view is gone: its request is aborted and nothing it answers is shown. */
  dispose(): void {
    this.disposed = true;
    this.inFlight?.abort();
    this.inFlight = null;
  }

  private publish(state: SearchState): void {
    this.state = state;
    this.onChange(state);
  }
}

/** The controller as a view holds it while it is shown. */
export function useModpackSearch(params: SearchParams, search?: SearchFunction): SearchState {
  const [state, setState] = useState<SearchState>(INITIAL_SEARCH_STATE);
  const controller = useRef<ModpackSearchController | null>(null);
  useEffect(() => {
    const made = new ModpackSearchController(setState, search);
    controller.current = made;
    return () => made.dispose();
  }, [search]);
  const key = searchKey(params);
  useEffect(() => {
    controller.current?.setParams(params);
    // The key stands for the parameters: a new array with the same entries asks nothing new.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, search]);
  return state;
}

/**
 * A search state of the typed text: `typed` once the text has changed since the view was shown,
 * so that what it shows answers the typing (drawn in place, without an entrance).
 */
export type TypedSearchState = SearchState & { typed: boolean };

const INITIAL_TYPED_STATE: TypedSearchState = { ...INITIAL_SEARCH_STATE, typed: false };

/**
 * As useModpackSearch, for parameters made from a text typed faster than the view may draw (the
 * top bar's search): each change of the text asks at once, from the change itself, aborting the
 * request before; the view draws the newest outcome when it can. `params` must be a constant.
 */
export function useTypedModpackSearch(typed: Readable<string>, params: (text: string) => SearchParams, search?: SearchFunction): TypedSearchState {
  const [state, setState] = useState<TypedSearchState>(INITIAL_TYPED_STATE);
  useEffect(() => {
    let changed = false;
    const controller = new ModpackSearchController((next) => startTransition(() => setState({ ...next, typed: changed })), search);
    const ask = () => controller.setParams(params(typed.get()));
    ask();
    const stop = typed.subscribe(() => {
      changed = true;
      ask();
    });
    return () => {
      stop();
      controller.dispose();
    };
  }, [typed, params, search]);
  return state;
}
