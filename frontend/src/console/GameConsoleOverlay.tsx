import type { OverlayProps } from "../frame/overlays";
import { useStore } from "../shared/store";
import { GameConsolePanel } from "./GameConsolePanel";

export function GameConsoleOverlay({ services }: OverlayProps) {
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
    />
  );
}
