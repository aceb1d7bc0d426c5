import { packPlayButton } from "../library/MyModpacksView";
import type { OverlayProps } from "../shared/viewProps";
import { useStore } from "../shared/store";
import { CONSOLE_SHEET_HEIGHT, GameConsolePanel } from "./GameConsolePanel";
import { sessionPackId } from "./play";
import type { ConsoleServices } from "./services";

export function GameConsoleOverlay({ services }: OverlayProps<ConsoleServices>) {
  const { game } = services;
  const { session, lines, firstLineNumber, install, consoleOpen } = useStore(game);
  return (
    <GameConsolePanel
      open={consoleOpen}
      session={session}
      lines={lines}
      firstLineNumber={firstLineNumber}
      install={install}
      onClose={() => game.closeConsole()}
      onKill={() => void game.kill()}
      onClear={() => game.clearLines()}
      returnFocus={() => (session ? packPlayButton(sessionPackId(session.sessionId)) : null)}
    />
  );
}

/**
 * Room at the end of the tab's scrolling content while the console is open, as high as the
 * console, so that the content's last controls can be scrolled clear of the sheet over them.
 */
export function ConsoleRoom({ services }: { services: ConsoleServices }) {
  const { consoleOpen } = useStore(services.game);
  return consoleOpen ? <div aria-hidden="true" data-console-room="" data-testid="console-room" className={CONSOLE_SHEET_HEIGHT} /> : null;
}

/**
 * For the scrolling area that holds the `ConsoleRoom`: while the room is there, a control that
 * takes the focus is scrolled clear above the sheet too, not merely into the area under it, with
 * room for its ring.
 */
export const CONSOLE_FOCUS_ROOM = "has-[>[data-console-room]]:scroll-pb-[calc(var(--spacing-console-sheet)+0.75rem)]";
