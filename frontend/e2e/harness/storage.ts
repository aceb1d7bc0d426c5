/** The stored session that lets the page open straight on the frame, in preview mode. */
export const PREVIEW_SESSION_STORAGE = {
  "modpack.launcher.session": JSON.stringify({ source: "preview", session: { email: "preview@tarnwick.invalid", username: "preview-user" } }),
};
