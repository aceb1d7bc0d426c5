// The editor's pure rules: the game versions and loaders it offers, the mod search's loader
// facet, a mod row's state, sizes, and the library record of a created instance.

import type { InstalledPack } from "../library";
import type { CreatedInstance, EditorLoader } from "./commands";

export const EDITOR_GAME_VERSIONS = ["1.21.4", "1.21.1", "1.20.6", "1.20.1", "1.19.4", "1.19.2", "1.18.2", "1.16.5"] as const;

export const EDITOR_LOADERS: { id: EditorLoader; label: string; author: string; description: string }[] = [
  { id: "vanilla", label: "Vanilla", author: "Mojang", description: "Vanilla Minecraft" },
  { id: "fabric", label: "Fabric", author: "FabricMC", description: "Fabric" },
  { id: "quilt", label: "Quilt", author: "QuiltMC", description: "Quilt" },
];

const MOD_LOADER_CATEGORIES = new Set(["fabric", "forge", "neoforge", "quilt"]);

/**
 * The search category of a pack's loader text ("fabric 0.16.9", "NeoForge 21.1.77", "quilt"):
 * its first word in lower case when that names a mod loader. A plain instance ("vanilla"), an
 * absent loader or an unknown one filters nothing rather than matching no mods at all.
 */
export function loaderCategory(loader: string | null | undefined): string | null {
  const word = (loader ?? "").trim().split(/\s+/)[0]?.toLowerCase() ?? "";
  return MOD_LOADER_CATEGORIES.has(word) ? word : null;
}

export type ModHitState = "added" | "in-pack" | "adding" | "add" | "unavailable";

/**
 * What a search hit's row offers: added in this dialog, then already in the pack, then being
 * added; a hit without a project id offers nothing, since mods are added by that id.
 */
export function modHitState(projectId: string | null, state: { added: ReadonlySet<string>; inPack: ReadonlySet<string>; adding: string | null }): ModHitState {
  if (projectId === null) return "unavailable";
  if (state.added.has(projectId)) return "added";
  if (state.inPack.has(projectId)) return "in-pack";
  if (state.adding === projectId) return "adding";
  return "add";
}

const KIB = 1024;
const MIB = KIB * 1024;

export function formatModSize(bytes: number): string {
  if (bytes === 0) return "—";
  if (bytes >= MIB) return `${(bytes / MIB).toFixed(1)} MB`;
  if (bytes >= KIB) return `${Math.round(bytes / KIB)} KB`;
  return `${bytes} B`;
}

/** The library record of an instance the editor created; it is no Modrinth project. */
export function createdInstancePack(created: CreatedInstance, loader: EditorLoader, mcVersion: string, now: number): InstalledPack {
  const choice = EDITOR_LOADERS.find((entry) => entry.id === loader) ?? EDITOR_LOADERS[0];
  return {
    id: `${loader}-${mcVersion}-${now}`,
    slug: `${loader}-${mcVersion}`,
    name: created.packName,
    author: choice.author,
    description: `${choice.description} ${mcVersion}`,
    version: mcVersion,
    minecraftVersion: mcVersion,
    iconUrl: null,
    installedAt: new Date(now).toISOString(),
    lastPlayedAt: null,
    sizeBytes: 0,
    instancePath: created.instancePath,
    loader: created.loader ?? "vanilla",
    origin: "created",
  };
}

/** The stand-in for a missing icon: the name's first two characters, upper-cased. */
export function editorInitials(name: string): string {
  return Array.from(name).slice(0, 2).join("").toUpperCase();
}
