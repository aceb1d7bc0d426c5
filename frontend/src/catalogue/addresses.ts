// Outside addresses of the catalogue, set at build time (tests point them at loopback fakes).

/** The Modrinth API, version 2. */
export const MODRINTH_API_BASE: string = import.meta.env.VITE_MODRINTH_API_BASE || "https://api.modrinth.com/v2";

/** The Modrinth web site; project pages lie under `/modpack/{slug}`. */
export const MODRINTH_SITE: string = import.meta.env.VITE_MODRINTH_SITE || "https://modrinth.com";

/** The site's name in the page's texts (a test build pointed elsewhere still reads the same). */
export const MODRINTH_DOMAIN = "modrinth.com";
