import type { OverlayProps } from "../shared/viewProps";
import { useStore } from "../shared/store";
import { GameConsolePanel } from "./GameConsolePanel";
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
    />
  );
}
