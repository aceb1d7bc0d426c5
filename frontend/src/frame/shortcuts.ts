import { useEffect, type RefObject } from "react";

function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  const tag = target.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || (target as HTMLElement).isContentEditable;
}

/**
 * The document-wide keys that bring the top bar's search field into focus: Ctrl+K or Meta+K from
 * anywhere (also from another field), and "/" when the key press does not come from a field.
 */
export function installSearchShortcuts(doc: Document, searchField: () => HTMLInputElement | null): () => void {
  const onKeyDown = (event: KeyboardEvent) => {
    const field = searchField();
    if (!field) return;
    const commandK = (event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "k";
    const slash = event.key === "/" && !event.ctrlKey && !event.metaKey && !event.altKey && !isTypingTarget(event.target);
    if (!commandK && !slash) return;
    event.preventDefault();
    field.focus();
    field.select();
  };
  doc.addEventListener("keydown", onKeyDown);
  return () => doc.removeEventListener("keydown", onKeyDown);
}

export function useSearchShortcuts(searchField: RefObject<HTMLInputElement | null>): void {
  useEffect(() => installSearchShortcuts(document, () => searchField.current), [searchField]);
}
