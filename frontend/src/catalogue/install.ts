// What the catalogue hands the pack library: install requests, and the status a button shows.

import { projectRef, type CatalogueHit, type CatalogueProject, type CatalogueVersion } from "./modrinth";
import { toPackTile, type PackTile } from "./tiles";
import type { PackDescriptor, PackInstallStatus } from "../library";

export type { PackDescriptor, PackInstallStatus };

export const IDLE: PackInstallStatus = { kind: "idle" };

/** A Discover tile or row; one without a slug or a project id cannot be installed. */
export function descriptorFromTile(tile: PackTile): PackDescriptor | null {
  const { id, slug, name, author, description, version, iconUrl } = tile;
  return id && slug ? { id, slug, name, author, description, version, iconUrl } : null;
}

/**
 * A Browse card's hit: the same fields a tile made from it carries; a hit that came without its
 * slug is installed by its project id (the library learns the slug once the install answers).
 */
export function descriptorFromHit(hit: CatalogueHit): PackDescriptor | null {
  return descriptorFromTile({ ...toPackTile(hit, 0), slug: projectRef(hit) });
}

/** From the drawer: the newest listed version's number, else the project's last game version. */
export function descriptorFromProject(project: CatalogueProject, versions: CatalogueVersion[], authorHint: string): PackDescriptor {
  const gameVersions = project.game_versions ?? [];
  return {
    id: project.id,
    slug: project.slug,
    name: project.title,
    author: authorHint,
    description: project.description,
    version: versions[0]?.version_number || gameVersions[gameVersions.length - 1] || "",
    iconUrl: project.icon_url ?? null,
  };
}

/** The text an install button shows in a state other than idle. */
export function installStatusText(status: PackInstallStatus, label: string): string {
  switch (status.kind) {
    case "idle":
      return label;
    case "queued":
      return "Queued";
    case "downloading":
      return `${Math.round(status.progress * 100)}%`;
    case "installed":
      return "Installed";
  }
}
