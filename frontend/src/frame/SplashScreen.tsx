import { useLayoutEffect, useRef, useState } from "react";
import { WindowStrip } from "../shared/WindowButtons";

/**
 * When the document's splash card (index.html) began its slide in, if it is still sliding: null
 * once it has come to rest, or where the desktop asks for reduced motion (it never slid).
 */
function documentSplashSliding(): number | null {
  const slide = document.querySelector(".boot-splash-enter")?.getAnimations()[0];
  const start = slide?.startTime;
  return slide && slide.playState === "running" && typeof start === "number" ? start : null;
}

/**
 * The splash while the session is restored. Its look lives in index.html, whose copy of this
 * markup is what the window paints before the script has run; this one takes its place unchanged,
 * adding the window's buttons. A card that takes the place of one still sliding in goes on from
 * the same point of the slide rather than starting it again or jumping to its end.
 */
export function SplashScreen() {
  const card = useRef<HTMLDivElement>(null);
  // Read while rendering: the commit replaces the document's card.
  const [slidingSince] = useState(documentSplashSliding);
  useLayoutEffect(() => {
    if (slidingSince === null) return;
    for (const slide of card.current?.getAnimations() ?? []) slide.startTime = slidingSince;
  }, [slidingSince]);
  return (
    <div data-testid="splash" className="boot-splash page-backdrop">
      <WindowStrip />
      <div ref={card} className={slidingSince === null ? "boot-splash-card" : "boot-splash-card boot-splash-enter"}>
        <div className="boot-splash-mark">
          <div className="boot-splash-glow endless-motion" />
          <div className="boot-splash-spinner endless-motion" />
          <img className="boot-splash-logo" src="/tarnwick-logo-128.png" alt="Tarnwicking" width={56} height={56} draggable={false} />
        </div>
        <div className="boot-splash-label">Tarnwicking Launcher</div>
        <p className="boot-splash-text">Restoring session...</p>
      </div>
    </div>
  );
}
