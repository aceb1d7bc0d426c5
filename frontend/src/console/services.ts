// What the console's overlay takes from the page's services.

import type { GameSessionController } from "./session";

export interface ConsoleServices {
  /** The one game session of the page and its console. */
  game: Pick<GameSessionController, "get" | "subscribe" | "closeConsole" | "kill" | "clearLines">;
}
