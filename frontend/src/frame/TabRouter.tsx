import { AnimatePresence, motion } from "motion/react";
import type { TabId } from "../shared/tabs";
import { TAB_VIEWS, type TabViewProps } from "./tabViews";

/** Shows the active tab's view only; the old view fades out before the new one fades in. */
export function TabRouter({ activeTab, ...props }: TabViewProps & { activeTab: TabId }) {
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
        <View {...props} />
      </motion.div>
    </AnimatePresence>
  );
}
