import { motion } from "motion/react";
import { useEntrance } from "../shared/entrance";
import { CircleAlert, CircleCheck, Clock, Download, Trash2, X } from "lucide-react";
import { joinClassNames } from "../shared/joinClassNames";
import { CutText } from "../shared/CutText";
import { Accent, EmptyState, ViewHeader } from "./MyModpacksView";
import { PackIcon } from "./PackIcon";
import type { DownloadJob, DownloadState } from "./records";
import { JOB_STATE_LABELS, downloadRowLine, progressPercent, splitJobs } from "./presentation";

export type DownloadsViewProps = {
  jobs: DownloadJob[];
  onBrowse(): void;
  onClearFinished(): void;
  onCancel(job: DownloadJob): void;
  onOpenProject(job: DownloadJob): void;
};

const BADGE_LOOKS: Record<DownloadState, string> = {
  queued: "border-amber-400/30 bg-amber-400/10 text-amber-200",
  downloading: "border-sky-400/30 bg-sky-400/10 text-sky-200",
  done: "border-emerald-400/30 bg-emerald-400/10 text-emerald-200",
  error: "border-rose-400/30 bg-rose-400/10 text-rose-200",
};

function StateBadge({ state }: { state: DownloadState }) {
  const icon = {
    queued: <Clock size={12} />,
    downloading: <Download size={12} className="animate-pulse" />,
    done: <CircleCheck size={12} />,
    error: <CircleAlert size={12} />,
  }[state];
  return (
    <span data-testid="job-badge" className={joinClassNames("inline-flex items-center gap-1 rounded-full border px-2 py-0.5 text-[11px] font-semibold", BADGE_LOOKS[state])}>
      {icon}
      {JOB_STATE_LABELS[state]}
    </span>
  );
}

function DownloadRow({ job, index, props }: { job: DownloadJob; index: number; props: DownloadsViewProps }) {
  const finished = job.state === "done" || job.state === "error";
  const bar =
    job.state === "error"
      ? "bg-rose-500"
      : job.state === "done"
        ? "bg-emerald-500"
        : "bg-gradient-to-r from-ember-500 to-ember-300 shadow-[0_0_12px_rgba(255,107,0,0.45)]";
  return (
    <motion.li
      data-testid="download-row"
      data-job={job.id}
      data-state={job.state}
      {...useEntrance("downloadRow", index)}
      className="rounded-xl border border-white/5 bg-white/[0.02] p-4"
    >
      <div className="flex items-center gap-3">
        <PackIcon name={job.name} iconUrl={job.iconUrl} size="md" />
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-2">
            <button type="button" className="min-w-0 max-w-full text-left font-semibold text-white hover:text-ember-300" onClick={() => props.onOpenProject(job)}>
              <CutText text={job.name} />
            </button>
            <StateBadge state={job.state} />
          </div>
          <CutText as="p" data-testid="job-line" text={downloadRowLine(job)} className="text-xs text-ink-200" />
        </div>
        <button type="button" className="icon-button" aria-label={finished ? "Remove" : "Cancel"} title={finished ? "Remove" : "Cancel"} onClick={() => props.onCancel(job)}>
          {finished ? <Trash2 size={16} /> : <X size={16} />}
        </button>
      </div>
      <div className="mt-3 h-1.5 overflow-hidden rounded-full bg-white/5">
        <div data-testid="job-bar" className={joinClassNames("h-full rounded-full transition-[width] duration-200", bar)} style={{ width: `${progressPercent(job.progress)}%` }} />
      </div>
    </motion.li>
  );
}

function Section({ title, jobs, props }: { title: string; jobs: DownloadJob[]; props: DownloadsViewProps }) {
  if (jobs.length === 0) return null;
  return (
    <section aria-label={title} className="mb-6">
      <h2 className="mb-3 text-xs font-semibold tracking-[0.2em] text-ink-200 uppercase">{title}</h2>
      <ul className="flex flex-col gap-3">
        {jobs.map((job, index) => (
          <DownloadRow key={job.id} job={job} index={index} props={props} />
        ))}
      </ul>
    </section>
  );
}

export function DownloadsView(props: DownloadsViewProps) {
  if (props.jobs.length === 0) {
    return (
      <EmptyState title="No downloads yet" onBrowse={props.onBrowse}>
        {"Install something from "}
        <Accent>Browse</Accent>
        {" — you'll see progress here."}
      </EmptyState>
    );
  }
  const { active, finished } = splitJobs(props.jobs);
  return (
    <section data-testid="downloads">
      <ViewHeader eyebrow="Queue" title="Downloads" line={`${active.length} active · ${finished.length} finished`}>
        {finished.length > 0 && (
          <button type="button" className="ember-outline-button" onClick={props.onClearFinished}>
            Clear finished
          </button>
        )}
      </ViewHeader>
      <Section title="Active" jobs={active} props={props} />
      <Section title="History" jobs={finished} props={props} />
    </section>
  );
}
