import { useState } from "react";
import { AVATAR_BASE } from "../shared/config";

/** The name the avatar service is asked for: letters, digits and "_" only, else the stock head. */
export function avatarName(name: string | null | undefined): string {
  const cleaned = (name ?? "").trim().replace(/[^A-Za-z0-9_]/g, "");
  return cleaned.length < 3 ? "MHF_Steve" : cleaned;
}

export function avatarUrl(name: string | null | undefined, size = 32): string {
  return `${AVATAR_BASE}/avatar/${encodeURIComponent(avatarName(name))}/${size}`;
}

export function PlayerAvatar({ name }: { name: string | null | undefined }) {
  const source = avatarUrl(name);
  const [failed, setFailed] = useState<string | null>(null);
  if (failed === source) {
    return (
      <div
        data-testid="avatar-fallback"
        className="h-8 w-8 shrink-0 rounded"
        style={{ background: "linear-gradient(to bottom, #d6a07a 0 38%, #5b3a25 38% 64%, #3a7ab0 64% 100%)" }}
      />
    );
  }
  return (
    <img
      src={source}
      alt=""
      width={32}
      height={32}
      draggable={false}
      onError={() => setFailed(source)}
      className="h-8 w-8 shrink-0 rounded"
      style={{ imageRendering: "pixelated" }}
    />
  );
}
