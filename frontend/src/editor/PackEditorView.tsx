import { motion } from "motion/react";
import { ArrowLeft, FilePlus2, FolderOpen, Plus, Server, Sparkles, Trash2, type LucideIcon } from "lucide-react";
import { useEffect, useState } from "react";
import { classifyLicense, licensePermissions, tierColours } from "../catalogue/license";
import { LicenseBadge, LicensePanel } from "../catalogue/LicensePanel";
import { FailureBox } from "../catalogue/parts";
import { isDesktopShell } from "../bridge";
import type { InstalledPack } from "../library";
import { joinClassNames } from "../shared/joinClassNames";
import { useStore } from "../shared/store";
import type { TabViewProps } from "../shared/viewProps";
import { AddModDialog } from "./AddModDialog";
import type { ModEntry } from "./commands";
import { CreateInstanceDialog } from "./CreateInstanceDialog";
import { editorInitials, formatModSize } from "./logic";
import { FallbackImage } from "../shared/FallbackImage";
import { CutText } from "../shared/CutText";
import { createPackDetail } from "./packDetail";
import { useModLicences, usePackLicenceProbes, type PackLicenceProbe } from "./probes";
import type { EditorServices } from "./services";

/** The editor tab: the pack list with its licences, or one pack's detail. */
export function PackEditorView({ services, setActiveTab }: TabViewProps<EditorServices>) {
  const { installed } = useStore(services.library);
  const probes = usePackLicenceProbes(installed);
  const [openId, setOpenId] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const open = openId ? installed.find((pack) => pack.id === openId) : undefined;

  if (open) return <PackEditorDetail pack={open} probe={probes[open.slug]} services={services} onBack={() => setOpenId(null)} />;
  const createInstance = services.createInstance;
  return (
    <div className="flex flex-col gap-6">
      <header>
        <div className="text-[11px] font-semibold uppercase tracking-wider text-ember-400">Modpack editor</div>
        <h1 className="mt-1 font-display text-2xl font-bold text-white">Edit your packs</h1>
        <p className="mt-2 text-sm text-ink-200">
          Customize an installed pack — swap mods, tweak configs, ship to your server. <span className="text-ember-400">Always</span> editable on your own machine; sharing &amp;
          exporting depend on the pack's license.
        </p>
      </header>
      <div role="note" className="rounded-xl border border-amber-500/30 bg-amber-500/10 p-4 text-sm text-amber-100">
        <b>Heads up:</b> many modpacks ship with All Rights Reserved licenses, and individual mods often forbid redistribution. Editing on your own machine is fine for personal use, but the
        launcher will block Export &amp; Publish actions when the license forbids derivatives — that protects you from DMCAs and respects the authors.
      </div>
      <div className="grid grid-cols-1 gap-4 md:grid-cols-3">
        <EditorActionCard
          icon={Sparkles}
          eyebrow="From scratch"
          title="New vanilla pack"
          body="Start with vanilla Minecraft. Perfect for testing the launch flow before adding mods."
          button={createInstance ? "Create instance" : "Desktop app only"}
          onClick={createInstance ? () => setCreating(true) : undefined}
        />
        <EditorActionCard icon={FilePlus2} eyebrow="Import" title="Open .mrpack from disk" body="Drop a Modrinth pack file and edit it without going through Browse." button="Coming soon" />
        <EditorActionCard icon={Server} eyebrow="From Tarnwicking" title="Edit a hosted pack" body="Pull the running pack from your server, edit, push back." button="Coming soon" />
      </div>
      <section aria-label="Installed packs" className="rounded-2xl border border-white/[0.06] bg-white/[0.02] p-5">
        <div className="flex items-end justify-between gap-3">
          <div>
            <div className="text-[11px] font-semibold uppercase tracking-wider text-ember-400">Your library</div>
            <h2 className="font-display text-lg font-bold text-white">Installed packs</h2>
            <p className="text-xs text-ink-200">Click a pack to inspect its mods + license details before editing.</p>
          </div>
          <span className="text-xs text-ink-300">{installed.length} installed</span>
        </div>
        {installed.length === 0 ? (
          <div className="mt-4 flex flex-col items-start gap-3">
            <p className="text-sm text-ink-200">Install a pack from Browse first, then come back here to edit it.</p>
            <button type="button" className="ember-button" onClick={() => setActiveTab("browse")}>
              Browse modpacks
            </button>
          </div>
        ) : (
          <div className="mt-4 grid grid-cols-1 gap-2 lg:grid-cols-2">
            {installed.map((pack) => (
              <button
                key={pack.id}
                type="button"
                data-testid="editor-pack"
                onClick={() => setOpenId(pack.id)}
                className="flex items-center gap-3 rounded-xl border border-white/[0.05] bg-black/20 p-3 text-left hover:border-ember-500/40"
              >
                <EditorPackIcon pack={pack} />
                <div className="min-w-0 flex-1">
                  <CutText as="div" text={pack.name} className="text-sm font-semibold text-white" />
                  <div className="text-xs text-ink-300">{packLine(pack)}</div>
                </div>
                <ProbeState pack={pack} probe={probes[pack.slug]} />
              </button>
            ))}
          </div>
        )}
      </section>
      {creating && createInstance && <CreateInstanceDialog onClose={() => setCreating(false)} onCreate={(request) => createInstance(request, setActiveTab)} />}
    </div>
  );
}

function packLine(pack: InstalledPack): string {
  return `${pack.minecraftVersion || "—"}${pack.loader ? ` · ${pack.loader}` : ""}`;
}

function ProbeState({ pack, probe }: { pack: InstalledPack; probe: PackLicenceProbe | undefined }) {
  // An instance made here has no Modrinth project, so nothing was looked up.
  if (pack.origin === "created") return null;
  if (!probe || probe.loading) return <span className="text-xs text-ink-300">Loading…</span>;
  if (probe.error) return <span className="text-xs font-semibold text-rose-300" title={probe.error}>License?</span>;
  return <LicenseBadge license={probe.project?.license ?? null} />;
}

function EditorPackIcon({ pack, large = false }: { pack: InstalledPack; large?: boolean }) {
  const box = large ? "h-14 w-14 text-lg" : "h-10 w-10 text-xs";
  return (
    <FallbackImage
      src={pack.iconUrl}
      alt=""
      className={`${box} shrink-0 rounded-lg object-cover`}
      draggable={false}
      fallback={
        <div aria-hidden="true" className={`${box} flex shrink-0 items-center justify-center rounded-lg bg-ember-500/20 font-bold text-ember-100`}>
          {editorInitials(pack.name)}
        </div>
      }
    />
  );
}

type ActionCardProps = { icon: LucideIcon; eyebrow: string; title: string; body: string; button: string; onClick?: () => void };

function EditorActionCard({ icon: Icon, eyebrow, title, body, button, onClick }: ActionCardProps) {
  const enabled = onClick !== undefined;
  return (
    <motion.div
      data-testid="editor-action"
      whileHover={enabled ? { y: -2 } : undefined}
      onClick={onClick}
      className={joinClassNames("flex flex-col gap-2 rounded-2xl border border-white/[0.06] bg-white/[0.02] p-5", enabled ? "cursor-pointer hover:border-ember-500/40" : "opacity-60")}
    >
      <Icon size={20} className="text-ember-400" />
      <div className="text-[11px] font-semibold uppercase tracking-wider text-ember-400">{eyebrow}</div>
      <h3 className="font-display text-base font-bold text-white">{title}</h3>
      <p className="flex-1 text-xs text-ink-200">{body}</p>
      <button
        type="button"
        disabled={!enabled}
        className={enabled ? "ember-button justify-center" : "ember-outline-button justify-center"}
        onClick={(event) => {
          event.stopPropagation();
          onClick?.();
        }}
      >
        {button}
      </button>
    </motion.div>
  );
}

const CAPABILITIES = [
  { label: "Edit locally", body: "Add, remove and swap mods on disk only.", key: "canEditLocally" },
  { label: "Export .mrpack", body: "Save a fresh pack file you can share with friends.", key: "canExportMrpack" },
  { label: "Publish to Tarnwick", body: "Push your edited pack to a hosted server.", key: "canShareToTarnwick" },
] as const;

type DetailProps = { pack: InstalledPack; probe: PackLicenceProbe | undefined; services: EditorServices; onBack(): void };

/** One pack's instance folder: its licences, its mods, and adding or removing them. */
export function PackEditorDetail({ pack, probe, services, onBack }: DetailProps) {
  const desktop = isDesktopShell();
  const instancePath = pack.instancePath;
  const [detail] = useState(() => createPackDetail({ toasts: services.toasts, confirm: services.confirm.confirm, native: desktop }));
  useEffect(() => detail.open(instancePath), [detail, instancePath]);
  const { manifest, loading, error, removingPath, addDialogOpen } = useStore(detail);

  const mods = manifest?.mods ?? [];
  const projectIds = mods.map((mod) => mod.modrinthProjectId).filter((id): id is string => !!id);
  const verdicts = useModLicences(projectIds);
  const packVerdict = probe?.classified ?? classifyLicense(null);
  const modVerdicts = projectIds.map((id) => verdicts[id]).filter((verdict) => verdict !== undefined);
  const permissions = licensePermissions(packVerdict, modVerdicts);

  return (
    <div className="flex flex-col gap-5">
      <button type="button" className="inline-flex w-fit items-center gap-1.5 text-sm text-ink-200 hover:text-white" onClick={onBack}>
        <ArrowLeft size={14} />
        Back to packs
      </button>
      <header className="flex items-center gap-4">
        <EditorPackIcon pack={pack} large />
        <div className="min-w-0">
          <div className="text-[11px] font-semibold uppercase tracking-wider text-ember-400">Editing</div>
          <CutText as="h1" text={pack.name} className="font-display text-2xl font-bold text-white" />
          <p className="text-xs text-ink-300">
            {packLine(pack)}
            {mods.length > 0 ? ` · ${mods.length} mods` : ""}
          </p>
        </div>
      </header>
      <LicensePanel license={probe?.project?.license ?? null} modLicenses={modVerdicts} />
      <div className="grid grid-cols-1 gap-3 md:grid-cols-3">
        {CAPABILITIES.map((capability) => (
          <div key={capability.key} data-testid="capability" className="rounded-xl border border-white/[0.06] bg-white/[0.02] p-4">
            <div className="flex items-center justify-between">
              <span className="text-sm font-semibold text-white">{capability.label}</span>
              {permissions[capability.key] ? <span className="text-xs font-semibold text-emerald-300">Allowed</span> : <span className="text-xs font-semibold text-rose-300">Locked</span>}
            </div>
            <p className="mt-1 text-xs text-ink-200">{capability.body}</p>
          </div>
        ))}
      </div>
      <section aria-label="Mods" className="rounded-2xl border border-white/[0.06] bg-white/[0.02] p-5">
        <div className="flex items-center justify-between gap-2">
          <h2 className="font-display text-lg font-bold text-white">
            Mods{manifest ? ` (${mods.length})` : ""}
          </h2>
          <div className="flex gap-2">
            {instancePath && (
              <button type="button" className="ember-outline-button" onClick={() => detail.revealFolder()}>
                <FolderOpen size={14} />
                Open folder
              </button>
            )}
            {desktop && instancePath && (
              <button type="button" className="ember-button" onClick={() => detail.setAddDialogOpen(true)}>
                <Plus size={14} />
                Add mod
              </button>
            )}
          </div>
        </div>
        <div className="mt-4 flex flex-col gap-2">
          {loading ? (
            <p className="text-sm text-ink-300">Reading instance manifest…</p>
          ) : error ? (
            <FailureBox text={error} />
          ) : manifest && mods.length === 0 ? (
            <p className="text-sm text-ink-300">No mods found in this instance.</p>
          ) : manifest ? (
            mods.map((mod) => (
              <ModRow key={mod.path} mod={mod} verdict={mod.modrinthProjectId ? verdicts[mod.modrinthProjectId] : undefined} desktop={desktop} removing={removingPath === mod.path} onRemove={() => void detail.remove(mod)} />
            ))
          ) : !desktop ? (
            <p className="text-sm text-ink-300">Editor is only available in the desktop app.</p>
          ) : null}
        </div>
      </section>
      {addDialogOpen && (
        <AddModDialog
          loader={pack.loader}
          minecraftVersion={pack.minecraftVersion}
          inPack={new Set(projectIds)}
          onAdd={(hit) => detail.add(hit, pack)}
          onClose={() => detail.setAddDialogOpen(false)}
        />
      )}
    </div>
  );
}

type ModRowProps = { mod: ModEntry; verdict: ReturnType<typeof classifyLicense> | undefined; desktop: boolean; removing: boolean; onRemove(): void };

export function ModRow({ mod, verdict, desktop, removing, onRemove }: ModRowProps) {
  return (
    <div data-testid="mod-row" className="flex items-center gap-3 rounded-lg border border-white/[0.05] bg-black/20 px-3 py-2">
      <span aria-hidden="true" data-tier={verdict?.tier ?? "none"} className="h-3 w-3 shrink-0 rounded-sm" style={{ backgroundColor: verdict ? tierColours(verdict.tier).base : "rgba(255,255,255,0.15)" }} />
      <div className="min-w-0 flex-1">
        <CutText as="div" text={mod.fileName} className="text-sm font-semibold text-white" />
        <div className="text-xs text-ink-300">
          {mod.modrinthProjectId ? `modrinth:${mod.modrinthProjectId}` : "local file"} · {formatModSize(mod.sizeBytes)}
        </div>
      </div>
      {verdict ? <LicenseBadge license={verdict.raw} /> : <span className="text-xs text-ink-300">—</span>}
      {desktop && (
        <button type="button" className="icon-button" aria-label="Remove mod" title="Remove mod" disabled={removing} onClick={onRemove}>
          <Trash2 size={14} />
        </button>
      )}
    </div>
  );
}
