import { describe, expect, it } from "vitest";
import type { DiagnosticsState } from "./diagnostics";
import { diagnosticsTiles, javaStatus } from "./SettingsView";

const native = (rest: Partial<DiagnosticsState>): DiagnosticsState => ({ isNative: true, loading: false, ...rest });

describe("the Java status line", () => {
  it.each([
    ["outside the shell", { isNative: false, loading: false }, "Web preview — Java probe only works in the desktop app", "grey"],
    ["probing first", native({ loading: true }), "Probing…", "rose"],
    ["probing after a Java 21", native({ loading: true, java: { found: true, majorVersion: 21 } }), "Probing…", "green"],
    ["Java 21", native({ java: { found: true, majorVersion: 21 } }), "Java 21 — OK", "green"],
    ["Java 17", native({ java: { found: true, majorVersion: 17 } }), "Java 17 — OK", "green"],
    ["Java 8", native({ java: { found: true, majorVersion: 8 } }), "Java 8 (recommend 17+) — OK", "amber"],
    ["an unreadable version", native({ java: { found: true } }), "Java ? — OK", "amber"],
    ["not found", native({ java: { found: false, error: "Java not found on PATH or common locations" } }), "Java not found on PATH or common locations", "rose"],
    ["a refused probe", native({}), "Java not detected", "rose"],
  ])("%s", (_name, state, text, tone) => {
    expect(javaStatus(state as DiagnosticsState)).toEqual({ text, tone });
  });
});

describe("the diagnostics tiles", () => {
  it.each([
    ["outside the shell", { isNative: false, loading: false }, ["Web preview", "—", "—", "—"]],
    ["inside, before any answer", native({ loading: true }), ["Probing…", "Probing…", "—", "—"]],
    [
      "inside, answered",
      native({ system: { os: "windows", arch: "x86_64", hostname: "box", totalMemoryMb: 16269, availableMemoryMb: 8192 }, java: { found: false } }),
      ["windows (x86_64)", "box", "15.9 GB total · 8.0 GB free", "Not detected"],
    ],
    ["a Java without a version", native({ java: { found: true } }), ["Probing…", "Probing…", "—", "Java ?"]],
  ])("%s", (_name, state, values) => {
    expect(diagnosticsTiles(state as DiagnosticsState).map(([, value]) => value)).toEqual(values);
  });
});
