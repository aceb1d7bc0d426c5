// A rejected command carries the backend's error text as a plain string; the page's own failures
// are Error objects. These turn either into the text a view shows.

/** The message of an Error, else undefined (a plain backend text or anything else). */
export function errorObjectMessage(reason: unknown): string | undefined {
  return reason instanceof Error ? reason.message : undefined;
}

/** The message of an Error, else the rejection itself as text. */
export function rejectionText(reason: unknown): string {
  return errorObjectMessage(reason) ?? String(reason);
}
