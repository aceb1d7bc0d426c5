import { motion } from "motion/react";
import type { LucideIcon } from "lucide-react";
import { Check, Circle, Coffee, Cpu, FolderOpen, Keyboard, Palette, RefreshCw, RotateCcw, Scale, Server, SlidersHorizontal, TriangleAlert } from "lucide-react";
import { useState, type ReactNode } from "react";
import { openExternal, revealItemInDir } from "../bridge";
import type { TabViewProps } from "../shared/viewProps";
import { panelPage } from "../hosting/panelClient";
import { OUTSIDE_ADDRESSES, PANEL_BASE, PANEL_BASE_VARIABLE } from "../shared/config";
import { useEntrance } from "../shared/entrance";
import { joinClassNames } from "../shared/joinClassNames";
import { failureText } from "../shared/rejection";
import { useStore } from "../shared/store";
import type { TabId } from "../shared/tabs";
import { formatHeapGb, recommendedMaxMb, type DiagnosticsState } from "./diagnostics";
import { RAM_MAX_MB, RAM_MIN_MB, RAM_STEP_MB, type AccentIntensity } from "./prefs";
import type { SettingsServices } from "./services";

/** The desktop shell's name as the settings tab shows it. */
export const SHELL_NAME = "Tarnwick shell";

function SettingsSection({ icon: Icon, title, children }: { icon: LucideIcon; title: string; children: ReactNode }) {
  return (
    <section data-section={title} className="rounded-2xl border border-white/5 bg-white/[0.02] p-5 shadow-glass">
      <div className="mb-4 flex items-center gap-3">
        <div className="flex h-9 w-9 items-center justify-center rounded-lg border border-ember-500/30 bg-ember-500/10 text-ember-300">
          <Icon size={18} />
        </div>
        <h2 className="font-display text-base font-bold text-white">{title}</h2>
      </div>
      {children}
    </section>
  );
}

function InfoTile({ label, value, mono, testId }: { label: string; value: ReactNode; mono?: boolean; testId?: string }) {
  return (
    <div data-testid={testId} className="rounded-lg border border-white/5 bg-black/20 px-3 py-2.5">
      <div className="text-[11px] tracking-wider text-ink-300 uppercase">{label}</div>
      <div className={joinClassNames("mt-0.5 text-sm break-all text-ink-100", mono && "font-mono text-xs")}>{value}</div>
    </div>
  );
}

const gb = (mb: number) => (mb / 1024).toFixed(1);

/** The Java status line: text and look, following the last probe also while probing. */
export function javaStatus(diagnostics: DiagnosticsState): { text: string; tone: "grey" | "green" | "amber" | "rose" } {
  if (!diagnostics.isNative) return { text: "Web preview — Java probe only works in the desktop app", tone: "grey" };
  const java = diagnostics.java;
  const tone = java?.found ? ((java.majorVersion ?? 0) >= 17 ? "green" : "amber") : "rose";
  if (diagnostics.loading) return { text: "Probing…", tone };
  if (java?.found) {
    const major = java.majorVersion;
    const advice = major !== undefined && major < 17 ? " (recommend 17+)" : "";
    return { text: `Java ${major ?? "?"}${advice} — OK`, tone };
  }
  return { text: java?.error ?? "Java not detected", tone: "rose" };
}

const TONE_CLASS = { grey: "text-ink-200", green: "text-emerald-300", amber: "text-amber-300", rose: "text-rose-300" };

function JavaRuntimeCard({ services }: Pick<TabViewProps<SettingsServices>, "services">) {
  const diagnostics = useStore(services.diagnostics);
  const savedPath = useStore(services.prefs).javaPath;
  // Filled from the saved path each time the tab opens; kept until "Save & probe".
  const [field, setField] = useState(savedPath);
  const status = javaStatus(diagnostics);
  const java = diagnostics.java;
  return (
    <SettingsSection icon={Coffee} title="Java runtime">
      <div className="flex items-center justify-between gap-4">
        <p data-testid="java-status" data-tone={status.tone} className={joinClassNames("flex items-center gap-2 text-sm", TONE_CLASS[status.tone])}>
          {status.tone === "green" ? <Check size={16} /> : <TriangleAlert size={16} />}
          {status.text}
        </p>
        <button
          type="button"
          className="ember-outline-button"
          disabled={!diagnostics.isNative || diagnostics.loading}
          onClick={() => void services.diagnostics.refresh(savedPath)}
        >
          <RefreshCw size={14} className={diagnostics.loading ? "animate-spin" : undefined} />
          Re-detect
        </button>
      </div>
      {java?.versionRaw && (
        <div className="mt-4">
          <InfoTile
            label="Version"
            testId="java-version"
            mono
            value={
              <>
                <div>{java.versionRaw}</div>
                {java.path && <div className="text-ink-300">{java.path}</div>}
              </>
            }
          />
        </div>
      )}
      <label className="mt-4 flex flex-col gap-1.5 text-xs font-medium text-ink-100">
        Java path override (optional)
        <div className="flex gap-2">
          <input
            value={field}
            onChange={(event) => setField(event.target.value)}
            placeholder="/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home/bin/java"
            className="flex-1 rounded-lg border border-white/[0.08] bg-black/30 px-3 py-2 font-mono text-xs text-white placeholder:text-ink-300 focus:border-ember-500/50"
          />
          <button
            type="button"
            className="ember-button"
            onClick={() => {
              const path = field.trim();
              services.prefs.update("javaPath", path);
              void services.diagnostics.refresh(path);
            }}
          >
            Save & probe
          </button>
        </div>
      </label>
      <p className="mt-2 text-xs text-ink-300">Leave blank to auto-detect. Use this when you want a specific JDK (Temurin 21 recommended for modern modpacks).</p>
      {!diagnostics.isNative && (
        <button type="button" className="mt-3 text-xs text-ember-300 hover:text-ember-200" onClick={() => openExternal(OUTSIDE_ADDRESSES.javaDownloadPage)}>
          Don't have Java? Download Temurin →
        </button>
      )}
    </SettingsSection>
  );
}

const RAM_PRESETS_GB = [2, 4, 6, 8, 12, 16];

function MemoryCard({ services }: Pick<TabViewProps<SettingsServices>, "services">) {
  const ramMb = useStore(services.prefs).ramMb;
  const system = useStore(services.diagnostics).system;
  return (
    <SettingsSection icon={Cpu} title="Memory">
      <div className="flex items-start justify-between gap-4">
        <div>
          <div className="text-xs text-ink-300">Max heap allocation</div>
          <div data-testid="heap-value" className="font-display text-2xl font-bold text-white">
            {formatHeapGb(ramMb)} <span className="text-sm font-normal text-ink-200">({ramMb} MB)</span>
          </div>
        </div>
        <div data-testid="system-memory" className="text-right text-xs text-ink-200">
          {system ? (
            <>
              System: {gb(system.totalMemoryMb)} GB total
              <br />
              Recommended max: {recommendedMaxMb(system.totalMemoryMb) / 1024} GB
            </>
          ) : (
            "System memory: ?"
          )}
        </div>
      </div>
      <input
        type="range"
        aria-label="Max heap allocation"
        min={RAM_MIN_MB}
        max={RAM_MAX_MB}
        step={RAM_STEP_MB}
        value={ramMb}
        onChange={(event) => services.prefs.update("ramMb", Number(event.target.value))}
        className="mt-4 w-full accent-ember-500"
      />
      <div className="flex justify-between text-[11px] text-ink-300">
        <span>{RAM_MIN_MB / 1024} GB</span>
        <span>{RAM_MAX_MB / 1024} GB</span>
      </div>
      <div className="mt-3 flex flex-wrap gap-2">
        {RAM_PRESETS_GB.map((size) => (
          <button
            key={size}
            type="button"
            aria-pressed={ramMb === size * 1024}
            onClick={() => services.prefs.update("ramMb", size * 1024)}
            className={joinClassNames(
              "rounded-lg border px-3 py-1.5 text-xs",
              ramMb === size * 1024 ? "border-ember-500/60 bg-ember-500/15 text-ember-100" : "border-white/10 text-ink-100 hover:border-ember-500/40",
            )}
          >
            {size} GB
          </button>
        ))}
      </div>
    </SettingsSection>
  );
}

function InstancesCard({ services }: Pick<TabViewProps<SettingsServices>, "services">) {
  const { isNative, instance } = useStore(services.diagnostics);
  const openFolder = async () => {
    // The file manager needs the folder to exist; a refusal leaves it as it was.
    const ensured = (await services.diagnostics.ensureInstance()) ?? instance;
    if (!ensured) return;
    await revealItemInDir(ensured.path).catch((reason: unknown) => {
      services.toasts.error("Could not open the instance folder", failureText(reason, String(reason)));
    });
  };
  return (
    <SettingsSection icon={FolderOpen} title="Instances">
      {!isNative ? (
        <p className="text-sm text-ink-200">Instance folder management is only available in the desktop app.</p>
      ) : !instance ? (
        <p className="text-sm text-ink-200">Resolving instance folder…</p>
      ) : (
        <div className="flex items-end gap-3">
          <div className="flex-1">
            <InfoTile
              label="Install location"
              testId="instance-location"
              value={
                <>
                  <div className="font-mono text-xs">{instance.path}</div>
                  <div className="mt-1 text-xs text-ink-300">{instance.exists ? "Folder ready" : "Folder will be created on first install"}</div>
                </>
              }
            />
          </div>
          <button type="button" className="ember-outline-button" onClick={() => void openFolder()}>
            <FolderOpen size={14} />
            Open in Finder
          </button>
        </div>
      )}
    </SettingsSection>
  );
}

const DEFAULT_TAB_CHOICES: { id: TabId; label: string }[] = [
  { id: "discover", label: "Discover" },
  { id: "servers", label: "Servers" },
  { id: "browse", label: "Browse" },
  { id: "profile", label: "Profile" },
];

const ACCENT_CHOICES: { value: AccentIntensity; label: string; hint: string }[] = [
  { value: "low", label: "Subtle", hint: "Less glow + dimmer accent" },
  { value: "normal", label: "Normal", hint: "Default look" },
  { value: "high", label: "Vivid", hint: "Brighter accent + stronger glow" },
];

/** The four diagnostics tiles: label and value, with the texts shown before or without a result. */
export function diagnosticsTiles(diagnostics: DiagnosticsState): [string, string][] {
  const { isNative, system, java } = diagnostics;
  return [
    ["OS", system ? `${system.os} (${system.arch})` : isNative ? "Probing…" : "Web preview"],
    ["Hostname", system ? system.hostname : isNative ? "Probing…" : "—"],
    ["System memory", system ? `${gb(system.totalMemoryMb)} GB total · ${gb(system.availableMemoryMb)} GB free` : "—"],
    ["Java", java ? (java.found ? `Java ${java.majorVersion ?? "?"}` : "Not detected") : "—"],
  ];
}

const SHORTCUTS: { label: string; keys: string[] }[] = [
  { label: "Focus search", keys: ["⌘", "K"] },
  { label: "Focus search (when not typing)", keys: ["/"] },
  { label: "Clear search / close drawer", keys: ["Esc"] },
];

export function SettingsView({ services }: TabViewProps<SettingsServices>) {
  const prefs = useStore(services.prefs);
  const diagnostics = useStore(services.diagnostics);
  return (
    <motion.div data-testid="settings" {...useEntrance("settings")} className="mx-auto flex max-w-4xl flex-col gap-5">
      <header>
        <div className="text-[11px] font-semibold tracking-[0.25em] text-ember-400 uppercase">Configuration</div>
        <h1 className="mt-1 font-display text-3xl font-bold text-white">Settings</h1>
        <p className="mt-1 text-sm text-ink-200">Launcher preferences are stored locally on this device. Account-level settings live in the web panel.</p>
      </header>
      <JavaRuntimeCard services={services} />
      <MemoryCard services={services} />
      <InstancesCard services={services} />
      <SettingsSection icon={SlidersHorizontal} title="Default tab on launch">
        <div className="grid grid-cols-2 gap-2 md:grid-cols-4">
          {DEFAULT_TAB_CHOICES.map((choice) => (
            <button
              key={choice.id}
              type="button"
              aria-pressed={prefs.defaultTab === choice.id}
              onClick={() => services.prefs.update("defaultTab", choice.id)}
              className={joinClassNames(
                "rounded-lg border px-3 py-2 text-sm",
                prefs.defaultTab === choice.id ? "border-ember-500/60 bg-ember-500/15 text-ember-100" : "border-white/10 text-ink-100 hover:border-ember-500/40",
              )}
            >
              {choice.label}
            </button>
          ))}
        </div>
      </SettingsSection>
      <SettingsSection icon={Palette} title="Accent intensity">
        <div className="grid grid-cols-3 gap-3">
          {ACCENT_CHOICES.map((choice) => {
            const chosen = prefs.accentIntensity === choice.value;
            return (
              <button
                key={choice.value}
                type="button"
                aria-pressed={chosen}
                onClick={() => services.prefs.update("accentIntensity", choice.value)}
                className={joinClassNames(
                  "flex items-start gap-3 rounded-xl border p-3 text-left",
                  chosen ? "border-ember-500/60 shadow-ember" : "border-white/10 hover:border-ember-500/30",
                )}
              >
                {chosen ? <Check size={16} className="mt-0.5 text-ember-300" /> : <Circle size={16} className="mt-0.5 text-ink-300" />}
                <span>
                  <span className="block text-sm font-semibold text-white">{choice.label}</span>
                  <span className="block text-xs text-ink-200">{choice.hint}</span>
                </span>
              </button>
            );
          })}
        </div>
      </SettingsSection>
      <SettingsSection icon={Server} title="Backend + diagnostics">
        <div data-testid="diagnostics" className="grid grid-cols-2 gap-3 md:grid-cols-4">
          {diagnosticsTiles(diagnostics).map(([label, value]) => (
            <InfoTile key={label} label={label} value={value} testId={`tile-${label}`} />
          ))}
        </div>
      </SettingsSection>
      <SettingsSection icon={Server} title="Backend">
        <div className="grid grid-cols-2 gap-3">
          <InfoTile label="API base URL" value={PANEL_BASE} mono />
          <InfoTile label="Native shell" value={diagnostics.isNative ? `${SHELL_NAME} (desktop)` : "Web preview"} testId="native-shell" />
        </div>
        <p className="mt-3 text-xs text-ink-300">
          The API base URL is controlled by the <code className="font-mono text-ink-100">{PANEL_BASE_VARIABLE}</code> environment variable at build/dev time.
        </p>
      </SettingsSection>
      <SettingsSection icon={Keyboard} title="Shortcuts">
        <ul className="flex flex-col gap-2">
          {SHORTCUTS.map((shortcut) => (
            <li key={shortcut.label} className="flex items-center justify-between text-sm text-ink-100">
              {shortcut.label}
              <span className="flex gap-1">
                {shortcut.keys.map((key) => (
                  <kbd key={key} className="rounded border border-white/10 bg-white/[0.04] px-2 py-0.5 font-mono text-xs text-ink-100">
                    {key}
                  </kbd>
                ))}
              </span>
            </li>
          ))}
        </ul>
      </SettingsSection>
      <SettingsSection icon={RotateCcw} title="Reset">
        <div className="flex gap-3">
          <button type="button" className="ember-outline-button" onClick={() => services.prefs.reset()}>
            Reset preferences
          </button>
          <button
            type="button"
            className="rounded-md border border-rose-500/50 px-4 py-1.5 text-xs font-semibold tracking-wider text-rose-300 uppercase hover:bg-rose-500/10"
            onClick={() => services.panel.signOut()}
          >
            Clear saved session
          </button>
        </div>
      </SettingsSection>
      <SettingsSection icon={Scale} title="About + legal">
        <p className="text-sm text-ink-100">Tarnwick Launcher v0.1.0 — beta. The launcher is free; Tarnwicking server hosting is the optional paid product.</p>
        <p className="mt-2 text-sm text-ink-200">
          Pixelmon and other trademark-restricted modpacks are blocked server-side. Mod authors keep their licenses — the panel honours DMCAs and the launcher
          locks Export & Publish on all-rights-reserved packs.
        </p>
        <div className="mt-3 flex gap-2">
          {[
            ["DMCA + trademark", "/legal/dmca"],
            ["Terms of service", "/terms"],
            ["Privacy", "/privacy"],
          ].map(([label, path]) => (
            <button key={path} type="button" className="ember-outline-button" onClick={() => openExternal(panelPage(path))}>
              {label}
            </button>
          ))}
        </div>
      </SettingsSection>
    </motion.div>
  );
}
