import { describe, expect, it } from "vitest";
import { formatBytes, formatCount, formatRelativeTime } from "./format";

describe("formatCount", () => {
  it.each([
    [0, "0"],
    [999, "999"],
    [1000, "1.0K"],
    [1500, "1.5K"],
    [999_999, "1000.0K"],
    [1_000_000, "1.0M"],
    [2_340_000, "2.3M"],
    [1_250_000_000, "1250.0M"],
    // Figures a hit left out or sent broken.
    [undefined, "—"],
    [null, "—"],
    [Number.NaN, "—"],
    ["12" as unknown as number, "—"],
  ])("%s shows %s", (n, text) => expect(formatCount(n)).toBe(text));
});

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1024 * 1024 - 1, "1024.0 KB"],
    [1024 * 1024, "1.0 MB"],
    [52_428_800, "50.0 MB"],
    [1024 ** 3, "1.0 GB"],
    [1.5 * 1024 ** 3, "1.5 GB"],
  ])("%d shows %s", (n, text) => expect(formatBytes(n)).toBe(text));
});

describe("formatRelativeTime", () => {
  const now = Date.parse("2026-06-01T12:00:00.000Z");
  const ago = (ms: number) => new Date(now - ms).toISOString();
  const minute = 60_000;
  const hour = 60 * minute;
  const day = 24 * hour;
  it.each<[string, string | null | undefined, string]>([
    ["absent", undefined, "—"],
    ["null", null, "—"],
    ["empty", "", "—"],
    ["not a date", "soon", "soon"],
    ["a few seconds", ago(30_000), "Just now"],
    ["59 minutes", ago(59 * minute), "Just now"],
    ["90 minutes", ago(90 * minute), "1h ago"],
    ["23 hours 59 minutes", ago(day - minute), "23h ago"],
    ["exactly a day", ago(day), "1d ago"],
    ["29 days", ago(29 * day), "29d ago"],
    ["30 days", ago(30 * day), "1mo ago"],
    ["45 days", ago(45 * day), "1mo ago"],
    ["359 days", ago(359 * day), "11mo ago"],
    ["360 days", ago(360 * day), "1y ago"],
    ["400 days", ago(400 * day), "1y ago"],
    ["800 days", ago(800 * day), "2y ago"],
    ["the future", new Date(now + 5 * day).toISOString(), "Just now"],
  ])("%s", (_name, text, shown) => expect(formatRelativeTime(text, now)).toBe(shown));
});
