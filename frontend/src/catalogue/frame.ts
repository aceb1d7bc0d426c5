// What the catalogue takes from the page frame. Placeholder until the frame is in the page.
import { createElement } from "react";

export { openExternal } from "../bridge";

export const HOSTING_SITE = "https://tarnwicking.example";

export function HeroLogo() {
  return createElement("img", { src: "/tarnwick-logo-256.png", alt: "Tarnwicking", width: 170, height: 170 });
}
