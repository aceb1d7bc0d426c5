import { AVATAR_BASE } from "./config";
import { FallbackImage } from "./FallbackImage";
import { joinClassNames } from "./joinClassNames";

/** The name the avatar service is asked for: letters, digits and "_" only, else the stock head. */
export function avatarName(name: string | null | undefined): string {
  const cleaned = (name ?? "").trim().replace(/[^A-Za-z0-9_]/g, "");
  return cleaned.length < 3 ? "MHF_Steve" : cleaned;
}

export function avatarUrl(name: string | null | undefined, size = 32): string {
  return `${AVATAR_BASE}/avatar/${encodeURIComponent(avatarName(name))}/${size}`;
}

/** The block drawn for a head the avatar service cannot give: skin, hair and shirt bands. */
const DRAWN_HEAD = "linear-gradient(to bottom, #d6a07a 0 38%, #5b3a25 38% 64%, #3a7ab0 64% 100%)";

/**
 * A player's head from the avatar service at `src`, drawn pixelated at `size` pixels, or the drawn
 * block when it cannot be loaded. With `alt` the block is an image of that name too.
 */
export function PlayerHead({ src, size, alt = "", className }: { src: string; size: number; alt?: string; className: string }) {
  return (
    <FallbackImage
      src={src}
      alt={alt}
      width={size}
      height={size}
      draggable={false}
      className={joinClassNames("shrink-0", className)}
      style={{ imageRendering: "pixelated" }}
      fallback={
        <div
          data-testid="avatar-fallback"
          role={alt ? "img" : undefined}
          aria-label={alt || undefined}
          className={joinClassNames("shrink-0", className)}
          style={{ width: size, height: size, background: DRAWN_HEAD }}
        />
      }
    />
  );
}

/** The top bar's 32 px head of a player name. */
export function PlayerAvatar({ name }: { name: string | null | undefined }) {
  return <PlayerHead src={avatarUrl(name)} size={32} className="h-8 w-8 rounded" />;
}
