import { Diamond, Download } from "lucide-react";
import { motion } from "motion/react";
import type { ReactNode } from "react";
import { useEntrance } from "../shared/entrance";
import { useImageFailed } from "../shared/FallbackImage";
import { formatRelativeTime } from "../shared/format";
import { CutText } from "../shared/CutText";
import { HeroCarousel, type HeroTarget } from "./HeroCarousel";
import { IDLE, type PackInstallStatus } from "./install";
import { InstallButton } from "./InstallButton";
import { hitKey, withoutProjectId, withoutSlug, type CatalogueHit } from "./modrinth";
import { PackArt } from "./PackArt";
import { CardOpener, FailureBox, PackStats, PackSummary, Placeholder } from "./parts";
import type { Readable } from "../shared/store";
import { useTypedModpackSearch } from "./searchController";
import type { SearchParams } from "./modrinth";
import { toPackTile, type PackTile } from "./tiles";

type Props = {
  /** The top bar's search text, key by key: every change asks at once, before the view draws it. */
  query: Readable<string>;
  onOpen: (tile: PackTile) => void;
  onOpenBySlug: (slug: string) => void;
  onInstall: (tile: PackTile) => void;
  resolveStatus?: (id: string) => PackInstallStatus;
  onHeroCta: (target: HeroTarget) => void;
  onViewAll: () => void;
};

const FEATURED_SEARCH = (text: string): SearchParams => ({ query: text.trim(), index: "follows", limit: 4 });
const POPULAR_SEARCH = (text: string): SearchParams => ({ query: text.trim(), index: "downloads", limit: 5 });
const FRESH_SEARCH = (text: string): SearchParams => ({ query: text.trim(), index: "updated", limit: 4 });

function SectionHeading({ title, onViewAll }: { title: string; onViewAll: () => void }) {
  return (
    <div className="mb-4 flex items-end justify-between">
      <h2 className="font-display text-lg font-bold text-white">{title}</h2>
      <button type="button" onClick={onViewAll} className="text-xs font-semibold uppercase tracking-wider text-ember-400 hover:text-ember-200">
        View all
      </button>
    </div>
  );
}

/** Whether a section's tiles come in with their entrance: only its first answer, not one to typing. */
type Enters = { enters: boolean };

function FeaturedTile({ tile, position, onOpen, enters }: { tile: PackTile; position: number; onOpen: () => void } & Enters) {
  return (
    <motion.button
      type="button"
      data-project={tile.id ?? undefined}
      onClick={onOpen}
      {...useEntrance("featuredTile", position, enters)}
      whileHover={{ y: -4 }}
      className="group flex flex-col overflow-hidden rounded-xl border border-white/5 bg-white/[0.02] p-3 text-left shadow-glass hover:border-ember-500/30"
    >
      <PackArt tone={tile.tone} iconUrl={tile.iconUrl} name={tile.name} size="lg" widescreen />
      <div className="mt-3" />
      <PackSummary name={tile.name} author={tile.author} description={tile.description} nameClassName="text-[15px]" />
      <PackStats
        stats={[
          { icon: Download, text: tile.downloads },
          { icon: Diamond, text: tile.version },
        ]}
      />
    </motion.button>
  );
}

function Featured({ query, onOpen, onViewAll }: { query: Props["query"]; onOpen: Props["onOpen"]; onViewAll: () => void }) {
  const state = useTypedModpackSearch(query, FEATURED_SEARCH);
  return (
    <section aria-label="Featured Modpacks">
      <SectionHeading title="Featured Modpacks" onViewAll={onViewAll} />
      {state.error ? (
        <FailureBox text={state.error} />
      ) : (
        <div className="grid grid-cols-2 gap-4 md:grid-cols-3 xl:grid-cols-4">
          {state.loading
            ? Array.from({ length: 4 }, (_, n) => <Placeholder key={n} className="aspect-[4/5]" />)
            : state.hits.map((hit, n) => {
                const tile = toPackTile(hit, n);
                return <FeaturedTile key={hitKey(hit, n)} tile={tile} position={n} onOpen={() => onOpen(tile)} enters={!state.typed} />;
              })}
        </div>
      )}
    </section>
  );
}

const POPULAR_COLUMNS = "grid-cols-[1.7fr_0.7fr_0.55fr_0.45fr_120px]";

type PopularRowProps = { tile: PackTile; position: number } & Enters & Pick<Props, "onOpen" | "onInstall" | "resolveStatus">;

function PopularRow({ tile, position, onOpen, onInstall, resolveStatus, enters }: PopularRowProps) {
  return (
    <motion.div
      role="row"
      data-project={tile.id ?? undefined}
      onClick={() => onOpen(tile)}
      {...useEntrance("popularRow", position, enters)}
      className={`table-row-hover grid ${POPULAR_COLUMNS} cursor-pointer items-center gap-3 border-b border-white/[0.03] px-4 py-2.5 last:border-b-0`}
    >
      <div role="cell" className="flex min-w-0 items-center gap-3">
        <PackArt tone={tile.tone} iconUrl={tile.iconUrl} name={tile.name} size="md" />
        <div className="min-w-0">
          <CardOpener name={tile.name} className="text-sm font-semibold text-white" />
          <CutText as="div" text={tile.description} className="text-xs text-ink-200" />
        </div>
      </div>
      <span role="cell" className="min-w-0">
        <CutText text={tile.author} className="text-xs text-ink-200" />
      </span>
      <span role="cell" className="text-xs text-ink-100">{tile.downloads}</span>
      <span role="cell" className="min-w-0">
        <CutText text={tile.version} className="text-xs text-ink-200" />
      </span>
      <div role="cell" className="flex justify-end">
        <InstallButton
          status={(tile.id !== null && resolveStatus?.(tile.id)) || IDLE}
          unavailable={tile.id === null ? withoutProjectId("install") : !tile.slug ? withoutSlug("install") : null}
          onInstall={() => onInstall(tile)}
          className="w-24"
        />
      </div>
    </motion.div>
  );
}

function Popular({ query, onOpen, onInstall, resolveStatus, onViewAll }: { onViewAll: () => void } & Pick<Props, "query" | "onOpen" | "onInstall" | "resolveStatus">) {
  const state = useTypedModpackSearch(query, POPULAR_SEARCH);
  return (
    <section aria-label="Popular Modpacks">
      <SectionHeading title="Popular Modpacks" onViewAll={onViewAll} />
      {state.error ? (
        <FailureBox text={state.error} />
      ) : (
        <div role="table" className="overflow-hidden rounded-xl border border-white/5 bg-white/[0.02]">
          <div role="row" className={`grid ${POPULAR_COLUMNS} gap-3 border-b border-white/5 px-4 py-2 text-[11px] font-semibold uppercase tracking-wider text-ink-300`}>
            <span role="columnheader">Name</span>
            <span role="columnheader">Author</span>
            <span role="columnheader">Downloads</span>
            <span role="columnheader">Version</span>
            <span role="columnheader" aria-label="Install" />
          </div>
          {state.loading
            ? Array.from({ length: 5 }, (_, n) => <Placeholder key={n} className="m-3 h-12" />)
            : state.hits.map((hit, n) => {
                // Popular rows continue the tone order after the four featured tiles.
                const tile = toPackTile(hit, 4 + n);
                return <PopularRow key={hitKey(hit, n)} tile={tile} position={n} onOpen={onOpen} onInstall={onInstall} resolveStatus={resolveStatus} enters={!state.typed} />;
              })}
        </div>
      )}
    </section>
  );
}

function FreshThumbnail({ iconUrl }: { iconUrl: string | null }) {
  const icon = useImageFailed(iconUrl);
  return (
    <div className="relative h-14 w-16 shrink-0 overflow-hidden rounded-lg bg-ink-900">
      {!icon.failed ? (
        <>
          <img src={iconUrl ?? undefined} alt="" aria-hidden="true" loading="lazy" decoding="async" className="absolute inset-0 h-full w-full scale-150 object-cover opacity-60 blur-md" />
          <img src={iconUrl ?? undefined} alt="" loading="lazy" decoding="async" onError={icon.onError} className="absolute left-1/2 top-1/2 h-10 w-10 -translate-x-1/2 -translate-y-1/2 rounded-md object-cover" />
        </>
      ) : (
        <svg viewBox="0 0 64 56" className="h-full w-full" aria-hidden="true">
          <rect width="64" height="56" fill="#0d0e12" />
          <circle cx="46" cy="18" r="7" fill="#e5e7eb" opacity="0.5" />
          <path d="M0 44 Q16 28 32 42 T64 38 V56 H0 Z" fill="#1f2937" />
          <path d="M0 50 Q22 38 40 48 T64 46 V56 H0 Z" fill="#111827" />
        </svg>
      )}
    </div>
  );
}

function FreshItem({ position, enters, children }: { position: number; children: ReactNode } & Enters) {
  return (
    <motion.li {...useEntrance("freshUpdate", position, enters)} whileHover={{ x: 2 }}>
      {children}
    </motion.li>
  );
}

function FreshUpdates({ query, onOpenBySlug }: { query: Props["query"]; onOpenBySlug: (slug: string) => void }) {
  const state = useTypedModpackSearch(query, FRESH_SEARCH);
  return (
    <section aria-label="Fresh updates" className="rounded-xl border border-white/5 bg-white/[0.02] p-4 shadow-glass">
      <div className="mb-3 flex items-center justify-between">
        <h2 className="font-display text-base font-bold text-white">Fresh updates</h2>
        <span className="text-[10px] font-semibold uppercase tracking-wider text-ink-300">Modrinth</span>
      </div>
      {state.error && <FailureBox text={state.error} className="mb-3" />}
      {state.loading ? (
        Array.from({ length: 3 }, (_, n) => <Placeholder key={n} className="mb-2 h-14" />)
      ) : state.hits.length === 0 && !state.error ? (
        <p className="text-xs text-ink-300">No recent activity.</p>
      ) : (
        <ul className="flex flex-col gap-1">
          {state.hits.map((hit: CatalogueHit, n) => (
            <FreshItem key={hitKey(hit, n)} position={n} enters={!state.typed}>
              <button type="button" onClick={() => onOpenBySlug(hit.slug)} className="flex w-full items-center gap-3 rounded-lg p-1.5 text-left hover:bg-white/[0.03]">
                <FreshThumbnail iconUrl={hit.icon_url || null} />
                <div className="min-w-0">
                  <CutText as="div" lines={2} text={hit.title} className="text-sm font-semibold text-white" />
                  <CutText
                    as="div"
                    text={`${formatRelativeTime(hit.date_modified || hit.date_created)}${hit.author ? ` • by ${hit.author}` : ""}`}
                    className="text-[11px] text-ink-200"
                  />
                </div>
              </button>
            </FreshItem>
          ))}
        </ul>
      )}
    </section>
  );
}

/**
 * The front page: hero, then three live sections that each succeed or fail on their own. Every
 * change of the text asks all three at once; each section holds its own search, so that an answer
 * draws that section alone, and drops what its next key overtakes.
 */
export function DiscoverTab({ query, onOpen, onOpenBySlug, onInstall, resolveStatus, onHeroCta, onViewAll }: Props) {
  return (
    <div className="flex flex-col gap-8">
      <HeroCarousel onCta={onHeroCta} />
      <div className="grid grid-cols-1 gap-8 xl:grid-cols-[minmax(0,1fr)_300px]">
        <div className="flex min-w-0 flex-col gap-8">
          <Featured query={query} onOpen={onOpen} onViewAll={onViewAll} />
          <Popular query={query} onOpen={onOpen} onInstall={onInstall} resolveStatus={resolveStatus} onViewAll={onViewAll} />
        </div>
        <aside className="xl:sticky xl:top-4 xl:self-start">
          <FreshUpdates query={query} onOpenBySlug={onOpenBySlug} />
        </aside>
      </div>
    </div>
  );
}
