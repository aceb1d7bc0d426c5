import { useImageFailed } from "../shared/FallbackImage";
import { catalogueInitials } from "./format";
import { TONES, toneGradient, type ToneName } from "./tiles";

type Props = {
  tone: ToneName;
  iconUrl: string | null;
  name: string;
  size: "sm" | "md" | "lg";
  /** In a tile the large art is 16:9 instead of 128 px high. */
  widescreen?: boolean;
  className?: string;
};

const FRAME = { sm: "h-9 w-9 rounded-md", md: "h-12 w-12 rounded-lg", lg: "h-32 w-full rounded-xl" };

/** The little block skyline drawn in place of a missing icon. */
function Skyline({ accent }: { accent: string }) {
  return (
    <svg viewBox="0 0 80 80" preserveAspectRatio="none" className="absolute inset-0 h-full w-full" aria-hidden="true">
      <g fill={accent} opacity="0.4">
        <rect x="4" y="48" width="12" height="32" />
        <rect x="18" y="34" width="14" height="46" />
        <rect x="34" y="54" width="10" height="26" />
        <rect x="46" y="28" width="16" height="52" />
        <rect x="64" y="44" width="12" height="36" />
      </g>
      <g fill="#ffffff" opacity="0.7">
        <rect x="22" y="40" width="3" height="3" />
        <rect x="51" y="34" width="3" height="3" />
        <rect x="67" y="50" width="3" height="3" />
      </g>
    </svg>
  );
}

/**
 * A pack's picture in its tone: the icon over a blurred copy of itself, or a drawn placeholder.
 * Icons are decoded off the page's thread, so that a section drawing new icons never holds up a key.
 */
export function PackArt({ tone, iconUrl, name, size, widescreen = false, className = "" }: Props) {
  const large = size === "lg";
  const frame = large && widescreen ? "aspect-video w-full rounded-xl" : FRAME[size];
  const icon = useImageFailed(iconUrl);
  return (
    <div className={`relative shrink-0 overflow-hidden ${frame} ${className}`} style={{ backgroundImage: toneGradient(tone) }}>
      {!icon.failed ? (
        <>
          <img src={iconUrl ?? undefined} alt="" loading="lazy" decoding="async" aria-hidden="true" className="absolute inset-0 h-full w-full scale-150 object-cover opacity-55 blur-xl" />
          <img
            src={iconUrl ?? undefined}
            alt=""
            loading="lazy"
            decoding="async"
            onError={icon.onError}
            className={large ? "absolute left-1/2 top-1/2 h-20 w-20 -translate-x-1/2 -translate-y-1/2 rounded-xl object-cover" : "absolute inset-0 h-full w-full object-cover"}
          />
          <div className="absolute inset-x-0 bottom-0 h-1/3 bg-gradient-to-t from-black/60 to-transparent" />
        </>
      ) : (
        <>
          <div className="absolute -left-1/4 -top-1/4 h-3/4 w-3/4 rounded-full bg-white/15 blur-2xl" />
          <Skyline accent={TONES[tone].accent} />
          <div className="absolute inset-x-0 bottom-0 h-2/3 bg-gradient-to-t from-black/70 to-transparent" />
          <span className={`absolute inset-0 flex items-center justify-center font-display font-bold uppercase text-white ${large ? "text-4xl" : "text-[10px]"}`}>
            {catalogueInitials(name)}
          </span>
        </>
      )}
    </div>
  );
}
