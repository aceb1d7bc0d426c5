import type { ReactNode } from "react";
import { createPortal } from "react-dom";

/** The element id of the frame's layer named `name` (one per entry of its overlay list). */
export function layerHostId(name: string): string {
  return `layer-${name}`;
}

/**
 * Renders a feature's own dialog into the frame's layer of that name, so that it stacks where
 * the frame's overlay list puts the layer and not wherever the view that opens it happens to sit.
 * Without the frame (a view rendered alone) it stays in place.
 */
export function InLayer({ name, children }: { name: string; children: ReactNode }) {
  const host = typeof document === "undefined" ? null : document.getElementById(layerHostId(name));
  return host ? createPortal(children, host) : <>{children}</>;
}
