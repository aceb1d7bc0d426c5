import type { Unlisten } from "../bridge";

/**
 * The event subscriptions of one controller run. Subscribing is asynchronous, so a run can end
 * before a subscription is in place: that one is ended the moment it arrives.
 */
export class Subscriptions {
  private ended = false;
  private held: Unlisten[] = [];

  add(pending: Promise<Unlisten | undefined>): void {
    pending
      .then((unlisten) => {
        if (!unlisten) return;
        if (this.ended) void unlisten();
        else this.held.push(unlisten);
      })
      .catch(() => undefined);
  }

  get isEnded(): boolean {
    return this.ended;
  }

  end(): void {
    this.ended = true;
    for (const unlisten of this.held) void unlisten();
    this.held = [];
  }
}
