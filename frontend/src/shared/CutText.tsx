import { useLayoutEffect, useRef, useState } from "react";
import { joinClassNames } from "./joinClassNames";

type CutTextProps = {
  text: string;
  /** The element drawn; a block of its own, since only a block's box can be measured for a cut. */
  as?: "span" | "p" | "div" | "h1" | "h2";
  /** Lines shown before the cut: 1 cuts at the line's end, more clamp the block after that many. */
  lines?: 1 | 2;
  className?: string;
  "data-testid"?: string;
};

const CUT_CLASSES = { 1: "block truncate", 2: "line-clamp-2" } as const;

/** Whether the element's text runs past its box (its width for one line, its height for a clamp). */
function isCut(element: HTMLElement, lines: 1 | 2): boolean {
  return lines === 1 ? element.scrollWidth > element.clientWidth : element.scrollHeight > element.clientHeight;
}

/**
 * A text cut to its box with "…". Once it is cut, the whole text is its tooltip and its
 * accessible description, so that what the cut hides can still be read; a text that fits has
 * neither. It is measured again whenever its box changes size (a narrower window cuts more).
 */
export function CutText({ text, as: Tag = "span", lines = 1, className, "data-testid": testId }: CutTextProps) {
  const element = useRef<HTMLElement>(null);
  const [cut, setCut] = useState(false);
  useLayoutEffect(() => {
    const box = element.current;
    if (!box) return;
    const measure = () => setCut(isCut(box, lines));
    if (typeof ResizeObserver === "undefined") {
      measure();
      return;
    }
    // The observer's first report comes once the page is laid out, in the same frame: measured
    // here, every text a commit mounts would force a layout of its own in the middle of it.
    const observer = new ResizeObserver(measure);
    observer.observe(box);
    return () => observer.disconnect();
  }, [text, lines]);
  return (
    <Tag
      ref={element as never}
      data-testid={testId}
      data-cut={cut || undefined}
      title={cut ? text : undefined}
      aria-description={cut ? text : undefined}
      className={joinClassNames(CUT_CLASSES[lines], className)}
    >
      {text}
    </Tag>
  );
}
