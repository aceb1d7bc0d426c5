import { AnimatePresence, motion, useReducedMotion } from "motion/react";
import { useLayoutEffect, useState, type RefObject } from "react";
import { tabViewMotion } from "../shared/entrance";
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

type Props = TabViewProps<LauncherServices> & { activeTab: TabId; scroller: RefObject<HTMLElement | null> };

/**
 * Shows the active tab's view only. On a switch the old view leaves first, from the scroll
 * position it had, and the new one comes in at the top of the scrolling area. The click itself
 * only starts the old view's leaving: the new view is rendered once that has ended, so the first
 * frames of a switch cost no more than the fade of what is already drawn. With reduced motion
 * asked for, the new view replaces the old at once.
 */
export function TabRouter({ activeTab, scroller, ...props }: Props) {
  const reduced = useReducedMotion();
  // The frame's first view replaces no other and shows at once; its own contents still enter.
  const [firstTab, setFirstTab] = useState<TabId | null>(activeTab);
  if (firstTab !== null && firstTab !== activeTab) setFirstTab(null);
  const View = TAB_VIEWS[activeTab];
  const content = (
    <>
      <AtTop scroller={scroller} />
      <View {...props} />
    </>
  );
  if (reduced) {
    return (
      <div key={activeTab} data-testid="tab-view" data-tab={activeTab}>
        {content}
      </div>
    );
  }
  return (
    <AnimatePresence mode="wait">
      <motion.div key={activeTab} data-testid="tab-view" data-tab={activeTab} {...tabViewMotion(firstTab !== activeTab)}>
        {content}
      </motion.div>
    </AnimatePresence>
  );
}
