import { Eye, EyeOff, Library, Radar, Server } from "lucide-react";
import { useState, type FormEvent } from "react";
import { openExternal } from "../bridge";
import { Backdrop } from "../shared/Backdrop";
import { BrandLogo } from "../shared/BrandLogo";
import { useEntranceFromCommit } from "../shared/entrance";
import { type PaintBackground, PaintedBackground, paintEmberSlant } from "../shared/PaintedBackground";
import { WindowStrip } from "../shared/WindowButtons";
import { panelPage } from "./panelClient";

export interface PanelSignInScreenProps {
  onSubmit: (email: string, password: string) => void;
  onPreview: () => void;
  error: string | null;
}

const FEATURES = [
  { icon: Radar, text: "Live Modrinth catalogue" },
  { icon: Library, text: "Your library, downloads, quick-play" },
  { icon: Server, text: "Hosting via Tarnwicking (optional, for friends)" },
];

const fieldClass =
  "w-full rounded-lg border border-white/[0.08] bg-black/30 px-3 py-2.5 text-sm text-white placeholder:text-ink-300 focus:border-ember-500/50";

const paintPanelBackground: PaintBackground = (context, width, height) =>
  paintEmberSlant(
    context,
    width,
    height,
    [
      [0, "#050405"],
      [0.45, "#0d0703"],
      [0.8, "#1a0a02"],
      [1, "#2a0e02"],
    ],
    0.3,
    0.32,
  );

export function PanelSignInScreen({ onSubmit, onPreview, error }: PanelSignInScreenProps) {
  // The typed values belong to this screen alone: it comes back empty after a failed sign-in.
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [showPassword, setShowPassword] = useState(false);
  const canSubmit = email.trim() !== "" && password !== "";
  const card = useEntranceFromCommit<HTMLDivElement>("signInCard");

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!canSubmit) return;
    const typed = password;
    setPassword("");
    onSubmit(email.trim(), typed);
  };

  return (
    <div data-testid="sign-in" className="relative flex h-full items-center justify-center p-6">
      <Backdrop />
      <WindowStrip />
      {/* Without a live blur of the backdrop: that backdrop is a smooth gradient, which a blur
          leaves as it is at a high cost per repaint. */}
      <div ref={card} className="grid w-full max-w-5xl overflow-hidden rounded-3xl border border-white/[0.06] bg-ink-900/80 shadow-2xl md:grid-cols-[1.05fr_1fr]">
        <div className="relative isolate hidden flex-col gap-6 p-10 md:flex">
          <PaintedBackground paint={paintPanelBackground} className="-z-10" />
          <div className="flex items-center gap-3">
            <BrandLogo size={42} />
            <div className="leading-tight">
              <div className="font-display text-base font-extrabold tracking-wide text-white">TARNWICKING</div>
              <div className="text-[10px] font-semibold tracking-[0.3em] text-ember-400 uppercase">Launcher</div>
            </div>
          </div>
          <div className="flex justify-center py-2">
            <BrandLogo size={210} animated />
          </div>
          <h1 className="font-display text-3xl font-extrabold text-white">DISCOVER. INSTALL. PLAY.</h1>
          <p className="text-sm text-ink-100">
            Free modpack launcher for modded Minecraft. Browse, install, and play thousands of packs — straight from your desktop.
          </p>
          <ul className="flex flex-col gap-2 text-sm text-ink-100">
            {FEATURES.map(({ icon: Icon, text }) => (
              <li key={text} className="flex items-center gap-2">
                <Icon size={16} className="text-ember-300" />
                {text}
              </li>
            ))}
          </ul>
        </div>
        <div className="flex flex-col gap-5 p-10">
          <div>
            <div className="text-[11px] font-semibold tracking-[0.25em] text-ember-400 uppercase">Sign in or skip</div>
            <h2 className="mt-2 font-display text-2xl font-bold text-white">Welcome to the launcher</h2>
            <p className="mt-2 text-sm text-ink-200">
              Already host with us? Sign in to manage your servers. <span className="text-ember-300">Just here to play?</span> Hit Preview and dive
              straight in.
            </p>
          </div>
          <form onSubmit={submit} className="flex flex-col gap-4">
            <label className="flex flex-col gap-1.5 text-xs font-medium text-ink-100">
              Email
              <input
                type="email"
                name="email"
                autoComplete="email"
                placeholder="you@example.com"
                value={email}
                onChange={(event) => setEmail(event.target.value)}
                className={fieldClass}
              />
            </label>
            <label className="flex flex-col gap-1.5 text-xs font-medium text-ink-100">
              Password
              <span className="relative">
                <input
                  type={showPassword ? "text" : "password"}
                  name="password"
                  autoComplete="current-password"
                  placeholder="••••••••"
                  value={password}
                  onChange={(event) => setPassword(event.target.value)}
                  className={fieldClass + " pr-10"}
                />
                <button
                  type="button"
                  aria-label={showPassword ? "Hide password" : "Show password"}
                  onClick={() => setShowPassword((shown) => !shown)}
                  className="absolute top-1/2 right-2 -translate-y-1/2 p-1 text-ink-200 hover:text-white"
                >
                  {showPassword ? <EyeOff size={16} /> : <Eye size={16} />}
                </button>
              </span>
            </label>
            {error && (
              <div role="alert" className="rounded-lg border border-rose-500/30 bg-rose-500/10 px-3 py-2 text-sm text-rose-200">
                {error}
              </div>
            )}
            <button type="submit" className="ember-button w-full" disabled={!canSubmit}>
              Sign in
            </button>
            <button type="button" data-testid="preview-button" className="ember-outline-button w-full py-2.5" onClick={onPreview}>
              Continue without an account
            </button>
          </form>
          <div className="mt-auto flex justify-between text-xs text-ink-200">
            <button type="button" className="hover:text-ember-300" onClick={() => openExternal(panelPage("/forgot-password"))}>
              Forgot password?
            </button>
            <button type="button" className="hover:text-ember-300" onClick={() => openExternal(panelPage("/register"))}>
              Need an account?
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
