import { FallbackImage } from "../shared/FallbackImage";
import { packInitials } from "./presentation";

/** A pack's icon, or its initials on an ember tile when it has none or it cannot be loaded. */
export function PackIcon({ name, iconUrl, size }: { name: string; iconUrl: string | null; size: "md" | "lg" }) {
  const box = size === "lg" ? "h-14 w-14 text-lg" : "h-11 w-11 text-sm";
  return (
    <FallbackImage
      src={iconUrl}
      alt={name}
      className={`${box} shrink-0 rounded-xl object-cover ring-1 ring-white/10`}
      draggable={false}
      fallback={
        <div
          aria-hidden="true"
          data-testid="pack-initials"
          className={`${box} flex shrink-0 items-center justify-center rounded-xl bg-gradient-to-br from-ember-500/40 to-ink-900 font-display font-bold text-ember-100 ring-1 ring-white/10`}
        >
          {packInitials(name)}
        </div>
      }
    />
  );
}
