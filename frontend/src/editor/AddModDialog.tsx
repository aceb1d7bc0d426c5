import { Check, Download, Heart, Loader2, Search, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { formatCount } from "../shared/format";
import { LicenseBadge } from "../catalogue/LicensePanel";
import { hitKey, withoutProjectId, type CatalogueHit } from "../catalogue/modrinth";
import { failureText } from "../shared/rejection";
import { FallbackImage } from "../shared/FallbackImage";
import { CutText } from "../shared/CutText";
import { ByAuthor, FailureBox, Placeholder } from "../catalogue/parts";
import { EditorDialog } from "./EditorDialog";
import { editorInitials, modHitState } from "./logic";
import { useModrinthModSearch } from "./probes";

const QUERY_DEBOUNCE_MS = 250;

type AddModDialogProps = {
  loader: string | null | undefined;
  minecraftVersion: string | null | undefined;
  inPack: ReadonlySet<string>;
  onAdd(hit: CatalogueHit): Promise<void>;
  onClose(): void;
};

/** Searches Modrinth's mods for the pack's loader and game version and adds one per click. */
export function AddModDialog({ loader, minecraftVersion, inPack, onAdd, onClose }: AddModDialogProps) {
  const [typed, setTyped] = useState("");
  const [query, setQuery] = useState("");
  const [adding, setAdding] = useState<string | null>(null);
  const [added, setAdded] = useState<ReadonlySet<string>>(new Set());
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    const timer = setTimeout(() => setQuery(typed.trim()), QUERY_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [typed]);
  const search = useModrinthModSearch(query, loader, minecraftVersion);
  const searchField = useRef<HTMLInputElement>(null);

  const add = async (hit: CatalogueHit) => {
    const id = hit.project_id;
    if (id === null) return;
    setError(null);
    setAdding(id);
    try {
      await onAdd(hit);
      setAdded((old) => new Set(old).add(id));
    } catch (failure) {
      setError(failureText(failure, "Add failed"));
    } finally {
      setAdding((current) => (current === id ? null : current));
    }
  };

  const title = `${loader ? `Mods for ${loader}` : "All mods"}${minecraftVersion ? ` · ${minecraftVersion}` : ""}`;
  const filter = [loader, minecraftVersion ? `MC ${minecraftVersion}` : null].filter(Boolean).join(" · ");
  return (
    <EditorDialog name="add-mod" titleId="add-mod-title" className="flex max-h-[85vh] max-w-2xl flex-col" onDismiss={onClose} initialFocus={searchField}>
      <button type="button" aria-label="Close" className="icon-button absolute right-4 top-4" onClick={onClose}>
        <X size={16} />
      </button>
      <div className="text-[11px] font-semibold uppercase tracking-wider text-ember-400">Add a mod</div>
      <h2 id="add-mod-title" className="mt-1 font-display text-xl font-bold text-white">
        {title}
      </h2>
      <div className="relative mt-3">
        <Search size={14} className="absolute left-3 top-1/2 -translate-y-1/2 text-ink-300" />
        <input
          ref={searchField}
          type="search"
          value={typed}
          placeholder="Search Modrinth mods"
          onChange={(event) => setTyped(event.target.value)}
          className="w-full rounded-lg border border-white/10 bg-black/30 py-2 pl-9 pr-3 text-sm text-white"
        />
      </div>
      {filter && <p className="mt-2 text-xs text-ink-300">Filtered to {filter}</p>}
      <div data-testid="mod-results" className="scrollbar-thin mt-3 flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto">
        {error && <FailureBox text={error} />}
        {search.error && <FailureBox text={search.error} />}
        {search.loading
          ? Array.from({ length: 6 }, (_, n) => <Placeholder key={n} className="h-16" />)
          : search.hits.map((hit, position) => (
              <ModHitRow key={hitKey(hit, position)} hit={hit} state={modHitState(hit.project_id, { added, inPack, adding })} onAdd={() => void add(hit)} />
            ))}
        {!search.loading && search.hits.length === 0 && <p className="py-6 text-center text-sm text-ink-300">No mods matched. Try a different query.</p>}
      </div>
      <p className="mt-3 text-[11px] text-ink-300">
        The launcher only picks versions compatible with this pack's loader + Minecraft version. Mods with restrictive licenses can still be added locally; sharing remains gated.
      </p>
    </EditorDialog>
  );
}

function ModHitRow({ hit, state, onAdd }: { hit: CatalogueHit; state: ReturnType<typeof modHitState>; onAdd(): void }) {
  return (
    <div data-testid="mod-hit" data-project={hit.project_id ?? undefined} className="flex items-center gap-3 rounded-lg border border-white/[0.05] bg-white/[0.02] p-3">
      <FallbackImage
        src={hit.icon_url}
        alt=""
        className="h-10 w-10 shrink-0 rounded-lg object-cover"
        draggable={false}
        fallback={
          <div aria-hidden="true" className="flex h-10 w-10 shrink-0 items-center justify-center rounded-lg bg-ember-500/20 text-xs font-bold text-ember-100">
            {editorInitials(hit.title)}
          </div>
        }
      />
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-2">
          <CutText text={hit.title} className="min-w-0 text-sm font-semibold text-white" />
          {hit.license && <LicenseBadge license={hit.license} />}
        </div>
        <ByAuthor author={hit.author} />
        <CutText as="p" text={hit.description} className="text-xs text-ink-300" />
        <div className="mt-1 flex gap-3 text-[11px] text-ink-300">
          <span className="inline-flex items-center gap-1">
            <Download size={11} />
            {formatCount(hit.downloads)}
          </span>
          <span className="inline-flex items-center gap-1">
            <Heart size={11} />
            {formatCount(hit.follows)}
          </span>
        </div>
      </div>
      {state === "added" ? (
        <span className="inline-flex items-center gap-1 text-xs font-semibold text-emerald-300">
          <Check size={14} />
          Added
        </span>
      ) : state === "in-pack" ? (
        <span className="text-xs font-semibold text-ink-200">In pack</span>
      ) : state === "adding" ? (
        <span className="inline-flex items-center gap-1 text-xs font-semibold text-ember-300">
          <Loader2 size={14} className="animate-spin" />
          Adding
        </span>
      ) : state === "unavailable" ? (
        <button type="button" aria-disabled="true" title={withoutProjectId("add")} className="cursor-not-allowed rounded-lg border border-white/10 px-3 py-1.5 text-xs font-semibold text-ink-300">
          Add
        </button>
      ) : (
        <button type="button" className="ember-button px-3 py-1.5 text-xs" onClick={onAdd}>
          Add
        </button>
      )}
    </div>
  );
}
