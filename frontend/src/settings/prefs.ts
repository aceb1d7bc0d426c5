import { createStore, type Readable } from "../shared/store";
import { readStored, writeStored, type KeyValueStorage } from "../shared/storage";
import { isStartableTab, type TabId } from "../shared/tabs";

export const PREFS_KEY = "modpack.launcher.prefs";

export type AccentIntensity = "low" | "normal" | "high";

export interface LauncherPrefs {
  defaultTab: TabId;
  accentIntensity: AccentIntensity;
  lastTab: TabId | null;
  ramMb: number;
  javaPath: string;
  /** Whole Unix seconds; 0 while the editor terms were never accepted. */
  editorTosAcceptedAt: number;
}

export const DEFAULT_PREFS: LauncherPrefs = Object.freeze({
  defaultTab: "discover",
  accentIntensity: "normal",
  lastTab: null,
  ramMb: 4096,
  javaPath: "",
  editorTosAcceptedAt: 0,
});

export const RAM_MIN_MB = 1024;
export const RAM_MAX_MB = 32768;
export const RAM_STEP_MB = 256;

/** Rounds to the nearest multiple of 256 MB (halves up), then holds it within 1024 to 32768. */
export function normaliseRamMb(value: number): number {
  const rounded = Math.floor(value / RAM_STEP_MB + 0.5) * RAM_STEP_MB;
  return Math.min(RAM_MAX_MB, Math.max(RAM_MIN_MB, rounded));
}

function isNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

/** Reads each key on its own: a bad key falls back to its default; unknown keys are dropped. */
export function prefsFromJson(raw: unknown): LauncherPrefs {
  if (typeof raw !== "object" || raw === null || Array.isArray(raw)) return { ...DEFAULT_PREFS };
  const record = raw as Record<string, unknown>;
  const accent = record.accentIntensity;
  return {
    defaultTab: isStartableTab(record.defaultTab) ? record.defaultTab : DEFAULT_PREFS.defaultTab,
    accentIntensity: accent === "low" || accent === "normal" || accent === "high" ? accent : DEFAULT_PREFS.accentIntensity,
    lastTab: isStartableTab(record.lastTab) ? record.lastTab : null,
    ramMb: isNumber(record.ramMb) ? normaliseRamMb(record.ramMb) : DEFAULT_PREFS.ramMb,
    javaPath: typeof record.javaPath === "string" ? record.javaPath : DEFAULT_PREFS.javaPath,
    editorTosAcceptedAt: isNumber(record.editorTosAcceptedAt) ? record.editorTosAcceptedAt : DEFAULT_PREFS.editorTosAcceptedAt,
  };
}

export function loadPrefs(storage: KeyValueStorage | undefined): LauncherPrefs {
  const text = readStored(storage, PREFS_KEY);
  if (!text) return { ...DEFAULT_PREFS };
  try {
    return prefsFromJson(JSON.parse(text));
  } catch {
    return { ...DEFAULT_PREFS };
  }
}

export function savePrefs(storage: KeyValueStorage | undefined, prefs: LauncherPrefs): void {
  writeStored(storage, PREFS_KEY, JSON.stringify(prefs));
}

export interface PreferencesStore extends Readable<LauncherPrefs> {
  update<K extends keyof LauncherPrefs>(key: K, value: LauncherPrefs[K]): void;
  reset(): void;
}

export function createPreferencesStore(storage: KeyValueStorage | undefined): PreferencesStore {
  const prefs = createStore(loadPrefs(storage));
  const change = (next: LauncherPrefs) => {
    prefs.set(next);
    savePrefs(storage, next);
  };
  return {
    get: prefs.get,
    subscribe: prefs.subscribe,
    update(key, value) {
      if (Object.is(prefs.get()[key], value)) return;
      change({ ...prefs.get(), [key]: value });
    },
    reset: () => change({ ...DEFAULT_PREFS }),
  };
}
