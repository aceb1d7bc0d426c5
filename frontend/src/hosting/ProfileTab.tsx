import { motion } from "motion/react";
import { Calendar, CreditCard, LayoutDashboard, LogOut, RefreshCw, Wallet } from "lucide-react";
import type { ReactNode } from "react";
import { openExternal } from "../bridge";
import { useEntrance } from "../shared/entrance";
import { joinClassNames } from "../shared/joinClassNames";
import { panelPage } from "./panelClient";
import { SUBSCRIPTION_STATUS, TONE_CLASSES, priceText, renewalText } from "./presentation";
import type { PanelIdentity, PanelServer, PanelSource, PanelSubscription } from "./types";

export interface ProfileTabProps {
  session: PanelIdentity | null;
  subscription: PanelSubscription | null;
  servers: readonly PanelServer[];
  source: PanelSource | null;
  /** The overview could not be loaded: the plan and the fleet are unknown, not none. */
  unreachable?: boolean;
  refreshing: boolean;
  onRefresh(): void;
  onSignOut(): void;
  /** The Minecraft account card, given by the frame. */
  minecraftCard: ReactNode;
}

function Card({ title, children, testId }: { title: string; children: ReactNode; testId: string }) {
  return (
    <section data-testid={testId} className="flex flex-col gap-2 rounded-2xl border border-white/5 bg-white/[0.02] p-5 shadow-glass">
      <h2 className="text-xs font-semibold uppercase tracking-widest text-ink-300">{title}</h2>
      {children}
    </section>
  );
}

const UNREACHABLE_LINE = "Can't be loaded: the hosting service didn't answer.";

export function ProfileTab({ session, subscription, servers, source, unreachable = false, refreshing, onRefresh, onSignOut, minecraftCard }: ProfileTabProps) {
  const online = servers.filter((server) => server.status === "online").length;
  const status = subscription ? (SUBSCRIPTION_STATUS[subscription.status] ?? { label: subscription.status, tone: "grey" as const }) : null;
  return (
    <motion.div
      data-testid="profile-tab"
      {...useEntrance("profile")}
      className="mx-auto flex max-w-6xl flex-col gap-6 pb-10"
    >
      <header className="flex flex-wrap items-end justify-between gap-4">
        <div>
          <p className="text-xs font-semibold uppercase tracking-widest text-ember-400">Account</p>
          <h1 className="font-display text-3xl font-bold text-white">Profile</h1>
        </div>
        <div className="flex gap-2">
          <button type="button" className="ember-outline-button" disabled={refreshing} onClick={onRefresh}>
            <RefreshCw size={15} className={joinClassNames(refreshing && "animate-spin")} />
            {refreshing ? "Refreshing..." : "Refresh"}
          </button>
          <button type="button" className="ember-outline-button border-red-400/40 text-red-200 hover:bg-red-500/10 focus-visible:focus-ring-gapped" onClick={onSignOut}>
            <LogOut size={15} />
            Sign out
          </button>
        </div>
      </header>
      {minecraftCard}
      <div className="grid gap-4 md:grid-cols-3">
        <Card title="Signed in as" testId="profile-identity">
          <p data-testid="profile-username" className="font-display text-lg font-bold text-white">{session?.username || "—"}</p>
          <p className="text-sm text-ink-200">{session?.email ?? ""}</p>
          <span
            data-testid="profile-source"
            className={joinClassNames("w-fit rounded-full border px-2.5 py-0.5 text-[11px] font-semibold", source === "preview" || unreachable ? TONE_CLASSES.amber : TONE_CLASSES.green)}
          >
            {source === "preview" ? "Preview" : unreachable ? "Unreachable" : "Live"}
          </span>
        </Card>
        <Card title="Subscription" testId="profile-subscription">
          {unreachable ? (
            <p data-testid="subscription-unreachable" className="text-sm text-amber-200">{UNREACHABLE_LINE}</p>
          ) : subscription && status ? (
            <>
              <p className="flex items-center gap-2">
                <span data-testid="subscription-status" className={joinClassNames("rounded-full border px-2.5 py-0.5 text-[11px] font-semibold", TONE_CLASSES[status.tone])}>
                  {status.label}
                </span>
                <span className="text-xs text-ink-300">{subscription.source}</span>
              </p>
              <p className="flex items-center gap-2 text-white">
                <Wallet size={15} className="text-ember-400" />
                <span data-testid="subscription-price" className="font-display text-lg font-bold">
                  {priceText(subscription.monthlyPriceEur)} <span className="text-sm font-normal text-ink-300">/ month</span>
                </span>
              </p>
              <p className="flex items-center gap-2 text-sm text-ink-200">
                <Calendar size={15} className="text-ember-400" />
                <span data-testid="subscription-renewal">{renewalText(subscription.renewsAt)}</span>
              </p>
            </>
          ) : (
            <p data-testid="subscription-none" className="text-sm text-ink-200">No subscription on this account.</p>
          )}
        </Card>
        <Card title="Server fleet" testId="profile-fleet">
          {unreachable ? (
            <p data-testid="fleet-unreachable" className="text-sm text-amber-200">{UNREACHABLE_LINE}</p>
          ) : (
            <>
              <p className="font-display text-lg font-bold text-white">{servers.length} total worlds</p>
              <p className="text-sm text-ink-200">{online} online right now</p>
            </>
          )}
        </Card>
      </div>
      <div className="grid gap-4 md:grid-cols-2">
        <LinkCard
          icon={<CreditCard size={18} />}
          title="Billing portal"
          text="Manage payment methods, invoices and plan changes in the web checkout flow."
          button="Open billing"
          onOpen={() => openExternal(panelPage("/account"))}
        />
        <LinkCard
          icon={<LayoutDashboard size={18} />}
          title="Control panel"
          text="Full server controls, file editor, console and modpack tools live in the web panel."
          button="Open panel"
          onOpen={() => openExternal(panelPage("/servers"))}
        />
      </div>
    </motion.div>
  );
}

function LinkCard({ icon, title, text, button, onOpen }: { icon: ReactNode; title: string; text: string; button: string; onOpen(): void }) {
  return (
    <section className="flex items-start gap-4 rounded-2xl border border-white/5 bg-white/[0.02] p-5 shadow-glass">
      <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl border border-ember-500/30 bg-ember-500/10 text-ember-300">{icon}</span>
      <div className="flex-1">
        <h2 className="font-display text-base font-bold text-white">{title}</h2>
        <p className="mt-1 text-sm text-ink-200">{text}</p>
        <button type="button" className="ember-outline-button mt-3" onClick={onOpen}>
          {button}
        </button>
      </div>
    </section>
  );
}
