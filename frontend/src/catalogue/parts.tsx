// Small pieces the catalogue views share: the failure box, the pulsing placeholder, and the
// name, author, summary and figures of a pack on a tile or card.

import type { LucideIcon } from "lucide-react";
import { CutText } from "../shared/CutText";

export function FailureBox({ text, className = "" }: { text: string; className?: string }) {
  return (
    <div role="alert" className={`rounded-lg border border-rose-500/30 bg-rose-500/10 px-4 py-3 text-sm text-rose-200 ${className}`}>
      {text}
    </div>
  );
}

export function Placeholder({ className = "" }: { className?: string }) {
  return <div aria-hidden="true" data-placeholder="" className={`animate-pulse rounded-lg bg-white/[0.05] ${className}`} />;
}

/** "by" and the author, or nothing when the service named none. */
export function ByAuthor({ author, className = "" }: { author: string | null | undefined; className?: string }) {
  if (!author) return null;
  return (
    <div className={`text-xs text-ink-200 ${className}`}>
      by <span className="text-ember-400">{author}</span>
    </div>
  );
}

/**
 * The name of a card or row that opens as a whole under the mouse while holding buttons of its
 * own: the card's one control for the keyboard and assistive technology, beside those buttons
 * rather than around them. It has no handler: its press reaches the card's click.
 */
export function CardOpener({ name, className }: { name: string; className: string }) {
  return (
    <button type="button" className="block w-full min-w-0 cursor-pointer rounded-sm text-left">
      <CutText text={name} className={className} />
    </button>
  );
}

/** Name, "by" author and a two-line summary, as tiles and cards show a pack; `opener` makes the name the card's own control. */
export function PackSummary({ name, author, description, nameClassName, opener = false }: { name: string; author: string; description: string; nameClassName: string; opener?: boolean }) {
  const nameLook = `font-semibold text-white ${nameClassName}`;
  return (
    <>
      {opener ? <CardOpener name={name} className={nameLook} /> : <CutText as="div" text={name} className={nameLook} />}
      <ByAuthor author={author} />
      <CutText as="p" lines={2} text={description} className="mt-1.5 text-xs text-ink-200" />
    </>
  );
}

export type PackStat = { icon: LucideIcon; text: string; className?: string };

export function PackStats({ stats }: { stats: PackStat[] }) {
  return (
    <div className="mt-auto flex items-center gap-3 pt-3 text-[11px] text-ink-200">
      {stats.map(({ icon: Icon, text, className = "" }, n) => (
        <span key={n} className={`inline-flex items-center gap-1 ${className}`}>
          <Icon size={12} />
          {text}
        </span>
      ))}
    </div>
  );
}
