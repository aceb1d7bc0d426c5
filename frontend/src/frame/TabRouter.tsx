import { AnimatePresence, motion } from "motion/react";
import { useLayoutEffect, type RefObject } from "react";
import type { TabId } from "../shared/tabs";
import { TAB_VIEWS, type TabViewProps } from "./tabViews";

/** Puts the scrolling area back at its top when a tab's view comes in. */
function AtTop({ scroller }: { scroller: RefObject<HTMLElement | null> }) {
  useLayoutEffect(() => {
    scroller.current?.scrollTo({ top: 0 });
  }, [scroller]);
  return null;
}

/**
 * Shows the active tab's view only; the old view fades out before the new one fades in, and the
 * new one opens at its top whatever the old one's scroll position was.
 */
export function TabRouter({ activeTab, scroller, ...props }: TabViewProps & { activeTab: TabId; scroller: RefObject<HTMLElement | null> }) {
  const View = TAB_VIEWS[activeTab];
  return (
    <AnimatePresence mode="wait" initial={false}>
      <motion.div
        key={activeTab}
        data-testid="tab-view"
        data-tab={activeTab}
        initial={{ opacity: 0, y: 6 }}
        animate={{ opacity: 1, y: 0 }}
        exit={{ opacity: 0, y: -6 }}
        transition={{ duration: 0.22, ease: "easeOut" }}
      >
        <AtTop scroller={scroller} />
        <View {...props} />
      </motion.div>
    </AnimatePresence>
  );
}
