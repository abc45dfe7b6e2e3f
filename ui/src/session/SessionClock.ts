// The session's time as the page shows it (polled from the back end every second while the engine connects or
// streams) and the heartbeat that tells the back end's watchdog, every 2 s, what the page shows.
import type { Bridge } from "../bridge";
import { MountedStore } from "../lib/store";
import { IntervalSlot, type Timers } from "../lib/timers";

export const HEARTBEAT_MS = 2000;
export const TIME_POLL_MS = 1000;
export const ZERO_TIME = "00:00";
/** Longer answers to get_session_time are not a time. */
const MAX_TIME_LENGTH = 16;

export interface SessionClockState {
  sessionTime: string;
}

export class SessionClock extends MountedStore<SessionClockState> {
  private readonly commands;
  private readonly heartbeat: IntervalSlot;
  private readonly timePoll: IntervalSlot;
  private reportedChanges = 0;

  constructor(bridge: Bridge, timers: Timers) {
    super({ sessionTime: ZERO_TIME });
    this.commands = bridge.commands;
    this.heartbeat = new IntervalSlot(timers);
    this.timePoll = new IntervalSlot(timers);
  }

  protected override stopped(): void {
    this.heartbeat.stop();
    this.timePoll.stop();
  }

  /** Beats with the state the engine reported last. */
  startHeartbeat(reported: () => string): void {
    this.heartbeat.start(HEARTBEAT_MS, () => {
      this.commands.uiHeartbeat({ uiState: reported(), sessionTime: this.state.sessionTime }).catch(() => {});
    });
  }

  /** The engine reported a new state: poll the time while it connects or streams, show 00:00 once it ends. */
  follow(next: string): void {
    const poll = ++this.reportedChanges;
    this.timePoll.stop();
    if (next === "Connecting" || next === "Streaming") {
      this.timePoll.start(TIME_POLL_MS, () => {
        this.commands.getSessionTime().then(
          (time) => {
            if (poll === this.reportedChanges && typeof time === "string" && time.length <= MAX_TIME_LENGTH)
              this.update({ sessionTime: time });
          },
          () => {},
        );
      });
    } else if (next === "Idle" || next === "Stopping") {
      this.reset();
    }
  }

  reset(): void {
    this.update({ sessionTime: ZERO_TIME });
  }
}
