import { invokeNative, isDesktopShell } from "../bridge";
import { createStore, type Readable } from "../shared/store";

/** The page's form of the backend's system_info answer. */
export interface SystemSnapshot {
  os: string;
  arch: string;
  hostname: string;
  totalMemoryMb: number;
  availableMemoryMb: number;
}

/** The page's form of the backend's detect_java answer. */
export interface JavaProbe {
  found: boolean;
  path?: string;
  versionRaw?: string;
  majorVersion?: number;
  vendor?: string;
  error?: string;
}

export interface InstanceDirInfo {
  path: string;
  exists: boolean;
}

type Wire = Record<string, unknown>;

const optionalText = (value: unknown) => (typeof value === "string" ? value : undefined);

// Each wrapper yields nothing when the call is refused, also outside the shell (where the bridge
// refuses with "native" without calling).
function quietly<T>(call: Promise<T>): Promise<T | undefined> {
  return call.catch(() => undefined);
}

export function getSystemInfo(): Promise<SystemSnapshot | undefined> {
  return quietly(
    invokeNative<Wire>("system_info").then((info) => ({
      os: String(info.os ?? ""),
      arch: String(info.arch ?? ""),
      hostname: String(info.hostname ?? ""),
      totalMemoryMb: Number(info.total_memory_mb ?? 0),
      availableMemoryMb: Number(info.available_memory_mb ?? 0),
    })),
  );
}

export function detectJava(path?: string | null): Promise<JavaProbe | undefined> {
  const customPath = path?.trim() ? path.trim() : null;
  return quietly(
    invokeNative<Wire>("detect_java", { customPath }).then((info) => ({
      found: info.found === true,
      path: optionalText(info.path),
      versionRaw: optionalText(info.version_raw),
      majorVersion: typeof info.major_version === "number" ? info.major_version : undefined,
      vendor: optionalText(info.vendor),
      error: optionalText(info.error),
    })),
  );
}

export function getInstanceDir(): Promise<InstanceDirInfo | undefined> {
  return quietly(invokeNative<InstanceDirInfo>("instance_dir"));
}

export function ensureInstanceDir(): Promise<InstanceDirInfo | undefined> {
  return quietly(invokeNative<InstanceDirInfo>("ensure_instance_dir"));
}

export interface DiagnosticsState {
  isNative: boolean;
  loading: boolean;
  system?: SystemSnapshot;
  java?: JavaProbe;
  instance?: InstanceDirInfo;
}

export interface RuntimeDiagnostics extends Readable<DiagnosticsState> {
  /** The first probe, when the page starts. */
  start(): void;
  /** Probes again, with this Java path or else the saved one. */
  refresh(path?: string): Promise<void>;
  /** Creates the instances folder; its answer replaces the known one. */
  ensureInstance(): Promise<InstanceDirInfo | undefined>;
  /** The saved Java path changed: remember it and probe again. */
  savedJavaPathChanged(path: string): void;
}

export function createRuntimeDiagnostics(savedJavaPath: string, isNative = isDesktopShell()): RuntimeDiagnostics {
  const state = createStore<DiagnosticsState>({ isNative, loading: isNative });
  let javaPath = savedJavaPath;
  // Only the newest probe may store its results: an older one that ends later is dropped.
  let latest = 0;

  async function refresh(path?: string) {
    if (!isNative) {
      state.set((current) => ({ ...current, loading: false }));
      return;
    }
    const probe = ++latest;
    state.set((current) => ({ ...current, loading: true }));
    const [system, java, instance] = await Promise.all([getSystemInfo(), detectJava(path ?? javaPath), getInstanceDir()]);
    if (probe !== latest) return;
    state.set((current) => ({ ...current, loading: false, system, java, instance }));
  }

  return {
    get: state.get,
    subscribe: state.subscribe,
    start() {
      void refresh();
    },
    refresh,
    async ensureInstance() {
      const instance = await ensureInstanceDir();
      if (instance) state.set((current) => ({ ...current, instance }));
      return instance;
    },
    savedJavaPathChanged(path) {
      if (path === javaPath) return;
      javaPath = path;
      void refresh(path);
    },
  };
}

/** The heap a machine is advised to give the game: half its memory in 256 MB steps, 1 to 32 GB. */
export function recommendedMaxMb(totalMemoryMb: number): number {
  const half = Math.floor(totalMemoryMb / 2 / 256) * 256;
  return Math.min(32768, Math.max(1024, half));
}

/** "4 GB" for whole gigabytes, else one decimal: "4.3 GB". */
export function formatHeapGb(ramMb: number): string {
  const gb = ramMb / 1024;
  return `${ramMb % 1024 === 0 ? gb.toFixed(0) : gb.toFixed(1)} GB`;
}
