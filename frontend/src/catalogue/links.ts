// Addresses from the service are opened or rendered as links only when they are web addresses;
// anything else (javascript:, data:, file:, a relative path) is shown as plain text.

/** The address as the browser would open it, when it is http or https; else null. */
export function webAddress(url: string | null | undefined): string | null {
  if (!url) return null;
  try {
    const parsed = new URL(url);
    return parsed.protocol === "http:" || parsed.protocol === "https:" ? parsed.href : null;
  } catch {
    return null;
  }
}
