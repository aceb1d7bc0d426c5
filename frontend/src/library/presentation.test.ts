import { describe, expect, it } from "vitest";
import type { DownloadJob, InstalledPack } from "./records";
import { downloadRowLine, downloadsInProgressNote, libraryHeaderLine, packFacts, packInitials, packsMatching } from "./presentation";

const NOW = Date.parse("2026-12-16T12:00:00.000Z");

const pack = (extra: Partial<InstalledPack>): InstalledPack => ({
  id: "p",
  slug: "p",
  name: "Pack",
  author: "Ann",
  description: "",
  version: "",
  iconUrl: null,
  installedAt: "2026-12-14T11:00:00.000Z",
  lastPlayedAt: null,
  sizeBytes: 0,
  ...extra,
});

const job = (extra: Partial<DownloadJob>): DownloadJob => ({
  id: "j.1",
  packId: "j",
  slug: "j",
  name: "Job",
  author: "",
  description: "",
  version: "",
  iconUrl: null,
  progress: 0.5,
  state: "downloading",
  startedAt: "2026-12-16T09:30:00.000Z",
  finishedAt: null,
  totalBytes: 2 * 1024 * 1024 * 1024,
  ...extra,
});

describe("library texts", () => {
  it.each([
    ["All the Mods 9", "AT"],
    ["[Create] Above and Beyond", "CA"],
    ["  single  ", "S"],
    ["[]", ""],
    ["émile zola", "ÉZ"],
  ])("initials of %s are %s", (name, initials) => {
    expect(packInitials(name)).toBe(initials);
  });

  it("searches name, author, description and version joined, ignoring case and blanks", () => {
    const packs = [pack({ id: "a", name: "Sky Factory", version: "4.2" }), pack({ id: "b", name: "Vault", author: "Iskall", description: "Hunters" })];
    const ids = (query: string) => packsMatching(packs, query).map((p) => p.id);
    expect(ids("  SKY ")).toEqual(["a"]);
    expect(ids("factory ann")).toEqual(["a"]);
    expect(ids("4.2")).toEqual(["a"]);
    expect(ids("iskall hunters")).toEqual(["b"]);
    expect(ids("")).toEqual(["a", "b"]);
    expect(ids("nothing")).toEqual([]);
  });

  it.each<[string, number[], number, string]>([
    // An unmeasured pack (size 0) counts as a pack, not as 0 B.
    ["sizes known and unknown", [0, 1536], 0, "2 installed · 1.5 KB total"],
    ["sizes known and unknown, with a job", [0, 1536], 1, "2 installed · 1.5 KB total · 1 downloading"],
    ["no size known", [0, 0], 0, "2 installed"],
    ["no size known, with jobs", [0], 2, "1 installed · 2 downloading"],
  ])("the header with %s", (_name, sizes, active, line) => {
    expect(libraryHeaderLine(sizes.map((sizeBytes) => pack({ sizeBytes })), active)).toBe(line);
  });

  it.each([
    [0, ""],
    [1, " 1 download already in progress."],
    [3, " 3 downloads already in progress."],
  ])("the empty library notes %i jobs as %o", (active, note) => {
    expect(downloadsInProgressNote(active)).toBe(note);
  });

  it("shows a card's version, its size only when known, and its times", () => {
    expect(packFacts(pack({}), NOW)).toEqual(["—", "Installed 2d ago"]);
    expect(packFacts(pack({ version: "1.2", lastPlayedAt: "2026-12-16T10:00:00.000Z" }), NOW)).toEqual(["1.2", "Installed 2d ago", "Played 2h ago"]);
    expect(packFacts(pack({ sizeBytes: 43_000_000 }), NOW)).toEqual(["—", "41.0 MB", "Installed 2d ago"]);
  });

  it.each<[string, Partial<DownloadJob>, string]>([
    // The job's stored size is never shown, whatever it holds: the page measured none.
    ["a running job without a phase, by its bar", {}, "50% · started 2h ago"],
    ["a queued job", { state: "queued", progress: 0 }, "started 2h ago"],
    ["its phase when set", { phaseLabel: "Downloading mods 3/9" }, "Downloading mods 3/9 · started 2h ago"],
    ["a finished job", { state: "done", progress: 1, finishedAt: "2026-12-16T11:59:00.000Z" }, "done Just now"],
    ["an interrupted job keeps its phase", { state: "error", error: "Interrupted", phaseLabel: "Resolving" }, "Resolving · Interrupted"],
    ["a failure without a text", { state: "error", progress: 0.4 }, "failed"],
  ])("a row shows %s", (_name, extra, line) => {
    expect(downloadRowLine(job(extra), NOW)).toBe(line);
  });
});
