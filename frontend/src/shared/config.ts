// Outside addresses the page calls or links to. They are fixed when the page is built: the
// defaults live in frontend/outside-addresses.json and each can be replaced by an environment
// variable at build or dev time (see vite.config.ts), which is how tests point them elsewhere.
// A base address has no trailing "/".

type OutsideAddresses = {
  panelBase: string;
  modrinthApiBase: string;
  modrinthSiteBase: string;
  avatarBase: string;
  javaDownloadPage: string;
  discordUrl: string;
  twitterUrl: string;
  youtubeUrl: string;
  githubUrl: string;
};

declare const __TARNWICK_ADDRESSES__: OutsideAddresses;
/** True only in the page built for the launcher's test build (see vite.config.ts). */
declare const __TARNWICK_TEST_BUILD__: boolean;

// The launcher's test build runs against fakes on loopback ports chosen at run time: its shell
// sets the replacements before this script runs. The shipped page is built with the branch
// folded away, so nothing at run time can change where it connects.
export const OUTSIDE_ADDRESSES: OutsideAddresses = __TARNWICK_TEST_BUILD__
  ? { ...__TARNWICK_ADDRESSES__, ...(globalThis as { __TARNWICK_TEST_ADDRESSES__?: Partial<OutsideAddresses> }).__TARNWICK_TEST_ADDRESSES__ }
  : __TARNWICK_ADDRESSES__;

/** The hosting company's web origin; launcher API paths and its web pages are appended to it. */
export const PANEL_BASE = OUTSIDE_ADDRESSES.panelBase;
/** The Modrinth API, version 2 root. */
export const MODRINTH_API_BASE = OUTSIDE_ADDRESSES.modrinthApiBase;
/** The Modrinth web site (project pages). */
export const MODRINTH_SITE_BASE = OUTSIDE_ADDRESSES.modrinthSiteBase;
/** The player-avatar image service (answers /avatar/{name}/{size}). */
export const AVATAR_BASE = OUTSIDE_ADDRESSES.avatarBase;

/** The build-time variable that sets PANEL_BASE; the settings tab names it. */
export const PANEL_BASE_VARIABLE = "VITE_TARNWICK_PANEL_BASE";
