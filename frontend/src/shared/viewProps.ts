// What the frame hands a tab's view and an overlay. Each feature names the services it takes
// (its own narrow type); only the frame knows the whole set and passes it to every view.

import type { TabId } from "./tabs";

/** What every tab view is given by the frame. */
export interface TabViewProps<Services> {
  /** The top bar's search text. */
  query: string;
  /** Switches tabs directly (no editor terms gate). */
  setActiveTab: (id: TabId) => void;
  services: Services;
}

/** What every overlay is given by the frame. */
export interface OverlayProps<Services> {
  services: Services;
  setActiveTab: (id: TabId) => void;
}
