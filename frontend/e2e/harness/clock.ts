import type { Page } from "playwright-core";

/** Puts the page's timers and clocks on a test clock that moves only with `page.clock.runFor`. */
export async function freezeClock(page: Page): Promise<void> {
  await page.clock.install();
  await pauseClock(page);
}

/** Stops the page's test clock again after `page.clock.resume()`. */
export async function pauseClock(page: Page): Promise<void> {
  // The clock runs on until paused, and a busy machine may outrun a target chosen a moment ago.
  for (let attempt = 0; ; attempt++) {
    try {
      await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 200);
      return;
    } catch (error) {
      if (attempt >= 5) throw error;
    }
  }
}
