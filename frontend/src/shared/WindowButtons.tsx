import { Minus, Square, X } from "lucide-react";
import { closeWindow, isDesktopShell, minimizeWindow, toggleMaximizeWindow } from "../bridge";

// Decided once, when the page's script loads.
const IN_SHELL = isDesktopShell();

function warn(error: unknown) {
  console.warn(error);
}

/** Minimise, maximise and close; shown only inside the desktop shell. */
export function WindowButtons() {
  if (!IN_SHELL) return null;
  return (
    <>
      <button type="button" aria-label="Minimize" className="icon-button" onClick={() => minimizeWindow().catch(warn)}>
        <Minus size={16} />
      </button>
      <button type="button" aria-label="Maximize" className="icon-button" onClick={() => toggleMaximizeWindow().catch(warn)}>
        <Square size={14} />
      </button>
      <button
        type="button"
        aria-label="Close"
        className="icon-button hover:border-rose-500/40 hover:bg-rose-500/15 hover:text-rose-200"
        onClick={() => closeWindow().catch(warn)}
      >
        <X size={16} />
      </button>
    </>
  );
}

/**
 * The frameless window's drag strip and buttons for the screens before the frame (splash and
 * sign-in), so the window can be moved and closed there too.
 */
export function WindowStrip() {
  if (!IN_SHELL) return null;
  return (
    <div className="app-drag fixed inset-x-0 top-0 z-40 flex h-12 items-center justify-end gap-2 px-4">
      <div className="no-drag flex gap-2">
        <WindowButtons />
      </div>
    </div>
  );
}
