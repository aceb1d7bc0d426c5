// A project's About text: its Markdown and HTML body reduced to plain text, which the drawer
// renders as a text node (nothing in a body is ever parsed as markup by the page).

export function stripMarkdown(body: string): string {
  return body
    .replace(/^#{1,6}[^\S\n]*/gm, "")
    .replace(/!\[[^\]]*\]\([^)]*\)/g, "")
    .replace(/\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/`{1,3}([^`]*)`{1,3}/g, "$1")
    .replace(/\*\*([^*]+)\*\*/g, "$1")
    .replace(/\*([^*]+)\*/g, "$1")
    .replace(/<[^>]*>/g, "")
    .replace(/\r/g, "")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}

export const ABOUT_PREVIEW_LENGTH = 380;

/** What the About section shows, and whether it offers "Show more" / "Show less". */
export function aboutText(text: string, expanded: boolean): { shown: string; expandable: boolean } {
  const expandable = text.length > ABOUT_PREVIEW_LENGTH;
  const shown = expandable && !expanded ? `${text.slice(0, ABOUT_PREVIEW_LENGTH)}…` : text;
  return { shown, expandable };
}
