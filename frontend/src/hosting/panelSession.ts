import { isDesktopShell, protectSecret, unprotectSecret } from "../bridge";
import { readStored, removeStored, writeStored, type KeyValueStorage } from "../shared/storage";
import { PREVIEW_OVERVIEW } from "./preview";
import type { PanelSession } from "./types";

export const SESSION_KEY = "modpack.launcher.session";

/** Seals the token for storage at rest; without a sealer the token is never stored. */
export interface SecretSealer {
  protect(secret: string): Promise<string>;
  unprotect(sealed: string): Promise<string>;
}

/** The shell's per-user sealing, or none outside the shell. */
export function shellSealer(): SecretSealer | null {
  return isDesktopShell() ? { protect: protectSecret, unprotect: unprotectSecret } : null;
}

// The stored record: the identity without its token, and the token only in sealed form. A
// preview session stores no token at all (its placeholder is fixed). Records of an earlier
// version carried the plain token inside `session`.
interface StoredSession {
  source: "api" | "preview";
  session: { email: string; username: string; token?: string };
  sealedToken?: string;
}

export interface PanelSessionStore {
  load(): Promise<PanelSession | null>;
  save(session: PanelSession): Promise<void>;
  clear(): void;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function createPanelSessionStore(storage: KeyValueStorage | undefined, sealer: SecretSealer | null): PanelSessionStore {
  // Each clear starts a new generation: a save still sealing from before it must not write.
  let generation = 0;

  const clear = () => {
    generation += 1;
    removeStored(storage, SESSION_KEY);
  };

  async function write(session: PanelSession): Promise<void> {
    const started = generation;
    const identity = { email: session.session.email, username: session.session.username };
    if (session.source === "preview") {
      writeStored(storage, SESSION_KEY, JSON.stringify({ source: "preview", session: identity } satisfies StoredSession));
      return;
    }
    if (!sealer) {
      // Outside the shell nothing can seal the token: it stays in memory only.
      removeStored(storage, SESSION_KEY);
      return;
    }
    const sealedToken = await sealer.protect(session.session.token);
    if (started !== generation) return;
    writeStored(storage, SESSION_KEY, JSON.stringify({ source: "api", session: identity, sealedToken } satisfies StoredSession));
  }

  async function load(): Promise<PanelSession | null> {
    const text = readStored(storage, SESSION_KEY);
    if (text === null) return null;
    let record: unknown;
    try {
      record = JSON.parse(text);
    } catch {
      clear();
      return null;
    }
    const identity = isRecord(record) && isRecord(record.session) ? record.session : null;
    const source = isRecord(record) ? record.source : null;
    if (!identity || (source !== "api" && source !== "preview") || typeof identity.email !== "string" || typeof identity.username !== "string") {
      clear();
      return null;
    }
    const { email, username } = identity;
    if (source === "preview") return { source, session: { token: PREVIEW_OVERVIEW.session.token, email, username } };

    const sealed = (record as Record<string, unknown>).sealedToken;
    if (typeof sealed === "string" && sealer) {
      try {
        return { source, session: { token: await sealer.unprotect(sealed), email, username } };
      } catch {
        clear();
        return null;
      }
    }
    if (typeof identity.token === "string") {
      // A plain token from an earlier version: used once, and its plain copy never kept.
      const session: PanelSession = { source, session: { token: identity.token, email, username } };
      removeStored(storage, SESSION_KEY);
      await write(session).catch(() => removeStored(storage, SESSION_KEY));
      return session;
    }
    clear();
    return null;
  }

  return {
    load,
    save: (session) => write(session).catch(() => undefined),
    clear,
  };
}
