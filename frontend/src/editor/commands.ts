// The editor's backend commands. The page does no file work itself: creating an instance and
// changing its mods happen in the backend, which answers with the records below.

import { invokeNative, isDesktopShell, revealItemInDir } from "../bridge";

export type ModEntry = {
  path: string;
  fileName: string;
  sizeBytes: number;
  url?: string | null;
  modrinthProjectId?: string | null;
  modrinthVersionId?: string | null;
};

export type InstanceManifest = {
  instancePath: string;
  packName?: string | null;
  minecraft?: string | null;
  loader?: string | null;
  mods: ModEntry[];
  hasManifest: boolean;
};

export type ModChangeResult = { instancePath: string; action: string; modPath: string; fileName: string; sizeBytes: number };

export type CreatedInstance = { instancePath: string; packName: string; minecraftVersion: string; loader?: string | null };

export type EditorLoader = "vanilla" | "fabric" | "quilt";

const EDITING_DESKTOP_ONLY = "Editing only works in the desktop app.";
const CREATING_DESKTOP_ONLY = "Creating instances only works in the desktop app.";

// A failed read is shown with the page's own sentence, so its text is dropped here.
export async function readInstanceManifest(instancePath: string): Promise<InstanceManifest | null> {
  if (!isDesktopShell()) return null;
  try {
    return await invokeNative<InstanceManifest>("read_instance_manifest", { instancePath });
  } catch {
    return null;
  }
}

function withoutAbsent(record: Record<string, string | null | undefined>): Record<string, string> {
  return Object.fromEntries(Object.entries(record).filter((entry): entry is [string, string] => typeof entry[1] === "string"));
}

export function addModToInstance(options: { instancePath: string; projectId: string; loader?: string | null; mcVersion?: string | null }): Promise<ModChangeResult> {
  if (!isDesktopShell()) return Promise.reject(EDITING_DESKTOP_ONLY);
  return invokeNative<ModChangeResult>("add_mod_to_instance", { options: withoutAbsent(options) });
}

export function removeModFromInstance(options: { instancePath: string; modPath: string }): Promise<ModChangeResult> {
  if (!isDesktopShell()) return Promise.reject(EDITING_DESKTOP_ONLY);
  return invokeNative<ModChangeResult>("remove_mod_from_instance", { options });
}

export function createVanillaInstance(options: { name: string; mcVersion: string; loader?: EditorLoader }): Promise<CreatedInstance> {
  if (!isDesktopShell()) return Promise.reject(CREATING_DESKTOP_ONLY);
  return invokeNative<CreatedInstance>("create_vanilla_instance", { options: { name: options.name, mcVersion: options.mcVersion, loader: options.loader ?? "vanilla" } });
}

/** What one pack's detail asks of the backend. */
export type PackDetailBackend = {
  readManifest(instancePath: string): Promise<InstanceManifest | null>;
  addMod(options: { instancePath: string; projectId: string; loader?: string | null; mcVersion?: string | null }): Promise<ModChangeResult>;
  removeMod(options: { instancePath: string; modPath: string }): Promise<ModChangeResult>;
  revealFolder(path: string): Promise<void>;
};

export const shellPackDetailBackend: PackDetailBackend = {
  readManifest: readInstanceManifest,
  addMod: addModToInstance,
  removeMod: removeModFromInstance,
  revealFolder: revealItemInDir,
};
