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
 * The longest an answer to typed text waits for a further key before it is drawn. A person typing
 * quickly presses a key about every 40 to 100 ms, and the service may answer a key before the next
 * one comes: drawn at once, that answer would hold the next key, and the search it sends, behind
 * its drawing (a window drawn without a GPU takes a good part of a key's time to draw a section).
 * Keys that come faster pause sooner: half as long again as the last gap between two keys.
 */
export const TYPING_PAUSE_MS = 100;

function typingPause(gap: number): number {
  return Math.min(TYPING_PAUSE_MS, gap * 1.5);
}

/**
 * A search of text being typed: each key asks at once, aborting the request before, and an answer
 * that comes while the typing goes on is kept back until the keys have paused, so that between two
 * keys the page draws nothing but the field. A key that comes meanwhile overtakes the answer kept
 * back, which is then never drawn.
 */
export class TypedSearchController {
  private readonly controller: ModpackSearchController;
  private lastKeyAt = -Infinity;
  private pause = TYPING_PAUSE_MS;
  private held: { state: SearchState; timer: ReturnType<typeof setTimeout> } | null = null;

  constructor(
    private readonly onChange: (state: SearchState) => void,
    search?: SearchFunction,
  ) {
    this.controller = new ModpackSearchController((state) => this.take(state), search);
  }

  /** The parameters of the text as it stands: the view's first text, or the text after a key. */
  setParams(params: SearchParams, key: boolean): void {
    if (key) {
      const now = performance.now();
      this.pause = typingPause(now - this.lastKeyAt);
      this.lastKeyAt = now;
      // A key that asks nothing new (a blank at the end) is typing all the same.
      if (this.held) this.take(this.held.state);
    }
    this.controller.setParams(params);
  }

  dispose(): void {
    this.release();
    this.controller.dispose();
  }

  private take(state: SearchState): void {
    this.release();
    const wait = this.lastKeyAt + this.pause - performance.now();
    // A request just sent is shown at once: it tells the view that the answer it shows is old.
    if (state.loading || wait <= 0) {
      this.onChange(state);
      return;
    }
    const timer = setTimeout(() => {
      this.held = null;
      this.onChange(state);
    }, wait);
    this.held = { state, timer };
  }

  private release(): void {
    if (this.held) clearTimeout(this.held.timer);
    this.held = null;
  }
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
 * request before; the view draws the newest answer once the keys pause. `params` must be a
 * constant.
 */
export function useTypedModpackSearch(typed: Readable<string>, params: (text: string) => SearchParams, search?: SearchFunction): TypedSearchState {
  const [state, setState] = useState<TypedSearchState>(INITIAL_TYPED_STATE);
  useEffect(() => {
    let changed = false;
    // A request just sent may wait for the field to be drawn. An answer comes only once the keys
    // have paused: rendered in one go, it is drawn with the next frame, where a transition would
    // yield every few milliseconds and let the frames meanwhile (long ones in a window drawn
    // without a GPU) put off its drawing by several frames, the last section's answer most.
    const controller = new TypedSearchController((next) => {
      const update = () => setState({ ...next, typed: changed });
      if (next.loading) startTransition(update);
      else update();
    }, search);
    controller.setParams(params(typed.get()), false);
    const stop = typed.subscribe(() => {
      changed = true;
      controller.setParams(params(typed.get()), true);
    });
    return () => {
      stop();
      controller.dispose();
    };
  }, [typed, params, search]);
  return state;
}
