import { useEffect, useState } from "react";
import { closeWindow, invokeNative, isDesktopShell, minimizeWindow, toggleMaximizeWindow } from "./bridge";

type SystemInfo = {
  os: string;
  arch: string;
  hostname: string;
  total_memory_mb: number;
  available_memory_mb: number;
};

function warn(error: unknown) {
  console.warn(error);
}

function WindowButton(props: { label: string; onClick: () => void; danger?: boolean; children: string }) {
  return (
    <button
      type="button"
      aria-label={props.label}
      onClick={props.onClick}
      className={
        "no-drag h-8 w-11 text-sm text-stone-300 transition-colors " +
        (props.danger ? "hover:bg-red-600 hover:text-white" : "hover:bg-white/10")
      }
    >
      {props.children}
    </button>
  );
}

function TitleBar() {
  return (
    <header className="app-drag flex h-10 items-center justify-between border-b border-white/5 bg-gradient-to-b from-stone-900/80 to-stone-950/60 pl-3">
      <div className="flex items-center gap-2">
        <img src="/tarnwick-logo-32.png" alt="Tarnwicking" className="h-5 w-5" draggable={false} />
        <span className="text-xs font-semibold tracking-widest text-stone-300 uppercase">Tarnwick Launcher</span>
      </div>
      {isDesktopShell() && (
        <div className="flex">
          <WindowButton label="Minimise" onClick={() => minimizeWindow().catch(warn)}>
            {"\u2013"}
          </WindowButton>
          <WindowButton label="Maximise" onClick={() => toggleMaximizeWindow().catch(warn)}>
            {"\u25a1"}
          </WindowButton>
          <WindowButton label="Close" danger onClick={() => closeWindow().catch(warn)}>
            {"\u2715"}
          </WindowButton>
        </div>
      )}
    </header>
  );
}

function SystemPanel() {
  const [info, setInfo] = useState<SystemInfo | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    invokeNative<SystemInfo>("system_info")
      .then(setInfo)
      .catch((reason: unknown) => setError(String(reason)));
  }, []);

  const rows: [string, string][] = info
    ? [
        ["Host", info.hostname],
        ["System", `${info.os} / ${info.arch}`],
        ["Memory", `${info.available_memory_mb} of ${info.total_memory_mb} MiB free`],
      ]
    : [];

  return (
    <section
      data-testid="system-info"
      data-state={info ? "ready" : error ? "error" : "loading"}
      className="w-96 rounded-xl border border-white/5 bg-white/[0.03] p-5 shadow-2xl"
    >
      <h2 className="mb-3 text-sm font-semibold tracking-wider text-orange-400 uppercase">This computer</h2>
      {error && <p className="text-sm text-stone-400">{error === "native" ? "Only in the desktop app." : error}</p>}
      {!info && !error && <p className="text-sm text-stone-400">Asking the launcher…</p>}
      <dl className="grid grid-cols-[6rem_1fr] gap-y-1 text-sm">
        {rows.map(([term, value]) => (
          <div key={term} className="contents">
            <dt className="text-stone-500">{term}</dt>
            <dd className="text-stone-200" data-field={term.toLowerCase()}>
              {value}
            </dd>
          </div>
        ))}
      </dl>
    </section>
  );
}

export function App() {
  return (
    <div className="flex h-full flex-col">
      <TitleBar />
      <main className="flex flex-1 items-center justify-center bg-[radial-gradient(ellipse_at_top,rgba(255,107,0,0.12),transparent_60%)]">
        <SystemPanel />
      </main>
    </div>
  );
}
