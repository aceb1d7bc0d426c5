import { Pickaxe } from "lucide-react";
import { AVATAR_BASE } from "../shared/config";
import { joinClassNames } from "../shared/joinClassNames";
import { PlayerHead } from "../shared/PlayerAvatar";
import { CutText } from "../shared/CutText";
import type { McProfile } from "./commands";

export type MinecraftAccountCardProps = {
  profile: McProfile | null;
  onLink(): void;
  onUnlink(): void;
};

/** The profile tab's card of the Minecraft account: the linked player, or a way to link one. */
export function MinecraftAccountCard({ profile, onLink, onUnlink }: MinecraftAccountCardProps) {
  return (
    <section data-testid="minecraft-card" className="rounded-2xl border border-white/5 bg-white/[0.02] p-5 shadow-glass">
      <header className="flex items-center gap-2">
        <Pickaxe size={18} className="text-ember-400" />
        <h2 className="font-display text-lg font-bold text-white">Minecraft account</h2>
        <span
          data-testid="minecraft-chip"
          className={joinClassNames(
            "ml-auto rounded-full border px-2.5 py-0.5 text-[11px] font-semibold",
            profile ? "border-emerald-400/30 bg-emerald-400/10 text-emerald-200" : "border-white/10 bg-white/5 text-ink-200",
          )}
        >
          {profile ? "Linked" : "Not linked"}
        </span>
      </header>
      {profile ? (
        <div className="mt-4 flex items-center gap-4">
          <PlayerHead src={`${AVATAR_BASE}/avatar/${encodeURIComponent(profile.name)}/64`} size={64} alt={profile.name} className="h-16 w-16 rounded-lg" />
          <div className="min-w-0 flex-1">
            <p data-testid="minecraft-name" className="font-display text-lg font-bold text-white">
              {profile.name}
            </p>
            <CutText as="p" text={profile.id} className="font-mono text-xs text-ink-200" />
            <p className="text-xs text-ink-300">Linked {new Date(profile.linkedAt * 1000).toLocaleDateString()}</p>
          </div>
          <button type="button" className="rounded-lg border border-rose-500/40 bg-rose-500/10 px-3 py-1.5 text-sm font-semibold text-rose-200 hover:bg-rose-500/20" onClick={onUnlink}>
            Unlink
          </button>
        </div>
      ) : (
        <div className="mt-4 flex items-center justify-between gap-4">
          <p className="text-sm text-ink-200">
            Sign in with the Microsoft account that owns Minecraft Java Edition. Required for joining online servers.
          </p>
          <button type="button" className="ember-button shrink-0" onClick={onLink}>
            Link account
          </button>
        </div>
      )}
    </section>
  );
}
