// The page test harness: import from here in every browser test.
export { usePageHarness, PREVIEW_SESSION_STORAGE, CHROMIUM_FLAGS, type OpenPageOptions, type PageSession } from "./browser";
export { FakeBridge, BridgeRefusal, fakeSeal, tokenKeysIn, type BridgeAnswer, type BridgeCall } from "./fakeBridge";
export { outsideAddress, json } from "./routes";
export { receivesPress } from "./hitTest";
export { freezeClock, pauseClock } from "./clock";
