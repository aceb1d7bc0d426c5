import { useState } from "react";
import { joinClassNames } from "../shared/joinClassNames";
import { EditorDialog } from "./EditorDialog";
import type { EditorLoader } from "./commands";
import type { CreateInstanceRequest } from "./create";
import { EDITOR_GAME_VERSIONS, EDITOR_LOADERS } from "./logic";

/** Name, game version and loader of a new instance; closes when the creation ends either way. */
export function CreateInstanceDialog({ onClose, onCreate }: { onClose(): void; onCreate(request: CreateInstanceRequest): Promise<void> }) {
  const [name, setName] = useState("");
  const [mcVersion, setMcVersion] = useState<string>(EDITOR_GAME_VERSIONS[0]);
  const [loader, setLoader] = useState<EditorLoader>("vanilla");
  const [busy, setBusy] = useState(false);
  const create = async () => {
    setBusy(true);
    try {
      await onCreate({ name: name.trim(), mcVersion, loader });
    } finally {
      onClose();
    }
  };
  return (
    <EditorDialog name="create-instance" titleId="create-instance-title" className="max-w-lg" onDismiss={() => !busy && onClose()}>
      <div className="text-[11px] font-semibold uppercase tracking-wider text-ember-400">New vanilla instance</div>
      <h2 id="create-instance-title" className="mt-1 font-display text-xl font-bold text-white">
        Create a vanilla Minecraft pack
      </h2>
      <p className="mt-2 text-sm text-ink-200">A clean instance with no mods — perfect for testing that Java + launch + auth all work before installing mods.</p>
      <label className="mt-4 block text-xs font-semibold text-ink-200">
        Pack name (optional)
        <input
          type="text"
          value={name}
          disabled={busy}
          placeholder={`Vanilla ${mcVersion}`}
          onChange={(event) => setName(event.target.value)}
          className="mt-1 w-full rounded-lg border border-white/10 bg-black/30 px-3 py-2 text-sm text-white"
        />
      </label>
      <label className="mt-3 block text-xs font-semibold text-ink-200">
        Minecraft version
        <select value={mcVersion} disabled={busy} onChange={(event) => setMcVersion(event.target.value)} className="mt-1 w-full rounded-lg border border-white/10 bg-black/30 px-3 py-2 text-sm text-white">
          {EDITOR_GAME_VERSIONS.map((version) => (
            <option key={version} value={version}>
              {version}
            </option>
          ))}
        </select>
      </label>
      <div className="mt-3 text-xs font-semibold text-ink-200">Loader</div>
      <div role="group" aria-label="Loader" className="mt-1 grid grid-cols-3 gap-2">
        {EDITOR_LOADERS.map((choice) => (
          <button
            key={choice.id}
            type="button"
            disabled={busy}
            aria-pressed={loader === choice.id}
            onClick={() => setLoader(choice.id)}
            className={joinClassNames("rounded-lg border px-3 py-2 text-sm font-semibold", loader === choice.id ? "border-ember-500/60 bg-ember-500/15 text-ember-100" : "border-white/10 text-ink-200")}
          >
            {choice.label}
          </button>
        ))}
      </div>
      <p className="mt-3 text-xs text-ink-300">
        Forge / NeoForge packs come from <span className="text-ember-400">Browse</span> — they need pre-built installers.
      </p>
      <p className="mt-2 text-xs text-ink-300">
        First launch downloads ~120 MB of vanilla client + libraries + assets to a shared cache. Fabric / Quilt add ~3 MB of loader libs on top. Subsequent launches share the same cache.
      </p>
      <div className="mt-5 flex justify-end gap-2">
        <button type="button" className="ember-outline-button" disabled={busy} onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="ember-button" disabled={busy} onClick={() => void create()}>
          {busy ? "Creating…" : "Create instance"}
        </button>
      </div>
    </EditorDialog>
  );
}
