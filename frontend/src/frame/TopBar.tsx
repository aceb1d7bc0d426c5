import { AnimatePresence, motion } from "motion/react";
import { ChevronDown, Download, Search, Settings } from "lucide-react";
import { useEffect, useRef, useState, type RefObject } from "react";
import { isDesktopShell } from "../bridge";
import { joinClassNames } from "../shared/joinClassNames";
import type { Readable } from "../shared/store";
import type { TabId } from "../shared/tabs";
import { badgeText } from "./navigation";
import { TOP_BAR_LAYER } from "./overlays";
import { PlayerAvatar } from "../shared/PlayerAvatar";
import { CutText } from "../shared/CutText";
import type { TopBarUser } from "./topBarUser";
import { WindowButtons } from "../shared/WindowButtons";

// Decided once, when the page's script loads.
const IN_SHELL = isDesktopShell();

export interface TopBarProps {
  query: string;
  onQueryChange: (query: string) => void;
  /** The search text as each key leaves it; the field follows it where a view empties it. */
  searchText: Readable<string>;
  searchField: RefObject<HTMLInputElement | null>;
  activeDownloads: number;
  onOpenTab: (id: TabId) => void;
  user: TopBarUser;
  onSignOut: () => void;
  /** Opens the Minecraft link dialog for an account that must be linked again. */
  onLinkAgain: () => void;
}

function ProfileMenu({ user, onOpenTab, onSignOut, onLinkAgain }: Pick<TopBarProps, "user" | "onOpenTab" | "onSignOut" | "onLinkAgain">) {
  const [open, setOpen] = useState(false);
  const menu = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (menu.current && !menu.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [open]);

  // The item goes with the menu: the focus goes back to the menu's button first, so that a dialog
  // the item opens gives it back there.
  const choose = (action: () => void) => () => {
    button.current?.focus({ preventScroll: true });
    setOpen(false);
    action();
  };

  return (
    <div ref={menu} className="relative">
      <button
        ref={button}
        type="button"
        data-testid="profile-button"
        aria-expanded={open}
        onClick={() => setOpen((value) => !value)}
        className="flex items-center gap-2.5 rounded-lg border border-white/5 bg-white/[0.02] py-1 pr-2 pl-1 hover:border-ember-500/30"
      >
        <PlayerAvatar name={user.avatarName ?? user.name} />
        <span className="flex flex-col items-start leading-tight">
          <span data-testid="profile-name" className="text-sm font-medium text-white">
            {user.name}
          </span>
          <span
            data-testid="profile-tier"
            className={joinClassNames("text-[10px] font-semibold tracking-wider uppercase", user.relinkRequired ? "text-amber-300" : "text-ember-400")}
          >
            {user.tier}
          </span>
        </span>
        <ChevronDown size={14} className={joinClassNames("text-ink-200 transition-transform", open && "rotate-180")} />
      </button>
      <AnimatePresence>
        {open && (
          <motion.div
            role="menu"
            initial={{ opacity: 0, y: -6, scale: 0.97 }}
            animate={{ opacity: 1, y: 0, scale: 1 }}
            exit={{ opacity: 0, y: -6, scale: 0.97 }}
            transition={{ duration: 0.16 }}
            className="absolute right-0 mt-2 w-60 rounded-xl border border-white/[0.06] bg-ink-900/95 p-1.5 shadow-2xl backdrop-blur"
          >
            <div className="px-3 py-2">
              <div className="text-[10px] tracking-wider text-ink-300 uppercase">Signed in as</div>
              <CutText as="div" text={user.name} className="text-sm font-medium text-white" />
              {user.relinkRequired && <p className="mt-1 text-xs text-amber-200">Microsoft no longer accepts the saved sign-in.</p>}
            </div>
            {user.relinkRequired && (
              <button type="button" role="menuitem" onClick={choose(onLinkAgain)} className="w-full rounded-lg px-3 py-2 text-left text-sm font-semibold text-amber-200 hover:bg-amber-400/10">
                Link again
              </button>
            )}
            <button type="button" role="menuitem" onClick={choose(() => onOpenTab("profile"))} className="w-full rounded-lg px-3 py-2 text-left text-sm text-ink-100 hover:bg-white/5">
              Account
            </button>
            <button type="button" role="menuitem" onClick={choose(() => onOpenTab("settings"))} className="w-full rounded-lg px-3 py-2 text-left text-sm text-ink-100 hover:bg-white/5">
              Preferences
            </button>
            <button type="button" role="menuitem" onClick={choose(onSignOut)} className="w-full rounded-lg px-3 py-2 text-left text-sm text-rose-300 hover:bg-rose-500/10">
              Sign out
            </button>
          </motion.div>
        )}
      </AnimatePresence>
    </div>
  );
}

export function TopBar({ query, onQueryChange, searchText, searchField, activeDownloads, onOpenTab, user, onSignOut, onLinkAgain }: TopBarProps) {
  const downloadsBadge = badgeText(activeDownloads, 9);
  // The field draws each key by itself, without waiting for the views to draw the text (the
  // frame hands it on in a transition). The frame keeps the text while the bar is gone (signed
  // out) and gives it back.
  const [text, setText] = useState(query);
  const changeText = (value: string) => {
    setText(value);
    onQueryChange(value);
  };
  useEffect(() => searchText.subscribe(() => setText(searchText.get())), [searchText]);
  return (
    <header
      data-testid="top-bar"
      style={{ zIndex: TOP_BAR_LAYER }}
      className="app-drag relative flex h-16 shrink-0 items-center gap-3 border-b border-white/[0.04] bg-gradient-to-b from-[#0c0c10]/90 to-[#08080a]/70 px-5 backdrop-blur"
    >
      {/* A box of its own size, laid out and drawn apart: each key typed would otherwise lay out
          and redraw the whole window (WebKit drawn without a GPU), and keys would lag. */}
      <div className="contain-strict flex h-10 flex-1 items-center justify-center">
        {/* The field is borderless inside its box, so the box shows the focus ring. */}
        <label className="no-drag flex w-full max-w-2xl items-center gap-2 rounded-lg border border-white/[0.06] bg-white/[0.03] px-3 py-2 focus-within:border-ember-500/40 has-[input:focus-visible]:focus-ring">
          <Search size={16} className="text-ink-300" />
          <input
            ref={searchField}
            type="search"
            value={text}
            placeholder="Search for modpacks"
            aria-label="Search for modpacks"
            onChange={(event) => changeText(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Escape" && text) {
                event.preventDefault();
                event.stopPropagation();
                event.nativeEvent.stopImmediatePropagation();
                changeText("");
              }
            }}
            className="flex-1 bg-transparent text-sm text-white placeholder:text-ink-300 focus:outline-none"
          />
          <kbd className="hidden rounded border border-white/10 px-1.5 font-mono text-[10px] text-ink-200 md:inline">⌘K</kbd>
        </label>
      </div>
      <div className="no-drag flex items-center gap-2">
        <button type="button" aria-label="Downloads" className="icon-button relative" onClick={() => onOpenTab("downloads")}>
          <Download size={16} />
          {downloadsBadge && (
            <span data-testid="topbar-downloads-badge" className="absolute -top-1 -right-1 rounded-full bg-ember-500 px-1.5 text-[10px] font-bold text-white">
              {downloadsBadge}
            </span>
          )}
        </button>
        <button type="button" aria-label="Settings" className="icon-button" onClick={() => onOpenTab("settings")}>
          <Settings size={16} />
        </button>
        <ProfileMenu user={user} onOpenTab={onOpenTab} onSignOut={onSignOut} onLinkAgain={onLinkAgain} />
        {IN_SHELL && <div className="mx-1 h-6 w-px bg-white/10" />}
        <WindowButtons />
      </div>
    </header>
  );
}
