// A rejected command carries the backend's error text as a plain string; the page's own failures
// and those of its web clients are Error objects. One rule turns any of them into the text a view
// shows, so that a view never prints "[object Object]" or an empty line where a reason should be.

export interface FailureTextOptions {
  /**
   * Only an Error's message is shown; a rejected plain text gets the fallback too. For places
   * whose own requests fail with Errors alone, or that word a backend failure themselves.
   */
  errorsOnly?: boolean;
}

/** An Error's message, else a rejected text, else the fallback; an empty message or text counts as none. */
export function failureText(reason: unknown, fallback: string, { errorsOnly = false }: FailureTextOptions = {}): string {
  if (reason instanceof Error && reason.message) return reason.message;
  if (!errorsOnly && typeof reason === "string" && reason) return reason;
  return fallback;
}
