export interface ClipboardToasts {
  success(title: string, body?: string): unknown;
  error(title: string, body?: string): unknown;
}

/** "Copy IP": the success toast only once the address really is on the clipboard. */
export async function copyServerAddress(ip: string, toasts: ClipboardToasts, writeText: (text: string) => Promise<void>): Promise<void> {
  try {
    await writeText(ip);
    toasts.success("Copied IP", ip);
  } catch {
    toasts.error("Copy failed", ip);
  }
}
