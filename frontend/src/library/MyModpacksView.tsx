import { motion } from "motion/react";
import { useEntrance } from "../shared/entrance";
import { ExternalLink, Play, Server, Trash2 } from "lucide-react";
import { useRef } from "react";
import { CutText } from "../shared/CutText";
import { SearchFilterNotice, searchFilterNote, useSearchClearing } from "../shared/SearchFilterNotice";
import type { InstalledPack } from "./records";
import { PackIcon } from "./PackIcon";
import { downloadsInProgressNote, libraryHeaderLine, packFacts, packsMatching } from "./presentation";

const PACK_NOUN = { one: "pack", many: "packs" };

export type MyModpacksViewProps = {
  packs: InstalledPack[];
  activeJobs: number;
  query: string;
  onBrowse(): void;
  onPlay(pack: InstalledPack): void;
  onRemove(pack: InstalledPack): void;
  onOpenProject(pack: InstalledPack): void;
  onOpenOnModrinth(pack: InstalledPack): void;
  onHostServer(): void;
  /** Empties the top bar's search, whichever tab it was typed on. */
  onClearSearch(): void;
};

export function EmptyState({ title, children, onBrowse }: { title: string; children: React.ReactNode; onBrowse(): void }) {
  return (
    <motion.section
      data-testid="empty-state"
      {...useEntrance("emptyLibrary")}
      className="mx-auto mt-16 flex max-w-lg flex-col items-center gap-4 rounded-2xl border border-white/5 bg-white/[0.02] p-10 text-center shadow-glass"
    >
      <h2 className="font-display text-xl font-bold text-white">{title}</h2>
      <p className="text-sm text-ink-200">{children}</p>
      <button type="button" className="ember-button" onClick={onBrowse}>
        Browse modpacks
      </button>
    </motion.section>
  );
}

export const Accent = ({ children }: { children: string }) => <span className="text-ember-400">{children}</span>;

export function ViewHeader({ eyebrow, title, line, children }: { eyebrow: string; title: string; line: string; children?: React.ReactNode }) {
  return (
    <header className="mb-6 flex items-end justify-between gap-4">
      <div>
        <p className="text-xs font-semibold tracking-[0.2em] text-ember-400 uppercase">{eyebrow}</p>
        <h1 className="font-display text-3xl font-bold text-white">{title}</h1>
        <p data-testid="view-line" className="mt-1 text-sm text-ink-200">
          {line}
        </p>
      </div>
      {children}
    </header>
  );
}

/** The Play button of the pack `packId` where the library shows it, else null. */
export function packPlayButton(packId: string): HTMLElement | null {
  return document.querySelector<HTMLElement>(`[data-play="${CSS.escape(packId)}"]`);
}

function PackCard({ pack, index, props }: { pack: InstalledPack; index: number; props: MyModpacksViewProps }) {
  return (
    <motion.article
      data-testid="pack-card"
      {...useEntrance("packCard", index)}
      className="flex flex-col gap-3 rounded-2xl border border-white/5 bg-white/[0.02] p-4 shadow-glass"
    >
      <div className="flex gap-3">
        <PackIcon name={pack.name} iconUrl={pack.iconUrl} size="lg" />
        <div className="min-w-0">
          <button type="button" className="min-w-0 max-w-full text-left font-display text-base font-bold text-white hover:text-ember-300" onClick={() => props.onOpenProject(pack)}>
            <CutText text={pack.name} />
          </button>
          {pack.author && <p className="text-xs text-ink-200">by {pack.author}</p>}
        </div>
      </div>
      <CutText as="p" lines={2} text={pack.description || "—"} className="text-sm text-ink-200" />
      <p data-testid="pack-facts" className="text-xs text-ink-300">
        {packFacts(pack).join(" · ")}
      </p>
      <div className="mt-auto flex items-center gap-2">
        <button type="button" data-play={pack.id} className="ember-button flex-1 justify-center" onClick={() => props.onPlay(pack)}>
          <Play size={16} /> Play
        </button>
        {pack.origin !== "created" && (
          <button type="button" className="icon-button" aria-label="Open on Modrinth" title="Open on Modrinth" onClick={() => props.onOpenOnModrinth(pack)}>
            <ExternalLink size={16} />
          </button>
        )}
        <button type="button" className="icon-button" aria-label="Remove" title="Remove" onClick={() => props.onRemove(pack)}>
          <Trash2 size={16} />
        </button>
      </div>
    </motion.article>
  );
}

function HostServerBanner({ pack, onHostServer }: { pack: InstalledPack; onHostServer(): void }) {
  return (
    <motion.aside
      data-testid="host-banner"
      {...useEntrance("hostServerBanner")}
      className="mt-8 flex items-center justify-between gap-4 rounded-2xl border border-ember-500/20 bg-ember-500/[0.06] p-5"
    >
      <div>
        <h2 className="font-display text-lg font-bold text-white">{`Want to play ${pack.name} with friends?`}</h2>
        <p className="text-sm text-ink-200">Host a Tarnwicking server for your modpack — optional, but it makes multiplayer painless.</p>
      </div>
      <button type="button" className="ember-outline-button flex items-center gap-2" onClick={onHostServer}>
        <Server size={14} /> Host a server
      </button>
    </motion.aside>
  );
}

export function MyModpacksView(props: MyModpacksViewProps) {
  const { packs, activeJobs, query } = props;
  const grid = useRef<HTMLDivElement>(null);
  const search = useSearchClearing(query, props.onClearSearch, grid);
  if (packs.length === 0) {
    return (
      <EmptyState title="No modpacks installed yet" onBrowse={props.onBrowse}>
        {"Pick a pack from "}
        <Accent>Browse</Accent>
        {" or "}
        <Accent>Discover</Accent>
        {" and hit Install. Your library will live here."}
        {downloadsInProgressNote(activeJobs)}
      </EmptyState>
    );
  }
  const shown = packsMatching(packs, query);
  return (
    <section data-testid="my-modpacks">
      <ViewHeader eyebrow="Library" title="My Modpacks" line={libraryHeaderLine(packs, activeJobs)}>
        <button type="button" className="ember-outline-button" onClick={props.onBrowse}>
          Find more
        </button>
      </ViewHeader>
      {search.filtered && (
        <SearchFilterNotice testId="library-filter" className="mb-4" note={searchFilterNote(shown.length, packs.length, query, PACK_NOUN)} onClear={search.clear} />
      )}
      {shown.length === 0 ? (
        <div className="mt-12 text-center">
          <h2 className="font-display text-lg font-bold text-white">No matches</h2>
          <p className="text-sm text-ink-200">Try a different search term.</p>
        </div>
      ) : (
        <>
          <div ref={grid} className="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-3">
            {shown.map((pack, index) => (
              <PackCard key={pack.id} pack={pack} index={index} props={props} />
            ))}
          </div>
          <HostServerBanner pack={shown[0]} onHostServer={props.onHostServer} />
        </>
      )}
    </section>
  );
}
