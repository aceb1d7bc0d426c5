import { Check, Download, LoaderCircle } from "lucide-react";
import type { MouseEvent } from "react";
import { installStatusText, type PackInstallStatus } from "./install";

type Props = {
  status: PackInstallStatus;
  onInstall?: () => void;
  /** Why nothing can be installed from here: the button is disabled and says so as its tooltip. */
  unavailable?: string | null;
  size?: "sm" | "md";
  label?: string;
  className?: string;
};

const LOOK: Record<PackInstallStatus["kind"], string> = {
  idle: "border border-ember-500/60 text-ember-300 hover:border-ember-400 hover:bg-ember-500/10 hover:text-ember-100 hover:shadow-[0_0_18px_-4px_rgba(255,107,0,0.55)]",
  // Filled: the keyboard's ring stands off them (`focus-ring-gapped`).
  queued: "border border-ember-500 bg-ember-500 text-white cursor-default focus-visible:focus-ring-gapped",
  downloading: "border border-ember-500 bg-ember-500 text-white cursor-default focus-visible:focus-ring-gapped",
  installed: "border border-emerald-500/40 bg-emerald-500/15 text-emerald-300 cursor-default",
};

const UNAVAILABLE_LOOK = "border border-white/10 text-ink-300 cursor-not-allowed";

/** An install control inside a tile, row or card: its clicks never reach what surrounds it. */
export function InstallButton({ status, onInstall, unavailable = null, size = "sm", label = "Install", className = "" }: Props) {
  const idle = status.kind === "idle" && !unavailable;
  const iconSize = size === "md" ? 14 : 12;
  const icon =
    status.kind === "idle" ? <Download size={iconSize} /> : status.kind === "installed" ? <Check size={iconSize} /> : <LoaderCircle size={iconSize} className="animate-spin" />;
  const onClick = (event: MouseEvent) => {
    event.stopPropagation();
    if (idle) onInstall?.();
  };
  const text = size === "md" ? "text-[13px] px-4 py-2" : "text-[11px] uppercase tracking-wider px-3 py-1.5";
  return (
    <button
      type="button"
      onClick={onClick}
      aria-disabled={!idle}
      title={unavailable ?? undefined}
      data-status={unavailable ? "unavailable" : status.kind}
      className={`inline-flex items-center justify-center gap-1.5 rounded-md font-semibold transition-all duration-200 ${text} ${unavailable ? UNAVAILABLE_LOOK : LOOK[status.kind]} ${className}`}
    >
      {icon}
      <span>{installStatusText(status, label)}</span>
    </button>
  );
}
