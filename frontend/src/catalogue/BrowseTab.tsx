import { Diamond, Download, Heart, Search } from "lucide-react";
import { motion } from "motion/react";
import { useEffect, useState } from "react";
import { useEntrance } from "../shared/entrance";
import { useImageFailed } from "../shared/FallbackImage";
import { formatCount } from "../shared/format";
import { catalogueInitials, packVersionLabel } from "./format";
import { IDLE, type PackInstallStatus } from "./install";
import { InstallButton } from "./InstallButton";
import { LicenseBadge } from "./LicensePanel";
import { hitKey, MODRINTH_DOMAIN, withoutProjectId, type CatalogueHit, type SearchIndex } from "./modrinth";
import { FailureBox, PackStats, PackSummary, Placeholder } from "./parts";
import { useModpackSearch } from "./searchController";
import type { Readable } from "../shared/store";

type Props = {
  /** The top bar's search text, key by key: it is searched once it has settled. */
  query: Readable<string>;
  /** Opens the hit's project: by its slug, else by its project id. */
  onOpen: (hit: CatalogueHit) => void;
  onInstall?: (hit: CatalogueHit) => void;
  resolveStatus?: (id: string) => PackInstallStatus;
  isFavorite?: (id: string) => boolean;
  onToggleFavorite?: (id: string) => void;
};

export const SORTS: readonly { label: string; index: SearchIndex }[] = [
  { label: "Popular", index: "downloads" },
  { label: "Followers", index: "follows" },
  { label: "Recently updated", index: "updated" },
  { label: "New", index: "newest" },
];

export const LOADERS: readonly { label: string; id: string }[] = [
  { label: "Forge", id: "forge" },
  { label: "Fabric", id: "fabric" },
  { label: "NeoForge", id: "neoforge" },
  { label: "Quilt", id: "quilt" },
];

export const GAME_VERSIONS: readonly string[] = ["1.21.4", "1.21.1", "1.20.1", "1.19.2", "1.18.2", "1.16.5", "1.12.2", "1.7.10"];

export const SEARCH_SETTLE_MS = 250;

/** The text once it has stayed unchanged for the delay; every change restarts the wait, from the key itself. */
export function useSettledText(typed: Readable<string>, delayMs: number): string {
  const [settled, setSettled] = useState(typed.get);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const stop = typed.subscribe(() => {
      clearTimeout(timer);
      timer = setTimeout(() => setSettled(typed.get()), delayMs);
    });
    return () => {
      stop();
      clearTimeout(timer);
    };
  }, [typed, delayMs]);
  return settled;
}

function Chip({ chosen, onClick, children }: { chosen: boolean; onClick: () => void; children: string }) {
  return (
    <button
      type="button"
      aria-pressed={chosen}
      onClick={onClick}
      className={`rounded-full border px-3 py-1 text-xs font-semibold transition-colors ${chosen ? "border-ember-500/60 bg-ember-500/15 text-ember-200 shadow-[0_0_16px_-4px_rgba(255,107,0,0.6)]" : "border-white/10 text-ink-200 hover:border-white/20 hover:text-white"}`}
    >
      {children}
    </button>
  );
}

type CardProps = Omit<Props, "query"> & { hit: CatalogueHit; position: number };

function BrowseCard({ hit, position, onOpen, onInstall, resolveStatus, isFavorite, onToggleFavorite }: CardProps) {
  const id = hit.project_id;
  const favourite = id !== null && (isFavorite?.(id) ?? false);
  const icon = useImageFailed(hit.icon_url);
  const open = () => onOpen(hit);
  return (
    <motion.div
      data-project={id ?? undefined}
      onClick={open}
      {...useEntrance("browseCard", position)}
      whileHover={{ y: -3 }}
      className="relative flex cursor-pointer flex-col overflow-hidden rounded-xl border border-white/5 bg-white/[0.02] shadow-glass hover:border-ember-500/30"
    >
      {onToggleFavorite && (
        <button
          type="button"
          aria-label={favourite ? "Unfavorite" : "Favorite"}
          aria-pressed={favourite}
          aria-disabled={id === null}
          title={id === null ? withoutProjectId("favorite") : undefined}
          onClick={(event) => {
            event.stopPropagation();
            if (id !== null) onToggleFavorite(id);
          }}
          className={`absolute right-2 top-2 z-10 flex h-8 w-8 items-center justify-center rounded-full border bg-black/50 backdrop-blur focus-visible:focus-ring-gapped ${favourite ? "border-rose-400/50 text-rose-400" : id === null ? "cursor-not-allowed border-white/10 text-ink-300" : "border-white/10 text-ink-100 hover:text-white"}`}
        >
          <Heart size={14} fill={favourite ? "currentColor" : "none"} />
        </button>
      )}
      <div className="relative aspect-[16/10] overflow-hidden bg-gradient-to-br from-ember-500/30 via-ember-700/20 to-ink-950">
        {!icon.failed ? (
          <>
            <img src={hit.icon_url ?? undefined} alt="" aria-hidden="true" loading="lazy" decoding="async" className="absolute inset-0 h-full w-full scale-150 object-cover opacity-60 blur-xl" />
            <img src={hit.icon_url ?? undefined} alt="" loading="lazy" decoding="async" onError={icon.onError} className="absolute left-1/2 top-1/2 h-16 w-16 -translate-x-1/2 -translate-y-1/2 rounded-xl object-cover" />
          </>
        ) : (
          <span className="absolute inset-0 flex items-center justify-center font-display text-4xl font-bold text-white">{catalogueInitials(hit.title)}</span>
        )}
      </div>
      <div className="flex flex-1 flex-col p-3">
        <PackSummary name={hit.title} author={hit.author} description={hit.description} nameClassName="text-sm" opener />
        <PackStats
          stats={[
            { icon: Download, text: formatCount(hit.downloads) },
            { icon: Heart, text: formatCount(hit.follows) },
            { icon: Diamond, text: packVersionLabel(hit), className: "ml-auto" },
          ]}
        />
        {hit.license && (
          <div className="mt-2">
            <LicenseBadge license={hit.license} />
          </div>
        )}
        {onInstall && (
          <InstallButton
            status={(id !== null && resolveStatus?.(id)) || IDLE}
            unavailable={id === null ? withoutProjectId("install") : null}
            onInstall={() => onInstall(hit)}
            className="mt-3 w-full"
          />
        )}
      </div>
    </motion.div>
  );
}

/** Searching the modpacks: sort, loader and version filters, and the top bar's settled text. */
export function BrowseTab(props: Props) {
  const [index, setIndex] = useState<SearchIndex>("downloads");
  const [loaders, setLoaders] = useState<string[]>([]);
  const [version, setVersion] = useState("");
  const settledQuery = useSettledText(props.query, SEARCH_SETTLE_MS);
  const state = useModpackSearch({ query: settledQuery, index, limit: 24, loaders, gameVersions: version ? [version] : [] });
  const toggleLoader = (id: string) => setLoaders((chosen) => (chosen.includes(id) ? chosen.filter((other) => other !== id) : [...chosen, id]));
  const filtered = loaders.length > 0 || version !== "";
  return (
    <div className="flex flex-col gap-5">
      <header className="flex flex-wrap items-end justify-between gap-4">
        <div>
          <div className="text-[11px] font-semibold uppercase tracking-wider text-ember-400">Modrinth</div>
          <h1 className="font-display text-2xl font-bold text-white">Browse modpacks</h1>
          <p className="mt-1 text-sm text-ink-200">
            Live results from <span className="text-ember-400">{MODRINTH_DOMAIN}</span>. Use the top search bar to filter — sorting is local.
          </p>
        </div>
        <div className="flex flex-wrap gap-2" role="group" aria-label="Sort">
          {SORTS.map((sort) => (
            <Chip key={sort.index} chosen={index === sort.index} onClick={() => setIndex(sort.index)}>
              {sort.label}
            </Chip>
          ))}
        </div>
      </header>
      <div className="flex flex-wrap items-center gap-3 rounded-xl border border-white/5 bg-white/[0.02] px-4 py-3">
        <span className="text-[10px] font-semibold uppercase tracking-wider text-ink-300">Loader</span>
        <div className="flex flex-wrap gap-2" role="group" aria-label="Loader">
          {LOADERS.map((loader) => (
            <Chip key={loader.id} chosen={loaders.includes(loader.id)} onClick={() => toggleLoader(loader.id)}>
              {loader.label}
            </Chip>
          ))}
        </div>
        <span className="h-5 w-px bg-white/10" />
        <label className="flex items-center gap-2">
          <span className="text-[10px] font-semibold uppercase tracking-wider text-ink-300">Version</span>
          <select
            value={version}
            onChange={(event) => setVersion(event.target.value)}
            className="rounded-md border border-white/10 bg-ink-900 px-2 py-1 text-xs text-ink-100"
          >
            <option value="">Any</option>
            {GAME_VERSIONS.map((each) => (
              <option key={each} value={each}>
                {each}
              </option>
            ))}
          </select>
        </label>
        {filtered && (
          <button
            type="button"
            onClick={() => {
              setLoaders([]);
              setVersion("");
            }}
            className="ml-auto text-xs font-semibold text-ember-400 hover:text-ember-200"
          >
            Clear filters
          </button>
        )}
      </div>
      {state.error && <FailureBox text={state.error} />}
      <div className="grid grid-cols-1 gap-4 sm:grid-cols-2 lg:grid-cols-3 2xl:grid-cols-4">
        {state.loading
          ? Array.from({ length: 8 }, (_, n) => <Placeholder key={n} className="h-80" />)
          : state.hits.map((hit, position) => <BrowseCard key={hitKey(hit, position)} hit={hit} position={position} {...props} />)}
      </div>
      {!state.loading && !state.error && state.hits.length === 0 && (
        <div className="flex flex-col items-center gap-2 py-16 text-center">
          <Search size={28} className="text-ink-300" />
          <div className="font-display text-lg font-bold text-white">No matches</div>
          <p className="text-sm text-ink-200">Try a different search term or sort order.</p>
        </div>
      )}
    </div>
  );
}
