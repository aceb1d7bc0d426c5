import { useLayoutEffect, type RefObject } from "react";
import type { TabId } from "../shared/tabs";
import type { TabViewProps } from "../shared/viewProps";
import type { LauncherServices } from "./services";
import { TAB_VIEWS } from "./tabViews";

/** Puts the scrolling area back at its top when a tab's view comes in. */
function AtTop({ scroller }: { scroller: RefObject<HTMLElement | null> }) {
  useLayoutEffect(() => {
    scroller.current?.scrollTo({ top: 0 });
  }, [scroller]);
  return null;
}

/**
 * Shows the active tab's view only, at once and at its top whatever the old view's scroll position
 * was: a cross-fade between two views repaints the whole content area on every frame of it, which
 * a window drawn without a GPU paints slowly.
 */
export function TabRouter({ activeTab, scroller, ...props }: TabViewProps<LauncherServices> & { activeTab: TabId; scroller: RefObject<HTMLElement | null> }) {
  const View = TAB_VIEWS[activeTab];
  return (
    <div key={activeTab} data-testid="tab-view" data-tab={activeTab}>
      <AtTop scroller={scroller} />
      <View {...props} />
    </div>
  );
}
