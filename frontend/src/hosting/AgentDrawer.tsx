import { useEffect, useRef, useState } from "react";
import { AnimatePresence, motion } from "motion/react";
import { Bot, ChevronDown, ChevronUp, Clock, Play, RotateCcw, Sparkles, Square, TriangleAlert, X } from "lucide-react";
import { CutText } from "../shared/CutText";
import { joinClassNames } from "../shared/joinClassNames";
import { useModal } from "../shared/modal";
import type { AgentRunState } from "./agentRunner";
import { DEFAULT_AGENT_GOAL, TONE_CLASSES, agentExplanation, agentGoal, agentRunFacts, traceChip, traceSummary } from "./presentation";
import type { AgentRunResult, AgentTraceEntry, PanelServer } from "./types";

export interface AgentDrawerProps {
  open: boolean;
  server: PanelServer | null;
  state: AgentRunState;
  onClose(): void;
  onRun(goal: string): void;
  onCancel(): void;
  onReset(): void;
}

export function AgentDrawer({ open, server, state, onClose, onRun, onCancel, onReset }: AgentDrawerProps) {
  const [goal, setGoal] = useState(DEFAULT_AGENT_GOAL);
  const running = state.kind === "running";
  useEffect(() => {
    if (!open) setGoal(DEFAULT_AGENT_GOAL);
  }, [open]);
  const close = () => {
    if (!running) onClose();
  };
  // No key closes it: only its buttons and the backdrop do.
  const panel = useRef<HTMLElement>(null);
  useModal(panel, { open, holdsFocus: true });
  return (
    <AnimatePresence>
      {open && (
        <div className="fixed inset-0 flex justify-end">
          <motion.div
            data-testid="agent-backdrop"
            className="absolute inset-0 bg-black/60 backdrop-blur-sm"
            initial={{ opacity: 0 }}
            animate={{ opacity: 1 }}
            exit={{ opacity: 0 }}
            transition={{ duration: 0.18 }}
            onClick={close}
          />
          <motion.aside
            ref={panel}
            role="dialog"
            aria-modal="true"
            aria-label="Modpack fix agent"
            data-testid="agent-drawer"
            className="relative flex h-full w-full max-w-[672px] flex-col gap-5 overflow-y-auto border-l border-white/10 bg-ink-950 p-6 shadow-glass scrollbar-thin"
            initial={{ x: "100%" }}
            animate={{ x: 0 }}
            exit={{ x: "100%" }}
            transition={{ type: "spring", stiffness: 320, damping: 36 }}
          >
            <header className="flex items-start gap-3">
              <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl border border-ember-500/30 bg-ember-500/10 text-ember-300">
                <Bot size={20} />
              </span>
              <div className="min-w-0 flex-1">
                <p className="text-xs font-semibold uppercase tracking-widest text-ember-400">Modpack fix agent</p>
                <CutText as="h2" data-testid="agent-server" text={server?.name || "—"} className="font-display text-xl font-bold text-white" />
                <CutText
                  as="p"
                  text="The agent runs on the panel — has direct access to the server-dir, recipe DB and validate harness."
                  className="text-xs text-ink-300"
                />
              </div>
              <button type="button" className="icon-button" aria-label="Close" onClick={close}>
                <X size={16} />
              </button>
            </header>
            <section className="flex flex-col gap-2">
              <label htmlFor="agent-goal" className="text-xs font-semibold uppercase tracking-widest text-ink-300">
                Goal
              </label>
              <textarea
                id="agent-goal"
                rows={2}
                value={goal}
                disabled={running}
                onChange={(event) => setGoal(event.target.value)}
                className="resize-none rounded-xl border border-white/10 bg-white/[0.03] p-3 text-sm text-white focus:border-ember-400/50"
              />
              <div className="flex flex-wrap items-center gap-2">
                {running ? (
                  <button type="button" className="ember-outline-button border-red-400/40 text-red-200" onClick={onCancel}>
                    <Square size={14} />
                    Cancel run
                  </button>
                ) : (
                  <button type="button" className="ember-button" onClick={() => onRun(agentGoal(goal))}>
                    <Play size={14} />
                    Run agent
                  </button>
                )}
                {state.kind === "done" && (
                  <button type="button" className="ember-outline-button" onClick={onReset}>
                    <RotateCcw size={14} />
                    Run again
                  </button>
                )}
                <span className="text-xs text-ink-300">Sync request; typical 5–30 s. Max 40 iterations, 600 s budget.</span>
              </div>
            </section>
            {state.kind === "error" && <AgentFailureBox code={state.code} message={state.message} />}
            {state.kind === "running" && (
              <div data-testid="agent-working" className="flex items-start gap-3 rounded-xl border border-ember-500/20 bg-ember-500/[0.06] p-4">
                <Sparkles size={18} className="animate-pulse text-ember-300" />
                <div>
                  <p className="text-sm font-semibold text-white">Agent is working…</p>
                  <p className="text-xs text-ink-200">This is synchronous, hang on. If your goal is large we may hit the iteration cap before finishing.</p>
                </div>
              </div>
            )}
            {state.kind === "done" && <AgentResult result={state.result} />}
          </motion.aside>
        </div>
      )}
    </AnimatePresence>
  );
}

export function AgentFailureBox({ code, message }: { code: string; message: string }) {
  const explanation = agentExplanation(code);
  return (
    <div role="alert" data-testid="agent-failure" className="flex items-start gap-3 rounded-xl border border-red-400/30 bg-red-500/10 p-4 text-red-100">
      <TriangleAlert size={18} className="mt-0.5 shrink-0" />
      <div className="min-w-0 flex-1">
        <p data-testid="agent-failure-title" className="text-sm font-semibold">Run failed ({code})</p>
        {explanation && <p data-testid="agent-failure-explanation" className="mt-1 text-sm">{explanation}</p>}
        <pre data-testid="agent-failure-message" className="mt-2 whitespace-pre-wrap break-words rounded-md bg-black/40 p-3 font-mono text-xs">{message}</pre>
      </div>
    </div>
  );
}

function AgentResult({ result }: { result: AgentRunResult }) {
  const trace = Array.isArray(result.trace) ? result.trace : [];
  return (
    <div data-testid="agent-result" className="flex flex-col gap-4">
      <p className="flex flex-wrap items-center gap-2 text-sm text-ink-100">
        <span className={joinClassNames("rounded-full border px-2.5 py-0.5 text-[11px] font-semibold", TONE_CLASSES.green)}>Done</span>
        <Clock size={14} className="text-ink-300" />
        <span data-testid="agent-facts">{agentRunFacts(result.iterations, result.durationSeconds)}</span>
        {result.hitBudget === true && <span className={joinClassNames("rounded-full border px-2.5 py-0.5 text-[11px] font-semibold", TONE_CLASSES.amber)}>Hit budget</span>}
      </p>
      <section className="rounded-xl border border-white/5 bg-white/[0.02] p-4">
        <h3 className="text-xs font-semibold uppercase tracking-widest text-ink-300">Final summary</h3>
        <p data-testid="agent-summary" className="mt-2 whitespace-pre-wrap break-words text-sm text-white">{typeof result.finalText === "string" ? result.finalText : ""}</p>
      </section>
      <section className="rounded-xl border border-white/5 bg-white/[0.02] p-4">
        <h3 data-testid="agent-trace-title" className="text-xs font-semibold uppercase tracking-widest text-ink-300">Trace ({trace.length} entries)</h3>
        <div className="mt-2 flex flex-col gap-1.5">
          {trace.map((entry, index) => (
            <AgentTraceRow key={index} entry={entry} />
          ))}
        </div>
      </section>
    </div>
  );
}

export function AgentTraceRow({ entry }: { entry: AgentTraceEntry }) {
  const [open, setOpen] = useState(false);
  const chip = traceChip(entry);
  return (
    <div data-testid="agent-trace-row" className="rounded-lg border border-white/5">
      <button type="button" aria-expanded={open} className="flex w-full items-center gap-2 px-3 py-2 text-left" onClick={() => setOpen((value) => !value)}>
        <span className="text-xs text-ink-300">#{String(entry.iteration)}</span>
        <span data-testid="agent-trace-chip" className={joinClassNames("shrink-0 rounded-full border px-2 py-0.5 text-[10px] font-semibold", TONE_CLASSES[chip.tone])}>{chip.text}</span>
        <CutText data-testid="agent-trace-summary" text={traceSummary(entry)} className="min-w-0 flex-1 font-mono text-xs text-ink-100" />
        {open ? <ChevronUp size={14} /> : <ChevronDown size={14} />}
      </button>
      {open && (
        <pre data-testid="agent-trace-full" className="mx-3 mb-3 max-h-[240px] overflow-auto whitespace-pre-wrap break-words rounded-md bg-black/40 p-3 font-mono text-xs text-ink-100 scrollbar-thin">
          {JSON.stringify(entry, null, 2)}
        </pre>
      )}
    </div>
  );
}
