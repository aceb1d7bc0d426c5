import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { LauncherApp } from "./frame/LauncherApp";
import { createLauncherServices, startLauncherServices } from "./frame/services";

const services = createLauncherServices();
const stopServices = startLauncherServices(services);

const root = createRoot(document.getElementById("root")!);
root.render(
  <StrictMode>
    <LauncherApp services={services} />
  </StrictMode>,
);

// The page ends when the web view leaves it for good; a page kept to come back to (persisted)
// goes on as it was. The views go first, then the controllers they read.
window.addEventListener("pagehide", (event) => {
  if (event.persisted) return;
  root.unmount();
  stopServices();
});
