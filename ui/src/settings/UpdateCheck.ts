// The update check: now and every 6 hours; an update not dismissed before this start of the page is offered.
import type { Bridge, UpdateInfo } from "../bridge";
import { MountedStore } from "../lib/store";
import { TimerSlot, type Timers } from "../lib/timers";
import { readStored, writeStored } from "./storage";

export const UPDATE_CHECK_MS = 6 * 60 * 60 * 1000;

export interface UpdateCheckState {
  update: UpdateInfo | null;
}

export class UpdateCheck extends MountedStore<UpdateCheckState> {
  private readonly commands;
  private readonly updateTimer: TimerSlot;
  /** The date of the update dismissed last; null when none was (an offer without a date is still offered). */
  private dismissedPubDate: string | null = null;

  constructor(bridge: Bridge, timers: Timers) {
    super({ update: null });
    this.commands = bridge.commands;
    this.updateTimer = new TimerSlot(timers);
  }

  protected override stopped(): void {
    this.updateTimer.cancel();
  }

  startUpdateCheck(): void {
    const dismissed = readStored<unknown>("dismissedPubDate", null);
    this.dismissedPubDate = typeof dismissed === "string" ? dismissed : null;
    const life = this.life;
    const check = () => {
      this.commands.checkForUpdate().then(
        (info: unknown) => {
          if (!life.alive || typeof info !== "object" || info === null) return;
          const pubDate = (info as UpdateInfo).pubDate;
          if (pubDate !== this.dismissedPubDate) this.update({ update: info as UpdateInfo });
        },
        () => {},
      );
      this.updateTimer.arm(UPDATE_CHECK_MS, check);
    };
    check();
  }

  /** Closing the update dialog: its date is remembered for the next start of the UI. */
  dismissUpdate(): void {
    const shown = this.state.update;
    if (shown) writeStored("dismissedPubDate", shown.pubDate);
    this.update({ update: null });
  }
}
