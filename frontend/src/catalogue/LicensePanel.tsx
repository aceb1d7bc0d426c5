import { Check, Info, Lock, Scale, TriangleAlert } from "lucide-react";
import { useState, type CSSProperties } from "react";
import { classifyLicense, licensePermissions, tierColours, type LicenseTier } from "./license";
import { webAddress } from "./links";
import type { LicenseRecord } from "./modrinth";

type Licence = string | LicenseRecord | null | undefined;

function tierStyle(tier: string): CSSProperties {
  const { base, text } = tierColours(tier);
  return {
    borderColor: `color-mix(in srgb, ${base} 30%, transparent)`,
    backgroundColor: `color-mix(in srgb, ${base} 10%, transparent)`,
    color: text,
  };
}

/** A licence's tier as a small upper-case label; its tooltip says what the user may do. */
export function LicenseBadge({ license, size = "sm" }: { license: Licence; size?: "sm" | "md" }) {
  const verdict = classifyLicense(license);
  const small = size === "sm";
  return (
    <span
      title={`${verdict.label}: ${verdict.hint}`}
      data-tier={verdict.tier}
      style={tierStyle(verdict.tier)}
      className={`inline-flex items-center gap-1 rounded border px-1.5 py-0.5 font-semibold uppercase tracking-wider ${small ? "text-[10px]" : "text-[11.5px]"}`}
    >
      <Scale size={small ? 10 : 12} />
      {verdict.label}
    </span>
  );
}

function PermissionRow({ label, allowed }: { label: string; allowed: boolean }) {
  return (
    <div
      data-allowed={allowed}
      className={`flex items-center gap-2 rounded-lg border px-3 py-2 text-xs font-medium ${allowed ? "border-emerald-500/30 bg-emerald-500/10 text-emerald-300" : "border-rose-500/30 bg-rose-500/10 text-rose-300"}`}
    >
      {allowed ? <Check size={14} /> : <Lock size={14} />}
      {label}
    </div>
  );
}

/** The verdict on a pack's licence, together with its mods' verdicts when they are known. */
export function LicensePanel({ license, modLicenses = [] }: { license: Licence; modLicenses?: LicenseTier[] }) {
  const [showReasons, setShowReasons] = useState(false);
  const verdict = classifyLicense(license);
  const permissions = licensePermissions(verdict, modLicenses);
  const fullText = verdict.raw.url ? webAddress(verdict.raw.url) : null;
  return (
    <section aria-label="License" data-tier={permissions.effectiveTier} style={tierStyle(permissions.effectiveTier)} className="rounded-xl border p-4">
      <div className="flex items-start gap-3">
        <div className="flex h-7 w-7 shrink-0 items-center justify-center rounded-md bg-white/5">
          <Scale size={14} />
        </div>
        <div className="min-w-0 flex-1">
          <div className="text-[10px] font-semibold uppercase tracking-wider opacity-70">License</div>
          <div className="text-sm font-bold">
            {verdict.label} <span className="ml-1 text-xs font-normal text-ink-200">{verdict.raw.id || "—"}</span>
          </div>
        </div>
        {verdict.raw.url &&
          (fullText ? (
            <a href={fullText} target="_blank" rel="noopener noreferrer" onClick={(event) => event.stopPropagation()} className="shrink-0 text-xs font-semibold hover:underline">
              Full text →
            </a>
          ) : (
            <span className="shrink-0 break-all text-xs text-ink-200">{verdict.raw.url}</span>
          ))}
      </div>
      <p className="mt-3 text-xs leading-relaxed text-ink-100">{verdict.hint}</p>
      <div className="mt-3 grid grid-cols-1 gap-2 sm:grid-cols-3">
        <PermissionRow label="Edit locally" allowed={permissions.canEditLocally} />
        <PermissionRow label="Export .mrpack" allowed={permissions.canExportMrpack} />
        <PermissionRow label="Publish to Tarnwick" allowed={permissions.canShareToTarnwick} />
      </div>
      {permissions.reasons.length > 0 && (
        <div className="mt-3 rounded-lg border border-white/5 bg-black/20 p-3">
          <button
            type="button"
            aria-expanded={showReasons}
            onClick={(event) => {
              event.stopPropagation();
              setShowReasons((shown) => !shown);
            }}
            className="flex w-full items-center justify-between text-xs font-semibold"
          >
            <span className="inline-flex items-center gap-1.5">
              <Info size={14} />
              Why is sharing locked?
            </span>
            <span className="text-ink-200">{showReasons ? "Hide" : "Show"}</span>
          </button>
          {showReasons && (
            <ul className="mt-2 flex flex-col gap-1.5">
              {permissions.reasons.map((reason, n) => (
                <li key={n} className="flex items-start gap-1.5 text-xs text-ink-100">
                  <TriangleAlert size={12} className="mt-0.5 shrink-0" />
                  {reason}
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </section>
  );
}
