import { isDesktopShell } from "../bridge";
import { failureText } from "../shared/rejection";
import { pageStorage, type KeyValueStorage } from "../shared/storage";
import { createStore, type Readable } from "../shared/store";
import type { ToastController } from "../shared/toasts";
import { shellAuthBackend, type AuthBackend, type DeviceCodeInfo, type McProfile } from "./commands";
import { clearRelinkNotice, loadRelinkNotice, sameLink, saveRelinkNotice, type RelinkNotice } from "./relinkNotice";

/** The sign-in's phase: `linked` once an account is linked and no new sign-in is under way. */
export type MinecraftLinkPhase =
  | { kind: "idle" }
  | { kind: "starting" }
  | { kind: "polling"; deviceCode: DeviceCodeInfo; startedAt: number }
  | { kind: "linked"; profile: McProfile }
  | { kind: "error"; error: string };

/** The account the backend holds, as the page shows it. */
export type LinkedAccount = {
  profile: McProfile;
  /** Microsoft refused the saved sign-in at a launch: the player has to link the account again. */
  relinkRequired: boolean;
};

export type MinecraftLinkState = {
  phase: MinecraftLinkPhase;
  /**
   * The linked account. It stays while a new sign-in is under way: one given up, refused or
   * failed leaves the account the backend still holds.
   */
  account: LinkedAccount | null;
};

/** The shortest pause between two polls, whatever interval the service asks for. */
export const MIN_POLL_WAIT_MS = 2000;
/** A "slow down" answer lengthens the wait by this much, up to the ceiling. */
export const SLOW_DOWN_STEP_MS = 1500;
export const SLOW_DOWN_CEILING_MS = 8000;

/** The wait after a "slow down" answer: longer, up to the ceiling, and never shorter than before. */
export function slowedWait(wait: number): number {
  return Math.max(wait, Math.min(wait + SLOW_DOWN_STEP_MS, SLOW_DOWN_CEILING_MS));
}

export function firstWait(intervalSeconds: number): number {
  return Math.max(MIN_POLL_WAIT_MS, intervalSeconds * 1000);
}

type CancelToken = { cancelled: boolean };

export type MinecraftLinkOptions = {
  native?: boolean;
  backend?: AuthBackend;
  now?: () => number;
  /** Where the notice that the account must be linked again is kept. */
  storage?: KeyValueStorage;
};

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * The Minecraft account link for the page's lifetime: the cached account at start, the
 * device-code sign-in, unlinking, and the notice that a refused sign-in must be linked again.
 * The phase lives in memory only; the notice is kept in web storage for the account it is about.
 */
export class MinecraftLinkController implements Readable<MinecraftLinkState> {
  private readonly store = createStore<MinecraftLinkState>({ phase: { kind: "idle" }, account: null });
  private readonly native: boolean;
  private readonly backend: AuthBackend;
  private readonly now: () => number;
  private readonly storage: KeyValueStorage | undefined;
  // Read once at the start and written through: the notice holds for the page's lifetime even
  // where web storage cannot be written.
  private notice: RelinkNotice | null;
  private token: CancelToken = { cancelled: false };
  private run = 0;

  constructor(options: MinecraftLinkOptions = {}) {
    this.native = options.native ?? isDesktopShell();
    this.backend = options.backend ?? shellAuthBackend;
    this.now = options.now ?? Date.now;
    this.storage = "storage" in options ? options.storage : pageStorage();
    this.notice = loadRelinkNotice(this.storage);
  }

  get phase(): MinecraftLinkPhase {
    return this.store.get().phase;
  }

  get account(): LinkedAccount | null {
    return this.store.get().account;
  }

  get profile(): McProfile | null {
    return this.account?.profile ?? null;
  }

  get = (): MinecraftLinkState => this.store.get();

  subscribe = (listener: () => void): (() => void) => this.store.subscribe(listener);

  private setPhase(phase: MinecraftLinkPhase): void {
    this.store.set((current) => ({ ...current, phase }));
  }

  /**
   * Links `profile` with no sign-in under way; the notice still holds if it is about this link, and
   * is dropped if it is about another (the account was linked again elsewhere, by the tool).
   */
  private setLinked(profile: McProfile): void {
    const relinkRequired = this.notice !== null && sameLink(this.notice, profile);
    if (this.notice && !relinkRequired) this.forgetNotice();
    this.store.set({ phase: { kind: "linked", profile }, account: { profile, relinkRequired } });
  }

  private forgetNotice(): void {
    this.notice = null;
    clearRelinkNotice(this.storage);
  }

  /** Restores the account an earlier sign-in cached; the returned function stops the controller. */
  start(): () => void {
    const run = ++this.run;
    if (this.native) {
      void this.backend.mcAuthCached().then((profile) => {
        // A sign-in the user began meanwhile owns the phase.
        if (run === this.run && profile && this.phase.kind === "idle") this.setLinked(profile);
      });
    }
    return () => {
      if (run !== this.run) return;
      this.run++;
      this.token.cancelled = true;
    };
  }

  /**
   * Reads the cached account again while one is linked: a launch that renewed it may have
   * brought a new name. An unreadable answer leaves the link as it was.
   */
  async reloadCached(): Promise<void> {
    if (!this.native || this.phase.kind !== "linked") return;
    const run = this.run;
    const profile = await this.backend.mcAuthCached();
    // A sign-in, an unlink or a stop meanwhile owns the phase.
    if (run === this.run && profile && this.phase.kind === "linked") this.setLinked(profile);
  }

  /**
   * Microsoft refused the saved sign-in of `profile` at a launch: while that link is the one shown,
   * the player is told to link again, now and after a restart, until a new link or a dismissal.
   */
  markRelinkRequired(profile: McProfile): void {
    const account = this.account;
    if (!account || !sameLink(account.profile, profile)) return;
    this.notice = { id: profile.id, linkedAt: profile.linkedAt };
    saveRelinkNotice(this.storage, this.notice);
    this.store.set((current) => ({ ...current, account: { ...account, relinkRequired: true } }));
  }

  /** The player put the notice away; the next refused launch shows it again. */
  dismissRelink(): void {
    this.forgetNotice();
    const account = this.account;
    if (account?.relinkRequired) this.store.set((current) => ({ ...current, account: { ...account, relinkRequired: false } }));
  }

  async signIn(): Promise<void> {
    if (!this.native) {
      this.setPhase({ kind: "error", error: "Minecraft sign-in only works in the desktop app." });
      return;
    }
    // One sign-in at a time: a new attempt ends the loop of the one before.
    this.token.cancelled = true;
    const token: CancelToken = { cancelled: false };
    this.token = token;
    this.setPhase({ kind: "starting" });

    let code: DeviceCodeInfo;
    try {
      code = await this.backend.mcAuthBegin();
    } catch (reason) {
      if (!token.cancelled) this.setPhase({ kind: "error", error: failureText(reason, "Failed to start sign-in", { errorsOnly: true }) });
      return;
    }
    if (token.cancelled) return;

    const startedAt = this.now();
    this.setPhase({ kind: "polling", deviceCode: code, startedAt });
    let wait = firstWait(code.interval);
    const deadline = startedAt + code.expiresIn * 1000;

    while (!token.cancelled) {
      if (this.now() >= deadline) {
        this.setPhase({ kind: "error", error: "Sign-in code expired. Try again." });
        return;
      }
      await sleep(wait);
      if (token.cancelled) return;
      let answer;
      try {
        answer = await this.backend.mcAuthPoll(code.deviceCode);
      } catch (reason) {
        if (!token.cancelled) this.setPhase({ kind: "error", error: failureText(reason, "Sign-in failed", { errorsOnly: true }) });
        return;
      }
      if (token.cancelled) return;
      switch (answer.status) {
        case "slow":
          wait = slowedWait(wait);
          break;
        case "expired":
          this.setPhase({ kind: "error", error: "Code expired. Try again." });
          return;
        case "denied":
          this.setPhase({ kind: "error", error: "Sign-in cancelled." });
          return;
        case "ok":
          if (answer.profile) {
            // A new link replaces the account a notice was about.
            this.forgetNotice();
            this.setLinked(answer.profile);
            return;
          }
          break;
        case "error":
          this.setPhase({ kind: "error", error: answer.error ?? "Sign-in failed" });
          return;
        default:
          // "pending", and anything the service may add later: ask again.
          break;
      }
    }
  }

  /** Ends the sign-in under way at its next step; the account linked before, if any, stays linked. */
  cancel(): void {
    this.token.cancelled = true;
    const account = this.account;
    this.setPhase(account ? { kind: "linked", profile: account.profile } : { kind: "idle" });
  }

  /**
   * Unlinks: the backend forgets the cached account. A failed call leaves the link as it was and
   * gives the reason, since the account file is still there to sign the next game in.
   */
  async signOut(): Promise<string | null> {
    try {
      await this.backend.mcAuthClear();
    } catch (reason) {
      return failureText(reason, "The account could not be unlinked.");
    }
    this.forgetNotice();
    this.store.set({ phase: { kind: "idle" }, account: null });
    return null;
  }
}

/** Whole seconds until a sign-in code expires, never below 0. */
export function secondsLeft(startedAt: number, expiresIn: number, now: number): number {
  return Math.max(0, Math.round((startedAt + expiresIn * 1000 - now) / 1000));
}

/** "Expires in 4:05". */
export function expiryText(seconds: number): string {
  return `Expires in ${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

/** The dialog shows while the user asked for it, or while a sign-in is under way or has failed. */
export function linkDialogShown(requested: boolean, phase: MinecraftLinkPhase): boolean {
  return requested || phase.kind === "starting" || phase.kind === "polling" || phase.kind === "error";
}

/** The frame's side of the link dialog: whether the user asked for it, and what its buttons do. */
export type LinkDialogActions = {
  requested: Readable<boolean>;
  /** "Link account" and "Link again": shows the dialog and starts a sign-in. */
  open(): void;
  /** The dialog's close: hides it; a sign-in under way or failed is given up. */
  close(): void;
  /** The dialog's Cancel. */
  cancel(): void;
  /** "Try again". */
  retry(): void;
  /** "Unlink". */
  unlink(): void;
  /** The notice's "Dismiss". */
  dismissRelink(): void;
  /**
   * Where the focus goes when the dialog closes and the control that opened it is gone (a link
   * replaces "Link account" with "Unlink"): the profile card's control in its place.
   */
  focusHome: { current: HTMLElement | null };
};

export function linkDialogActions(link: MinecraftLinkController, toasts: Pick<ToastController, "error">): LinkDialogActions {
  const requested = createStore(false);
  const start = () => {
    requested.set(true);
    void link.signIn();
  };
  return {
    requested,
    open: start,
    retry: start,
    close() {
      requested.set(false);
      if (link.phase.kind === "polling" || link.phase.kind === "error") link.cancel();
    },
    cancel() {
      link.cancel();
      requested.set(false);
    },
    unlink() {
      void link.signOut().then((failure) => {
        if (failure !== null) toasts.error("Unlink failed", failure);
      });
    },
    dismissRelink: () => link.dismissRelink(),
    focusHome: { current: null },
  };
}
