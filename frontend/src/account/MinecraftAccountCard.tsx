import { CircleAlert, Pickaxe } from "lucide-react";
import { AVATAR_BASE } from "../shared/config";
import { joinClassNames } from "../shared/joinClassNames";
import { PlayerHead } from "../shared/PlayerAvatar";
import { CutText } from "../shared/CutText";
import type { LinkedAccount } from "./link";
import { RELINK_LABEL, RELINK_TEXT } from "./relinkNotice";

export type MinecraftAccountCardProps = {
  account: LinkedAccount | null;
  onLink(): void;
  onUnlink(): void;
  onDismissRelink(): void;
  /** Set to the card's main control ("Unlink", else "Link account"), where the focus lands after the link dialog. */
  focusHome?: { current: HTMLElement | null };
};

const CHIP_LOOK = {
  linked: "border-emerald-400/30 bg-emerald-400/10 text-emerald-200",
  relink: "border-amber-400/40 bg-amber-400/10 text-amber-200",
  none: "border-white/10 bg-white/5 text-ink-200",
};

/** The profile tab's card of the Minecraft account: the linked player, or a way to link one. */
export function MinecraftAccountCard({ account, onLink, onUnlink, onDismissRelink, focusHome }: MinecraftAccountCardProps) {
  const profile = account?.profile ?? null;
  const state = !account ? "none" : account.relinkRequired ? "relink" : "linked";
  const home = (element: HTMLElement | null) => {
    if (focusHome) focusHome.current = element;
  };
  return (
    <section data-testid="minecraft-card" className="rounded-2xl border border-white/5 bg-white/[0.02] p-5 shadow-glass">
      <header className="flex items-center gap-2">
        <Pickaxe size={18} className="text-ember-400" />
        <h2 className="font-display text-lg font-bold text-white">Minecraft account</h2>
        <span data-testid="minecraft-chip" className={joinClassNames("ml-auto rounded-full border px-2.5 py-0.5 text-[11px] font-semibold", CHIP_LOOK[state])}>
          {state === "none" ? "Not linked" : state === "relink" ? RELINK_LABEL : "Linked"}
        </span>
      </header>
      {profile ? (
        <>
          <div className="mt-4 flex items-center gap-4">
            <PlayerHead src={`${AVATAR_BASE}/avatar/${encodeURIComponent(profile.name)}/64`} size={64} alt={profile.name} className="h-16 w-16 rounded-lg" />
            <div className="min-w-0 flex-1">
              <p data-testid="minecraft-name" className="font-display text-lg font-bold text-white">
                {profile.name}
              </p>
              <CutText as="p" text={profile.id} className="font-mono text-xs text-ink-200" />
              <p className="text-xs text-ink-300">Linked {new Date(profile.linkedAt * 1000).toLocaleDateString()}</p>
            </div>
            <button
              ref={home}
              type="button"
              className="rounded-lg border border-rose-500/40 bg-rose-500/10 px-3 py-1.5 text-sm font-semibold text-rose-200 hover:bg-rose-500/20 focus-visible:focus-ring-gapped"
              onClick={onUnlink}
            >
              Unlink
            </button>
          </div>
          {state === "relink" && (
            <div data-testid="relink-notice" className="mt-4 flex flex-wrap items-center gap-3 rounded-xl border border-amber-400/30 bg-amber-400/10 p-3">
              <p className="flex min-w-0 flex-1 basis-64 items-start gap-2 text-sm text-amber-100">
                <CircleAlert size={16} className="mt-0.5 shrink-0 text-amber-300" />
                {RELINK_TEXT}
              </p>
              <div className="flex shrink-0 gap-2">
                <button type="button" className="ember-outline-button" onClick={onDismissRelink}>
                  Dismiss
                </button>
                <button type="button" className="ember-button" onClick={onLink}>
                  Link again
                </button>
              </div>
            </div>
          )}
        </>
      ) : (
        <div className="mt-4 flex items-center justify-between gap-4">
          <p className="text-sm text-ink-200">
            Sign in with the Microsoft account that owns Minecraft Java Edition. Required for joining online servers.
          </p>
          <button ref={home} type="button" className="ember-button shrink-0" onClick={onLink}>
            Link account
          </button>
        </div>
      )}
    </section>
  );
}
