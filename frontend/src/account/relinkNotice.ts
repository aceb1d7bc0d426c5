// The notice that Microsoft no longer accepts the linked account's saved sign-in, kept in web
// storage so that a restart of the page does not show the account as linked and fine again.

import { readStored, removeStored, writeStored, type KeyValueStorage } from "../shared/storage";

export const RELINK_NOTICE_KEY = "modpack.launcher.relink";

/** What the profile card and the top bar say of such an account. */
export const RELINK_LABEL = "Relink needed";
export const RELINK_TEXT = "Microsoft no longer accepts the saved sign-in. Link your account again to play online.";

/** The account the notice is about: a new link of the same player has a new `linkedAt`. */
export type RelinkNotice = { id: string; linkedAt: number };

export function loadRelinkNotice(storage: KeyValueStorage | undefined): RelinkNotice | null {
  const text = readStored(storage, RELINK_NOTICE_KEY);
  if (!text) return null;
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== "object" || value === null) return null;
    const { id, linkedAt } = value as Record<string, unknown>;
    return typeof id === "string" && typeof linkedAt === "number" ? { id, linkedAt } : null;
  } catch {
    return null;
  }
}

export function saveRelinkNotice(storage: KeyValueStorage | undefined, notice: RelinkNotice): void {
  writeStored(storage, RELINK_NOTICE_KEY, JSON.stringify({ id: notice.id, linkedAt: notice.linkedAt }));
}

export function clearRelinkNotice(storage: KeyValueStorage | undefined): void {
  removeStored(storage, RELINK_NOTICE_KEY);
}

/** Whether two records name the same link of the same account. */
export function sameLink(a: RelinkNotice, b: RelinkNotice): boolean {
  return a.id === b.id && a.linkedAt === b.linkedAt;
}
