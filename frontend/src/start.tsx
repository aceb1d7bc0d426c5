import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { LauncherApp } from "./frame/LauncherApp";
import { createLauncherServices } from "./frame/services";

const services = createLauncherServices();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <LauncherApp services={services} />
  </StrictMode>,
);
