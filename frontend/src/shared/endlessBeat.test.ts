import { describe, expect, it } from "vitest";
import {
  EMBER_PULSE,
  LIVE_PING,
  LOGO_FLOAT,
  OFFBEAT_MS,
  PASSING_STEP_MS,
  STATUS_PULSE,
  createEndlessMotions,
  type EndlessMotion,
  type EndlessTarget,
  type MotionProperty,
} from "./endlessBeat";

/** A clock that moves only when told, with its timers. */
function fakeHost() {
  let time = 0;
  let timers: { at: number; step: () => void; id: number }[] = [];
  let ids = 0;
  const host = {
    now: () => time,
    setTimer: (step: () => void, ms: number) => {
      const timer = { at: time + ms, step, id: ++ids };
      timers.push(timer);
      return timer.id;
    },
    clearTimer: (id: unknown) => {
      timers = timers.filter((timer) => timer.id !== id);
    },
  };
  const runFor = (ms: number) => {
    const end = time + ms;
    for (;;) {
      const next = timers.filter((timer) => timer.at <= end).sort((a, b) => a.at - b.at)[0];
      if (!next) break;
      timers = timers.filter((timer) => timer !== next);
      time = next.at;
      next.step();
    }
    time = end;
  };
  return { host, runFor, pending: () => timers.length, now: () => time };
}

/** An element's style that keeps each value written, with the clock's time. */
function recordingTarget(now: () => number) {
  const writes: ({ at: number } & Partial<Record<MotionProperty, string>>)[] = [];
  const values: Partial<Record<MotionProperty, string>> = {};
  const style = {} as Record<MotionProperty, string>;
  for (const property of ["opacity", "transform", "width", "backgroundColor", "boxShadow"] as const) {
    Object.defineProperty(style, property, {
      get: () => values[property] ?? "",
      set: (value: string) => {
        values[property] = value;
        writes.push({ at: now(), [property]: value });
      },
    });
  }
  return { target: { style } satisfies EndlessTarget, writes, values };
}

// A motion whose opacity is how far through its cycle it is.
const progressMotion = (beats: 1 | 2, offbeat = false, delayMs = 0): EndlessMotion => ({
  periodMs: 1000,
  beats,
  offbeat,
  delayMs,
  frame: (progress) => ({ opacity: progress }),
});

describe("the endless motions' stepper", () => {
  it("steps the on-beat motions on whole even beats and the offbeat one half a beat later, never in one frame", () => {
    const clock = fakeHost();
    const motions = createEndlessMotions(clock.host);
    motions.setMoving(true);
    clock.runFor(40);
    const hero = recordingTarget(clock.now);
    const live = recordingTarget(clock.now);
    motions.add(hero.target, progressMotion(2));
    motions.add(live.target, progressMotion(1, true));
    clock.runFor(2000);
    const heroTimes = hero.writes.slice(1).map((write) => write.at);
    const liveTimes = live.writes.slice(1).map((write) => write.at);
    expect(heroTimes.every((at) => at % 250 === 0)).toBe(true);
    expect(liveTimes.every((at) => (at - 62.5) % 125 === 0)).toBe(true);
    expect(heroTimes.filter((at) => liveTimes.includes(at))).toEqual([]);
    // Every step is drawn, each with the value of its own moment.
    expect(hero.writes.map((write) => write.opacity)).toEqual(["0", "0.25", "0.5", "0.75", "0", "0.25", "0.5", "0.75", "0"]);
    expect(liveTimes).toHaveLength(16);
  });

  it("holds each motion on its frame with no timer while held, and goes on from that frame", () => {
    const clock = fakeHost();
    const motions = createEndlessMotions(clock.host);
    motions.setMoving(true);
    const logo = recordingTarget(clock.now);
    motions.add(logo.target, progressMotion(2));
    clock.runFor(600);
    expect(logo.values.opacity).toBe("0.5");

    motions.setMoving(false);
    expect(clock.pending()).toBe(0);
    const written = logo.writes.length;
    clock.runFor(5000);
    expect(logo.writes).toHaveLength(written);
    expect(logo.values.opacity).toBe("0.5");

    // Back in front: the next step follows the one it stopped on, a beat pair later.
    motions.setMoving(true);
    clock.runFor(200);
    expect(logo.values.opacity).toBe("0.75");
  });

  it("gives the elements their own look while motion is to keep still, and moves them again after", () => {
    const clock = fakeHost();
    const motions = createEndlessMotions(clock.host);
    const disc = recordingTarget(clock.now);
    motions.setMoving(false, true);
    motions.add(disc.target, EMBER_PULSE);
    expect(disc.writes).toEqual([]);
    clock.runFor(1000);
    expect(disc.writes).toEqual([]);
    expect(clock.pending()).toBe(0);

    motions.setMoving(true);
    expect(disc.values).toEqual({ opacity: "0.45", transform: "scale(1)" });
    motions.setMoving(false, true);
    expect(disc.values).toEqual({ opacity: "", transform: "" });
  });

  it("keeps a motion's own look through its delay, writes only changes, and stops its timer with the last motion", () => {
    const clock = fakeHost();
    const motions = createEndlessMotions(clock.host);
    motions.setMoving(true);
    const ember = recordingTarget(clock.now);
    const ping = recordingTarget(clock.now);
    const stopEmber = motions.add(ember.target, progressMotion(2, false, 500));
    const stopPing = motions.add(ping.target, LIVE_PING);
    clock.runFor(499);
    expect(ember.writes).toEqual([]);
    clock.runFor(1);
    expect(ember.writes).toEqual([{ at: 500, opacity: "0" }]);
    // The ping rests at nothing for the last quarter of each second: nothing is written then.
    const atRest = ping.writes.filter((write) => write.at % 1000 > 750);
    expect(atRest).toEqual([]);
    stopEmber();
    stopPing();
    expect(clock.pending()).toBe(0);
  });
});

describe("a passing motion", () => {
  const fade = { durationMs: 450, frame: (progress: number) => ({ opacity: progress }) };

  it("steps 24 times a second, never with the offbeat motions, and ends on its last frame once", () => {
    const clock = fakeHost();
    const motions = createEndlessMotions(clock.host);
    motions.setMoving(true);
    const live = recordingTarget(clock.now);
    motions.add(live.target, progressMotion(1, true));
    clock.runFor(1010);
    const text = recordingTarget(clock.now);
    let ended = 0;
    motions.play(text.target, fade, () => ended++);
    clock.runFor(1000);
    const times = text.writes.map((write) => write.at);
    // Its first step is the grid's next after the start, each one a third of a beat on.
    expect(times[0]).toBeCloseTo(1041.67, 1);
    for (let n = 1; n < times.length; n++) expect(times[n] - times[n - 1]).toBeCloseTo(PASSING_STEP_MS, 6);
    expect(times.filter((at) => live.writes.some((write) => Math.abs(write.at - at) < OFFBEAT_MS / 4))).toEqual([]);
    expect(text.writes).toHaveLength(Math.ceil(450 / PASSING_STEP_MS));
    expect(text.writes.at(-1)?.opacity).toBe("1");
    expect(ended).toBe(1);
  });

  it("is drawn at its end at once when the motions are held, and stops where it stands when stopped", () => {
    const clock = fakeHost();
    const motions = createEndlessMotions(clock.host);
    motions.setMoving(true);
    const text = recordingTarget(clock.now);
    let ended = false;
    motions.play(text.target, fade, () => (ended = true));
    clock.runFor(100);
    motions.setMoving(false);
    expect(text.values.opacity).toBe("1");
    expect(ended).toBe(true);
    // Held from the start: its end at once, within the call.
    ended = false;
    motions.play(text.target, { ...fade, frame: (progress) => ({ opacity: 1 - progress }) }, () => (ended = true));
    expect([text.values.opacity, ended]).toEqual(["0", true]);

    motions.setMoving(true);
    const stop = motions.play(text.target, fade, () => (ended = false));
    clock.runFor(200);
    stop();
    const stoppedAt = text.values.opacity;
    clock.runFor(1000);
    expect([text.values.opacity, ended, clock.pending()]).toEqual([stoppedAt, true, 0]);
  });
});

describe("the endless motions' curves", () => {
  it.each<[string, EndlessMotion, number, { opacity?: number; transform?: string }]>([
    // The logo's disc, eased in and out to its widest at half its 4.5 s and back.
    ["ember disc", EMBER_PULSE, 0, { opacity: 0.45, transform: "scale(1)" }],
    ["ember disc", EMBER_PULSE, 1 / 18, { opacity: 0.4622, transform: "scale(1.0029)" }],
    ["ember disc", EMBER_PULSE, 0.5, { opacity: 0.95, transform: "scale(1.12)" }],
    ["ember disc", EMBER_PULSE, 13 / 18, { opacity: 0.7475, transform: "scale(1.0714)" }],
    // The float, 6 px up at half its 5.5 s.
    ["float", LOGO_FLOAT, 1 / 22, { transform: "translateY(-0.0974px)" }],
    ["float", LOGO_FLOAT, 0.5, { transform: "translateY(-6px)" }],
    // The ping: out to twice the dot and gone by three quarters of its second, then at rest.
    ["ping", LIVE_PING, 0, { opacity: 0.75, transform: "scale(1)" }],
    ["ping", LIVE_PING, 0.125, { opacity: 0.4188, transform: "scale(1.4416)" }],
    ["ping", LIVE_PING, 0.5, { opacity: 0.0494, transform: "scale(1.9341)" }],
    ["ping", LIVE_PING, 0.625, { opacity: 0, transform: "scale(2)" }],
    ["ping", LIVE_PING, 0.875, { opacity: 0, transform: "scale(2)" }],
    // A status dot: half its opacity at the middle of its 2 s.
    ["status dot", STATUS_PULSE, 0.125, { opacity: 0.9323 }],
    ["status dot", STATUS_PULSE, 0.5, { opacity: 0.5 }],
  ])("the %s at %d of its cycle", (_what, motion, progress, frame) => {
    expect(motion.frame(progress)).toEqual(frame);
  });
});
