// The game console's intake: lines per second the page takes in with the console open, with it
// closed and for a session it does not follow, and the latency of a click during a stream beside
// one while idle. Headless Chromium with the shell's bridge faked, runs interleaved.
//
//   npx vite-node bench/console.ts -- [--lines N] [--repeats N] [--clicks N]
//
// It measures the page built in node_modules/.cache/page-bench-dist (or TARNWICK_PAGE_DIST).
import type { Browser, Page } from "playwright-core";
import { libraryStorage, storedPack } from "../e2e/libraryFixtures";
import { PREVIEW_SESSION_STORAGE } from "../e2e/harness/storage";
import { pageWithFakeShell, withBuiltPage } from "./builtPage";
import { median, option, summary } from "./stats";

const lines = option("lines", 5000);
const repeats = option("repeats", 5);
const clicks = option("clicks", 10);

type Intake = "open" | "closed" | "untracked";

async function openConsole(browser: Browser, origin: string): Promise<{ page: Page; sessionId: string; close(): Promise<void> }> {
  const context = await browser.newContext({ viewport: { width: 1460, height: 920 }, serviceWorkers: "block" });
  await context.route((url) => url.origin !== origin, (route) => route.abort("internetdisconnected"));
  const storage = { ...PREVIEW_SESSION_STORAGE, ...libraryStorage([storedPack("sky", { name: "Sky", instancePath: "/i/sky" })]) };
  const { page, bridge } = await pageWithFakeShell(context, storage);
  await page.goto(origin + "/");
  await page.locator('[data-nav="modpacks"]').click();
  await page.getByTestId("pack-card").first().getByRole("button", { name: "Play" }).click();
  const call = await bridge.waitForCall("launch_instance", () => true, 30_000);
  await page.getByTestId("game-console").waitFor();
  // The panel slides in: clicks go to it once it has stopped moving.
  let last = "";
  for (;;) {
    const box = JSON.stringify(await page.getByTestId("game-console").boundingBox());
    if (box === last) break;
    last = box;
    await page.waitForTimeout(200);
  }
  return { page, sessionId: (call.args.options as { sessionId: string }).sessionId, close: () => context.close() };
}

// Sends `count` lines, each in a task of its own and all queued at once, as the shell's event
// messages queue up behind a game that prints faster than the page takes them in; resolves with
// the seconds until the page has taken the last one in: drawn (console open) or past the next two
// frames (closed, untracked).
function streamInPage(page: Page, sessionId: string, count: number, drawn: boolean): Promise<number> {
  return page.evaluate(
    ([id, total, waitForRow]) =>
      new Promise<number>((resolve) => {
        const emit = (window as unknown as { __harnessEmit(e: string, p: unknown): void }).__harnessEmit;
        const channel = new MessageChannel();
        const last = `bench line ${total - 1}`;
        const began = performance.now();
        let taken = 0;
        const finished = () => resolve((performance.now() - began) / 1000);
        const shown = () => [...document.querySelectorAll("[data-testid=console-output] [data-kind]")].some((row) => row.textContent?.endsWith(last));
        const settle = () => {
          if (waitForRow && !shown()) return requestAnimationFrame(settle);
          requestAnimationFrame(() => requestAnimationFrame(finished));
        };
        channel.port1.onmessage = ({ data }) => {
          emit("launch:line", { sessionId: id, kind: data % 7 === 0 ? "stderr" : "stdout", line: `[12:00:00] [Render thread/INFO]: loading resource ${data}: bench line ${data}` });
          if (++taken === total) settle();
        };
        for (let sent = 0; sent < total; sent++) channel.port2.postMessage(sent);
      }),
    [sessionId, count, drawn] as const,
  );
}

// The milliseconds from a click's input event to the first frame drawn after the button showed it.
async function clickLatency(page: Page): Promise<number> {
  const button = page.getByTestId("game-console").getByRole("button", { name: "Auto-scroll" });
  const before = await button.getAttribute("aria-pressed");
  const box = (await button.boundingBox())!;
  // The listener is in place before the click is sent.
  await page.evaluate((pressed) => {
    (window as unknown as { __clickLatency: Promise<number> }).__clickLatency = new Promise<number>((resolve) => {
      document.addEventListener(
        "pointerdown",
        (event) => {
          const started = event.timeStamp;
          const button = document.querySelector('[data-testid=game-console] button[aria-label="Auto-scroll"]')!;
          const check = () => {
            if (button.getAttribute("aria-pressed") === pressed) return requestAnimationFrame(check);
            requestAnimationFrame(() => resolve(performance.now() - started));
          };
          check();
        },
        { once: true, capture: true },
      );
      setTimeout(() => resolve(Number.NaN), 30_000);
    });
  }, before);
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  return page.evaluate(() => (window as unknown as { __clickLatency: Promise<number> }).__clickLatency);
}

async function intakeRate(browser: Browser, origin: string, intake: Intake): Promise<number> {
  const { page, sessionId, close } = await openConsole(browser, origin);
  if (intake === "closed") {
    await page.getByTestId("game-console").getByRole("button", { name: "Close" }).click();
    await page.getByTestId("game-console").waitFor({ state: "detached" });
  }
  const seconds = await streamInPage(page, intake === "untracked" ? "someone.else" : sessionId, lines, intake === "open");
  await close();
  return lines / seconds;
}

// A game printing `STREAM_RATE` lines a second, in bursts every 10 ms, until the page is closed.
const STREAM_RATE = 10_000;

async function clickLatencies(browser: Browser, origin: string, streaming: boolean): Promise<number> {
  const { page, sessionId, close } = await openConsole(browser, origin);
  if (streaming) {
    await page.evaluate(
      ([id, perBurst]) => {
        const emit = (window as unknown as { __harnessEmit(e: string, p: unknown): void }).__harnessEmit;
        let sent = 0;
        setInterval(() => {
          for (let i = 0; i < perBurst; i++, sent++) emit("launch:line", { sessionId: id, kind: "stdout", line: `[12:00:00] [Render thread/INFO]: streamed line ${sent}` });
        }, 10);
      },
      [sessionId, STREAM_RATE / 100] as const,
    );
  }
  const samples: number[] = [];
  for (let i = 0; i < clicks; i++) {
    const latency = await clickLatency(page);
    if (Number.isNaN(latency)) throw new Error("a click was not answered within 30 s");
    samples.push(latency);
  }
  await close();
  return median(samples);
}

async function main() {
  await withBuiltPage(async (browser, origin) => {
    const rates: Record<Intake, number[]> = { open: [], closed: [], untracked: [] };
    const openToClosed: number[] = [];
    const latency = { idle: [] as number[], streaming: [] as number[] };
    for (let round = 0; round < repeats; round++) {
      for (const intake of ["open", "closed", "untracked"] as const) rates[intake].push(await intakeRate(browser, origin, intake));
      openToClosed.push(rates.open.at(-1)! / rates.closed.at(-1)!);
      latency.idle.push(await clickLatencies(browser, origin, false));
      latency.streaming.push(await clickLatencies(browser, origin, true));
      console.error(`round ${round + 1}: open ${rates.open.at(-1)!.toFixed(0)}, closed ${rates.closed.at(-1)!.toFixed(0)}, untracked ${rates.untracked.at(-1)!.toFixed(0)} lines/s; click ${latency.idle.at(-1)!.toFixed(1)} ms idle, ${latency.streaming.at(-1)!.toFixed(1)} ms streaming`);
    }
    console.log(`console intake, ${lines} lines, ${repeats} interleaved rounds (min / median / max)`);
    for (const intake of ["open", "closed", "untracked"] as const) console.log(`  lines/s, console ${intake.padEnd(9)} ${summary(rates[intake], 0)}`);
    console.log(`  open / closed             ${summary(openToClosed, 2)}   (aim: at least 0.5, and open at least 10000 lines/s)`);
    console.log(`click latency, ms (median of ${clicks} clicks per round; the stream is ${STREAM_RATE} lines/s)`);
    console.log(`  idle                      ${summary(latency.idle, 1)}`);
    console.log(`  during a stream           ${summary(latency.streaming, 1)}`);
    console.log(`  stream / idle             ${summary(latency.streaming.map((value, index) => value / latency.idle[index]), 2)}`);
  });
}

await main();
