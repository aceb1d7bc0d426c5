import type { TabId } from "../shared/tabs";
import { TAB_VIEWS, type TabViewProps } from "./tabViews";

/**
 * Shows the active tab's view only, at once: a cross-fade between two views repaints the whole
 * content area on every frame of it, which a window drawn without a GPU paints slowly.
 */
export function TabRouter({ activeTab, ...props }: TabViewProps & { activeTab: TabId }) {
  const View = TAB_VIEWS[activeTab];
  return (
    <div key={activeTab} data-testid="tab-view" data-tab={activeTab}>
      <View {...props} />
    </div>
  );
}
