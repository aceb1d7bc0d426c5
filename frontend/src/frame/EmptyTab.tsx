import type { LucideIcon } from "lucide-react";

/** What a tab shows until its view is built: a quiet card, never an error. */
export function EmptyTab({ title, icon: Icon, text }: { title: string; icon: LucideIcon; text?: string }) {
  return (
    <section data-testid="empty-tab" className="mx-auto mt-16 flex max-w-lg flex-col items-center gap-4 rounded-2xl border border-white/5 bg-white/[0.02] p-10 text-center shadow-glass">
      <div className="flex h-12 w-12 items-center justify-center rounded-xl border border-ember-500/30 bg-ember-500/10 text-ember-300">
        <Icon size={22} />
      </div>
      <h2 className="font-display text-xl font-bold text-white">{title}</h2>
      <p className="text-sm text-ink-200">{text ?? "Nothing to show here yet."}</p>
    </section>
  );
}
