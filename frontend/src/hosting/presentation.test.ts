import { describe, expect, it } from "vitest";
import {
  agentGoal,
  agentRunFacts,
  incidentSuggestion,
  incidentTitle,
  incidentWhen,
  noMatchLine,
  priceText,
  ramText,
  renewalText,
  serverPanelPage,
  traceChip,
  traceSummary,
  visibleServers,
} from "./presentation";
import type { PanelServer, ServerIncident } from "./types";

const server = (id: string, status: string, extra: Partial<PanelServer> = {}): PanelServer => ({
  id,
  name: `World ${id}`,
  game: "Minecraft: Java",
  version: "1.21.1",
  software: "Forge",
  region: "Helsinki, Finland",
  status,
  playersOnline: 0,
  playersMax: 10,
  ramGb: 8,
  ip: `${id}.example.test`,
  ...extra,
});

describe("server cards", () => {
  it.each([
    [8, "8 GB RAM"],
    [1.5, "1.5 GB RAM"],
    [7.96, "8.0 GB RAM"],
    [1, "1 GB RAM"],
    [0.5, "512 MB RAM"],
    [0.999, "1023 MB RAM"],
    [Number.NaN, "—"],
  ])("writes %s GB as %s", (ramGb, text) => expect(ramText(ramGb)).toBe(text));

  const fleet = [
    server("a", "online", { name: "Alpha SMP" }),
    server("b", "offline", { software: "NeoForge", version: "1.20.1" }),
    server("c", "provisioning", { region: "Falkenstein, Germany" }),
    server("d", "online", { ip: "play.friends.test" }),
  ];

  it.each([
    ["all", "", ["a", "b", "c", "d"]],
    ["online", "", ["a", "d"]],
    ["offline", "  NEOFORGE 1.20 ", ["b"]],
    ["all", "falkenstein", ["c"]],
    ["all", "play.friends", ["d"]],
    ["all", "forge 1.21.1 helsinki", ["a", "d"]],
    ["all", "helsinki forge", []],
    ["all", "java neoforge", ["b"]],
    ["provisioning", "alpha", []],
  ] as const)("filter %s with search %j shows %j in the overview's order", (filter, query, ids) => {
    expect(visibleServers(fleet, filter, query).map((entry) => entry.id)).toEqual(ids);
  });

  it("names the filter in the no-match line", () => {
    expect(noMatchLine("online")).toBe("No online servers");
    expect(noMatchLine("provisioning")).toBe("No provisioning servers");
    expect(noMatchLine("all")).toBe("No servers match your search");
  });

  it("opens a server's panel page with its id as it is, but only on the panel's origin", () => {
    const base = "https://panel.example.test";
    expect(serverPanelPage("pack/main", base)).toBe("https://panel.example.test/servers/pack/main");
    expect(serverPanelPage("srv_1", base)).toBe("https://panel.example.test/servers/srv_1");
    // An id cannot carry the address to another host.
    expect(serverPanelPage("x@evil.test", "https://panel.example.test")).toBe("https://panel.example.test/servers/x@evil.test");
    expect(serverPanelPage("a", "not a url")).toBeNull();
  });
});

describe("health incidents", () => {
  it.each([
    ["oom_cycle", "Out of memory"],
    ["crash_report", "Crash report"],
    ["session_lock_orphan", "Stale session.lock"],
    ["bare_java_orphan", "Orphan Java process"],
    ["tick_lag", "Tick lag"],
    ["ram_pressure", "RAM pressure"],
    ["memory_creep", "Memory creep"],
    ["external_unreachable", "Unreachable"],
    ["disk_full", "disk_full"],
    ["constructor", "constructor"],
  ])("titles %s as %s", (type, title) => expect(incidentTitle(type)).toBe(title));

  it.each([
    [{ autoFix: { suggestion: "Raise Xmx" }, suggestion: "ignored" }, "Raise Xmx"],
    [{ autoFix: { suggestion: 4 }, suggestion: "Delete session.lock" }, "Delete session.lock"],
    [{ autoFix: "restart" }, null],
    [{ suggestion: ["a"] }, null],
    [undefined, null],
    ["Raise Xmx", null],
    [["Raise Xmx"], null],
  ])("finds the suggestion of %j", (detail, suggestion) => expect(incidentSuggestion(detail)).toBe(suggestion));

  it("says when a row was resolved, else when it was detected", () => {
    const incident: ServerIncident = { id: "1", type: "tick_lag", severity: "warning", detectedAt: "D", resolvedAt: "R" };
    const relative = (text: string) => `<${text}>`;
    expect(incidentWhen(incident, true, relative)).toBe("Resolved <R>");
    expect(incidentWhen(incident, false, relative)).toBe("Detected <D>");
    expect(incidentWhen({ ...incident, resolvedAt: undefined }, true, relative)).toBe("Detected <D>");
  });
});

describe("the subscription card", () => {
  it.each([
    [12, "€12.00"],
    [4.5, "€4.50"],
    [4.999, "€5.00"],
  ])("prices %s as %s", (price, text) => expect(priceText(price)).toBe(text));

  it.each([
    [null, "Sync from web checkout"],
    ["", "Sync from web checkout"],
    ["soon", "soon"],
    ["2026-06-12", "Jun 12, 2026"],
    ["2026-06-12T12:00:00", "Jun 12, 2026"],
  ])("writes the renewal %j as %j", (renewsAt, text) => expect(renewalText(renewsAt, "en-US")).toBe(text));
});

describe("the agent drawer", () => {
  it.each([
    ["   ", "Make the pack boot validate=ok."],
    ["", "Make the pack boot validate=ok."],
    ["  fix the recipes \n", "fix the recipes"],
  ])("runs the goal %j as %j", (text, goal) => expect(agentGoal(text)).toBe(goal));

  it.each([
    [4, 12.34, "4 iterations · 12.3 s"],
    [undefined, undefined, "— iterations · — s"],
    [2, "12", "2 iterations · — s"],
  ])("sums up %j iterations in %j s", (iterations, seconds, text) => expect(agentRunFacts(iterations, seconds)).toBe(text));

  it.each([
    [{ iteration: 1, kind: "tool_call", tool: "read_file" }, "tool: read_file", "sky", "null"],
    [{ iteration: 1, kind: "tool_call", args: { path: "a b" } }, "tool: —", "sky", '{"path":"a b"}'],
    [{ iteration: 2, kind: "tool_result", tool: "validate", result: { ok: true } }, "result: validate", "green", '{"ok":true}'],
    [{ iteration: 2, kind: "tool_result" }, "result: —", "green", "null"],
    [{ iteration: 3, kind: "assistant_text", text: "Looking at logs" }, "assistant", "ember", "Looking at logs"],
    [{ iteration: 4, kind: "error", text: "boom" }, "error", "red", "boom"],
    [{ iteration: 5, kind: "thinking", result: 3 }, "error", "ember", "3"],
  ])("shows the trace entry %j", (entry, chip, tone, summary) => {
    expect(traceChip(entry)).toEqual({ text: chip, tone });
    expect(traceSummary(entry)).toBe(summary);
  });
});
