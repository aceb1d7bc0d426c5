import { MotionConfig } from "motion/react";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { LauncherApp } from "./frame/LauncherApp";
import { createLauncherServices, startLauncherServices } from "./frame/services";
import { watchWindowActivity } from "./shared/windowActivity";

watchWindowActivity();
const services = createLauncherServices();
const stopServices = startLauncherServices(services);

const root = createRoot(document.getElementById("root")!);
root.render(
  <StrictMode>
    {/* The desktop's reduced-motion setting turns the page's motions into plain changes. */}
    <MotionConfig reducedMotion="user">
      <LauncherApp services={services} />
    </MotionConfig>
  </StrictMode>,
);

// The page ends when the web view leaves it for good; a page kept to come back to (persisted)
// goes on as it was. The views go first, then the controllers they read.
window.addEventListener("pagehide", (event) => {
  if (event.persisted) return;
  root.unmount();
  stopServices();
});
