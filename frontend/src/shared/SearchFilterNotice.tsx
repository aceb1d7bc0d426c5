import { Search, X } from "lucide-react";
import { useEffect, useRef, type RefObject } from "react";
import { joinClassNames } from "./joinClassNames";

/** What a list narrowed by the top bar's search says above it: the text and how many it shows. */
export function searchFilterNote(shown: number, total: number, query: string, noun: { one: string; many: string }): string {
  const text = query.trim();
  if (!text) return "";
  return `Filtered by the search “${text}”: ${shown} of ${total} ${total === 1 ? noun.one : noun.many} shown.`;
}

/**
 * Whether the top bar's search narrows a list, and the way back to the whole of it. Once the
 * notice's button has cleared the search, the keyboard goes on to the first control of the list
 * it shows (`list`) rather than back to the page's start, where the removed button left it.
 */
export function useSearchClearing(query: string, onClearSearch: () => void, list: RefObject<HTMLElement | null>) {
  const clearing = useRef(false);
  const filtered = query.trim() !== "";
  useEffect(() => {
    if (filtered || !clearing.current) return;
    clearing.current = false;
    list.current?.querySelector<HTMLElement>("button")?.focus();
  }, [filtered, list]);
  const clear = () => {
    clearing.current = true;
    onClearSearch();
  };
  return { filtered, clear };
}

/**
 * The search typed in the top bar, on this tab or another, narrows the list: said above it, with
 * the way back to the whole of it.
 */
export function SearchFilterNotice({ note, onClear, testId, className }: { note: string; onClear(): void; testId: string; className?: string }) {
  return (
    <div
      data-testid={testId}
      className={joinClassNames("flex items-center gap-3 rounded-xl border border-white/10 bg-white/[0.03] px-4 py-2.5 text-sm text-ink-100", className)}
    >
      <Search size={14} className="shrink-0 text-ember-400" aria-hidden="true" />
      <p role="status" className="min-w-0 flex-1">
        {note}
      </p>
      <button type="button" className="ember-outline-button inline-flex shrink-0 items-center gap-1.5" onClick={onClear}>
        <X size={12} aria-hidden="true" />
        Clear search
      </button>
    </div>
  );
}
