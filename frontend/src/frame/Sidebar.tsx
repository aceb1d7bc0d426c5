import { motion } from "motion/react";
import { MessageCircle } from "lucide-react";
import type { ReactNode } from "react";
import { openExternal } from "../bridge";
import { OUTSIDE_ADDRESSES } from "../shared/config";
import { joinClassNames } from "../shared/joinClassNames";
import type { TabId } from "../shared/tabs";
import { BrandLogo } from "../shared/BrandLogo";
import { badgeText, NAV_SECTIONS } from "./navigation";

export type TabBadges = Partial<Record<TabId, number>>;

function Mark({ path }: { path: string }) {
  return (
    <svg viewBox="0 0 24 24" width={15} height={15} fill="currentColor" aria-hidden>
      <path d={path} />
    </svg>
  );
}

const TWITTER_MARK = "M17.75 3h3.07l-6.7 7.66L22 21h-6.17l-4.83-6.32L5.47 21H2.4l7.17-8.19L2 3h6.33l4.37 5.77L17.75 3Zm-1.08 16.2h1.7L7.4 4.7H5.58l11.09 14.5Z";
const YOUTUBE_MARK =
  "M23 7.2a3 3 0 0 0-2.1-2.1C19 4.6 12 4.6 12 4.6s-7 0-8.9.5A3 3 0 0 0 1 7.2 31 31 0 0 0 .5 12a31 31 0 0 0 .5 4.8 3 3 0 0 0 2.1 2.1c1.9.5 8.9.5 8.9.5s7 0 8.9-.5a3 3 0 0 0 2.1-2.1 31 31 0 0 0 .5-4.8 31 31 0 0 0-.5-4.8ZM9.75 15.02V8.98L15.5 12l-5.75 3.02Z";
const GITHUB_MARK =
  "M12 .5a11.5 11.5 0 0 0-3.64 22.41c.58.1.79-.25.79-.56v-2c-3.2.7-3.88-1.54-3.88-1.54-.52-1.33-1.28-1.69-1.28-1.69-1.05-.71.08-.7.08-.7 1.16.08 1.77 1.19 1.77 1.19 1.03 1.77 2.7 1.26 3.36.96.1-.75.4-1.26.73-1.55-2.55-.29-5.24-1.28-5.24-5.69 0-1.26.45-2.28 1.19-3.09-.12-.29-.52-1.46.11-3.05 0 0 .97-.31 3.17 1.18a11 11 0 0 1 5.77 0c2.2-1.49 3.17-1.18 3.17-1.18.63 1.59.23 2.76.11 3.05.74.81 1.19 1.83 1.19 3.09 0 4.42-2.69 5.39-5.26 5.68.41.36.78 1.06.78 2.14v3.17c0 .31.21.67.8.56A11.5 11.5 0 0 0 12 .5Z";

const COMMUNITY_LINKS: { label: string; url: string; icon: ReactNode }[] = [
  { label: "Discord", url: OUTSIDE_ADDRESSES.discordUrl, icon: <MessageCircle size={15} /> },
  { label: "Twitter / X", url: OUTSIDE_ADDRESSES.twitterUrl, icon: <Mark path={TWITTER_MARK} /> },
  { label: "YouTube", url: OUTSIDE_ADDRESSES.youtubeUrl, icon: <Mark path={YOUTUBE_MARK} /> },
  { label: "GitHub", url: OUTSIDE_ADDRESSES.githubUrl, icon: <Mark path={GITHUB_MARK} /> },
];

export interface SidebarProps {
  activeTab: TabId;
  onSelect: (id: TabId) => void;
  badges: TabBadges;
  /** Shown between the tabs and the links when there is one (the active hosting server). */
  serverCard?: ReactNode;
}

export function Sidebar({ activeTab, onSelect, badges, serverCard }: SidebarProps) {
  return (
    <aside
      data-testid="sidebar"
      className="flex w-60 shrink-0 flex-col border-r border-white/[0.04] bg-gradient-to-b from-[#0c0c10] via-[#0a0a0d] to-[#08080a]"
    >
      <div className="flex items-center gap-3 px-5 pt-5 pb-4 [@media(max-height:800px)]:pt-3 [@media(max-height:800px)]:pb-2">
        <BrandLogo size={42} glow />
        <div className="leading-tight">
          <div className="font-display text-base font-extrabold tracking-wide text-white">TARNWICKING</div>
          <div className="text-[10px] font-semibold tracking-[0.3em] text-ember-400 uppercase">Launcher</div>
        </div>
      </div>
      <nav className="scrollbar-thin flex-1 overflow-y-auto px-3" aria-label="Tabs">
        {NAV_SECTIONS.map((section, index) => (
          <div key={section.title ?? index} className="mb-4 [@media(max-height:800px)]:mb-2">
            {section.title && <div className="px-3 pb-1.5 text-[10px] font-semibold tracking-widest text-ink-300 uppercase">{section.title}</div>}
            <ul className="flex flex-col gap-0.5">
              {section.items.map((item) => {
                const active = item.id === activeTab;
                const badge = badgeText(badges[item.id], 99);
                return (
                  <li key={item.id} className="relative">
                    {active && (
                      <>
                        <motion.div
                          layoutId="nav-active-glow"
                          className="absolute inset-0 rounded-lg bg-ember-500/[0.08]"
                          transition={{ type: "spring", stiffness: 380, damping: 32 }}
                        />
                        <span aria-hidden className="absolute top-2 bottom-2 -left-3 w-[3px] rounded-r bg-ember-500 shadow-[0_0_12px_rgba(255,107,0,0.8)]" />
                      </>
                    )}
                    <button
                      type="button"
                      data-nav={item.id}
                      aria-current={active ? "page" : undefined}
                      onClick={() => onSelect(item.id)}
                      className={joinClassNames("nav-item group relative", active && "nav-item-active")}
                    >
                      <item.icon size={16} className={active ? "text-ember-400" : "text-ink-300 group-hover:text-ember-300"} />
                      <span className="flex-1 text-left">{item.label}</span>
                      {badge && (
                        <span
                          data-testid={`badge-${item.id}`}
                          className={joinClassNames(
                            "rounded-full px-2 py-0.5 text-[10px] font-semibold",
                            active ? "bg-ember-500/30 text-ember-100" : "bg-white/[0.06] text-ink-100",
                          )}
                        >
                          {badge}
                        </span>
                      )}
                    </button>
                  </li>
                );
              })}
            </ul>
          </div>
        ))}
      </nav>
      {serverCard && <div className="px-3 pb-3">{serverCard}</div>}
      <div className="mx-3 flex items-center justify-between border-t border-white/[0.05] px-2 py-3">
        {COMMUNITY_LINKS.map((link) => (
          <button
            key={link.label}
            type="button"
            title={link.label}
            aria-label={link.label}
            onClick={() => openExternal(link.url)}
            className="flex h-8 w-8 items-center justify-center rounded-lg text-ink-300 transition hover:text-ember-300 hover:drop-shadow-[0_0_8px_rgba(255,107,0,0.6)]"
          >
            {link.icon}
          </button>
        ))}
      </div>
    </aside>
  );
}
