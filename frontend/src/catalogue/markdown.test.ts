import { describe, expect, it } from "vitest";
import { aboutText, stripMarkdown } from "./markdown";

describe("stripMarkdown", () => {
  it.each([
    ["heading marks at any line start", "# Title\n## Sub title\n###### Six\nnot # a heading", "Title\nSub title\nSix\nnot # a heading"],
    ["images vanish, links keep their text", "See ![shot](https://x/y.png)[the wiki](https://wiki.example) now", "See the wiki now"],
    ["code spans of one to three backticks", "Run `/reload` or ``a`` or ```b```", "Run /reload or a or b"],
    ["bold then italic", "**Big** and *small* and ***both***", "Big and small and both"],
    ["HTML tags removed, their text kept", '<p align="center"><b>Hi</b><br/></p>', "Hi"],
    ["script tags lose their marks; the words stay as text", "<script>alert(1)</script>", "alert(1)"],
    ["a javascript link keeps only its text", "[click](javascript:alert(1))", "click)"],
    ["carriage returns removed, runs of line feeds shrink to one empty line", "a\r\n\r\n\r\n\r\n\r\nb", "a\n\nb"],
    ["five line feeds become one empty line", "a\n\n\n\n\nb", "a\n\nb"],
    ["two line feeds stay", "a\n\nb", "a\n\nb"],
    ["trimmed at both ends", "  \n\n text \n ", "text"],
    ["everything at once", "# Sky\n\n\n\n[Docs](https://d) ![i](https://i) <img src=x>**fun**", "Sky\n\nDocs  fun"],
  ])("%s", (_name, body, text) => expect(stripMarkdown(body)).toBe(text));
});

describe("About text", () => {
  it.each([
    [380, false, 380, false],
    [381, false, 381, true],
    [381, true, 381, true],
  ])("%d characters, expanded %s", (length, expanded, _whole, expandable) => {
    const text = "x".repeat(length);
    const about = aboutText(text, expanded);
    expect(about.expandable).toBe(expandable);
    expect(about.shown).toBe(expandable && !expanded ? `${"x".repeat(380)}…` : text);
  });
});
