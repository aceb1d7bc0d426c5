import { CalendarClock, Download, ExternalLink, GitBranch, Heart, MessageCircle, Tag, X, type LucideIcon } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { useRef, useState } from "react";
import { openExternal } from "../bridge";
import { MODRINTH_SITE_BASE } from "../shared/config";
import { FallbackImage } from "../shared/FallbackImage";
import { useModal } from "../shared/modal";
import { CutText } from "../shared/CutText";
import { formatBytes, formatCount, formatRelativeTime } from "../shared/format";
import { descriptorFromProject, IDLE, type PackDescriptor, type PackInstallStatus } from "./install";
import { InstallButton } from "./InstallButton";
import { LicensePanel } from "./LicensePanel";
import { webAddress } from "./links";
import { aboutText, stripMarkdown } from "./markdown";
import type { CatalogueProject, CatalogueVersion } from "./modrinth";
import { FailureBox, Placeholder } from "./parts";
import { categoryLabel, useProjectDetails, versionFile } from "./projectDetails";

type Props = {
  /** The project's slug, or its id: Modrinth's project paths take either. */
  slug: string | null;
  onClose: () => void;
  onInstall: (descriptor: PackDescriptor) => void;
  /** The install status of the loaded project, found by its slug or its id. */
  installStatusOf?: (project: Pick<CatalogueProject, "id" | "slug">) => PackInstallStatus;
  authorHint?: string;
};

function list<T>(value: T[] | null | undefined): T[] {
  return Array.isArray(value) ? value : [];
}

/** A service address as a button that opens it, or as plain text when it is no web address. */
function OutsideLink({ url, label, icon: Icon, className }: { url: string; label: string; icon: LucideIcon; className: string }) {
  const address = webAddress(url);
  if (!address) {
    return (
      <span className="inline-flex items-center gap-1.5 break-all text-xs text-ink-300">
        {label}: {url}
      </span>
    );
  }
  return (
    <button type="button" onClick={() => openExternal(address)} className={className}>
      <Icon size={14} />
      {label}
    </button>
  );
}

function Figure({ label, value, icon: Icon }: { label: string; value: string; icon: LucideIcon }) {
  return (
    <div className="rounded-xl border border-white/5 bg-white/[0.02] p-3">
      <div className="flex items-center gap-1.5 text-[10px] font-semibold uppercase tracking-wider text-ink-300">
        <Icon size={12} />
        {label}
      </div>
      <CutText as="div" text={value} className="mt-1 text-base font-bold text-white" />
    </div>
  );
}

function About({ text }: { text: string }) {
  const [expanded, setExpanded] = useState(false);
  const about = aboutText(text, expanded);
  return (
    <section aria-label="About">
      <h3 className="mb-2 font-display text-sm font-bold text-white">About</h3>
      {/* Plain text only: a project's body never becomes markup in the page. */}
      <p className="whitespace-pre-line text-sm leading-relaxed text-ink-100">{about.shown}</p>
      {about.expandable && (
        <button type="button" onClick={() => setExpanded((shown) => !shown)} className="mt-2 text-xs font-semibold text-ember-400 hover:text-ember-200">
          {expanded ? "Show less" : "Show more"}
        </button>
      )}
    </section>
  );
}

const VERSION_TYPE_LOOK: Record<string, string> = {
  release: "bg-emerald-500/15 text-emerald-300",
  beta: "bg-sky-500/15 text-sky-300",
  alpha: "bg-amber-500/15 text-amber-300",
};

function VersionRow({ version }: { version: CatalogueVersion }) {
  const file = versionFile(version);
  const loaders = list(version.loaders);
  const facts = [loaders.length ? loaders.join(", ") : "—", list(version.game_versions).slice(-2).join(", "), formatRelativeTime(version.date_published)];
  if (file) facts.push(formatBytes(file.size));
  return (
    <li data-version={version.id} className="flex items-center gap-3 rounded-lg border border-white/5 bg-white/[0.02] px-3 py-2.5">
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-2">
          <CutText text={version.version_number} className="min-w-0 text-sm font-semibold text-white" />
          <span className={`rounded px-1.5 py-0.5 text-[10px] font-bold uppercase ${VERSION_TYPE_LOOK[version.version_type] ?? "bg-white/5 text-ink-200"}`}>{version.version_type}</span>
        </div>
        <div className="mt-0.5 flex items-center gap-1.5 text-[11px] text-ink-200">
          <GitBranch size={11} className="shrink-0" />
          <CutText text={facts.filter((fact) => fact !== "").join(" • ")} className="min-w-0" />
        </div>
      </div>
      {file && <OutsideLink url={file.url} label="Get" icon={Download} className="ember-outline-button inline-flex items-center gap-1.5" />}
    </li>
  );
}

/** A gallery picture's name: its title, else its place in the gallery, as Modrinth's pictures often have none. */
function galleryPictureName(title: string | null | undefined, position: number, projectTitle: string): string {
  const own = title?.trim();
  if (own) return own;
  return projectTitle.trim() ? `Screenshot ${position} of ${projectTitle.trim()}` : `Screenshot ${position}`;
}

function Gallery({ images, projectTitle }: { images: NonNullable<CatalogueProject["gallery"]>; projectTitle: string }) {
  return (
    <div className="scrollbar-thin flex gap-3 overflow-x-auto pb-2">
      {images.slice(0, 8).map((image, n) => {
        const address = webAddress(image.url);
        if (!address) {
          return (
            <span key={n} className="flex h-32 w-48 shrink-0 items-center justify-center break-all rounded-lg border border-white/5 p-2 text-[10px] text-ink-300">
              {image.url}
            </span>
          );
        }
        // The link's name is the picture's, spoken from its alternative text or shown on its stand-in.
        const name = galleryPictureName(image.title, n + 1, projectTitle);
        return (
          <a key={n} href={address} target="_blank" rel="noopener noreferrer" className="h-32 w-48 shrink-0 overflow-hidden rounded-lg border border-white/5">
            <FallbackImage
              src={address}
              alt={name}
              loading="lazy"
              referrerPolicy="no-referrer"
              className="h-full w-full object-cover transition-transform duration-300 hover:scale-105"
              fallback={<span className="flex h-full w-full items-center justify-center break-words bg-white/[0.03] p-2 text-center text-xs text-ink-200">{name}</span>}
            />
          </a>
        );
      })}
    </div>
  );
}

const LINKS: readonly { key: "source_url" | "wiki_url" | "discord_url" | "issues_url"; label: string; icon: LucideIcon }[] = [
  { key: "source_url", label: "Source", icon: GitBranch },
  { key: "wiki_url", label: "Wiki", icon: ExternalLink },
  { key: "discord_url", label: "Discord", icon: MessageCircle },
  { key: "issues_url", label: "Issues", icon: ExternalLink },
];

function ProjectBody({ project, versions, installStatus, onInstall }: { project: CatalogueProject; versions: CatalogueVersion[]; installStatus: PackInstallStatus; onInstall: () => void }) {
  const title = project.title ?? "";
  const gallery = list(project.gallery);
  const links = LINKS.filter((link) => project[link.key]);
  return (
    <div className="flex flex-col gap-6">
      <div className="flex items-center gap-4">
        <FallbackImage
          src={project.icon_url}
          alt=""
          className="h-20 w-20 shrink-0 rounded-xl object-cover"
          fallback={
            <div
              data-testid="project-initials"
              className="flex h-20 w-20 shrink-0 items-center justify-center rounded-xl bg-gradient-to-br from-ember-500/40 to-ink-950 font-display text-2xl font-bold text-white"
            >
              {title.slice(0, 2).toUpperCase()}
            </div>
          }
        />
        <div className="min-w-0">
          <CutText as="div" text={title} className="font-display text-xl font-extrabold text-white" />
          <p className="mt-1 text-sm text-ink-200">{project.description}</p>
        </div>
      </div>
      <div>
        <InstallButton status={installStatus} onInstall={onInstall} size="md" label="Install pack" />
      </div>
      <div className="grid grid-cols-2 gap-3 md:grid-cols-4">
        <Figure label="Downloads" value={formatCount(project.downloads ?? 0)} icon={Download} />
        <Figure label="Followers" value={formatCount(project.followers ?? 0)} icon={Heart} />
        <Figure label="Updated" value={formatRelativeTime(project.updated)} icon={CalendarClock} />
        <Figure label="Loader" value={list(project.loaders)[0] || "—"} icon={Tag} />
      </div>
      <LicensePanel license={project.license ?? null} />
      {list(project.categories).length > 0 && (
        <div className="flex flex-wrap gap-2">
          {list(project.categories).map((category) => (
            <span key={category} className="rounded-full border border-white/10 bg-white/[0.03] px-2.5 py-1 text-[11px] text-ink-100">
              {categoryLabel(category)}
            </span>
          ))}
        </div>
      )}
      {gallery.length > 0 && <Gallery images={gallery} projectTitle={title} />}
      <About text={stripMarkdown(project.body || project.description || "")} />
      {versions.length > 0 && (
        <section aria-label="Recent versions">
          <div className="mb-2 flex items-center justify-between">
            <h3 className="font-display text-sm font-bold text-white">Recent versions</h3>
            <span className="text-xs text-ink-300">{versions.length} total</span>
          </div>
          <ul className="flex flex-col gap-2">
            {versions.slice(0, 6).map((version) => (
              <VersionRow key={version.id} version={version} />
            ))}
          </ul>
        </section>
      )}
      {links.length > 0 && (
        <section aria-label="Links">
          <h3 className="mb-2 font-display text-sm font-bold text-white">Links</h3>
          <div className="flex flex-wrap gap-2">
            {links.map((link) => (
              <OutsideLink key={link.key} url={project[link.key] as string} label={link.label} icon={link.icon} className="icon-button inline-flex w-auto items-center gap-1.5 px-3 text-xs" />
            ))}
          </div>
        </section>
      )}
    </div>
  );
}

function LoadingBody() {
  return (
    <div className="flex flex-col gap-6">
      <div className="flex items-center gap-4">
        <Placeholder className="h-20 w-20" />
        <div className="flex flex-1 flex-col gap-2">
          <Placeholder className="h-4 w-1/2" />
          <Placeholder className="h-3 w-3/4" />
          <Placeholder className="h-3 w-2/3" />
        </div>
      </div>
      <div className="grid grid-cols-2 gap-3 md:grid-cols-4">
        {Array.from({ length: 4 }, (_, n) => (
          <Placeholder key={n} className="h-16" />
        ))}
      </div>
      <div className="flex gap-3 overflow-hidden">
        {Array.from({ length: 4 }, (_, n) => (
          <Placeholder key={n} className="h-32 w-48 shrink-0" />
        ))}
      </div>
      {Array.from({ length: 3 }, (_, n) => (
        <Placeholder key={n} className="h-3 w-full" />
      ))}
    </div>
  );
}

/** One Modrinth project in a panel over the right side of the window. */
export function ProjectDrawer({ slug, onClose, onInstall, installStatusOf, authorHint = "" }: Props) {
  const details = useProjectDetails(slug);
  const open = slug !== null;
  const { project, versions } = details;
  // Opened by the id, the page's address still goes by the slug once the project tells it.
  const projectPage = `${MODRINTH_SITE_BASE}/modpack/${encodeURIComponent(project?.slug || slug || "")}`;

  const panel = useRef<HTMLElement>(null);
  useModal(panel, { open, holdsFocus: true, onEscape: onClose });

  return (
    <AnimatePresence>
      {open && (
        <motion.div key="drawer-backdrop" className="fixed inset-0 bg-black/60 backdrop-blur-sm" initial={{ opacity: 0 }} animate={{ opacity: 1 }} exit={{ opacity: 0 }} transition={{ duration: 0.2 }} onClick={onClose} />
      )}
      {open && (
        <motion.aside
          key="drawer-panel"
          ref={panel}
          role="dialog"
          aria-modal="true"
          aria-label="Modrinth project"
          initial={{ x: "100%" }}
          animate={{ x: 0 }}
          exit={{ x: "100%" }}
          transition={{ type: "spring", stiffness: 320, damping: 36 }}
          className="fixed inset-y-0 right-0 flex w-full max-w-[672px] flex-col border-l border-white/5 bg-ink-950 shadow-2xl"
        >
          <header className="flex items-center gap-3 border-b border-white/5 px-6 py-4">
            <div className="min-w-0 flex-1">
              <div className="text-[10px] font-semibold uppercase tracking-wider text-ember-400">Modrinth project</div>
              <CutText as="div" text={project ? project.title : "Loading..."} className="font-display text-lg font-bold text-white" />
            </div>
            <button type="button" onClick={() => openExternal(projectPage)} className="ember-outline-button inline-flex items-center gap-1.5">
              Modrinth
              <ExternalLink size={12} />
            </button>
            <button type="button" aria-label="Close" onClick={onClose} className="icon-button flex items-center justify-center">
              <X size={16} />
            </button>
          </header>
          <div className="scrollbar-thin flex-1 overflow-y-auto px-6 py-5">
            {details.error ? (
              <FailureBox text={details.error} />
            ) : details.loading || !project ? (
              <LoadingBody />
            ) : (
              <ProjectBody project={project} versions={versions} installStatus={installStatusOf?.(project) ?? IDLE} onInstall={() => onInstall(descriptorFromProject(project, versions, authorHint))} />
            )}
          </div>
        </motion.aside>
      )}
    </AnimatePresence>
  );
}
