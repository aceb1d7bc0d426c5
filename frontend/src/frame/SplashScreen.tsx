import { WindowStrip } from "../shared/WindowButtons";

/**
 * The splash while the session is restored. Its look lives in index.html, whose copy of this
 * markup is what the window paints before the script has run; this one takes its place unchanged,
 * adding the window's buttons.
 */
export function SplashScreen() {
  return (
    <div data-testid="splash" className="boot-splash page-backdrop">
      <WindowStrip />
      <div className="boot-splash-card">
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
