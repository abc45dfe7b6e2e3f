// The "Still connecting..." notice: shown after 15 s in Connecting, hidden by any input or the next state.
import { MountedStore } from "../lib/store";
import { TimerSlot, type Timers } from "../lib/timers";

export const STILL_CONNECTING_MS = 15_000;

const INPUT_KINDS = ["mousemove", "keydown", "mousedown", "touchstart"];

export interface StillConnectingState {
  stillConnecting: boolean;
}

export class StillConnectingNotice extends MountedStore<StillConnectingState> {
  private readonly noticeTimer: TimerSlot;
  private noticeListeners: (() => void) | null = null;

  /** `inputTarget`: where the input listeners that hide the notice go (the window when not given). */
  constructor(
    timers: Timers,
    private readonly inputTarget?: EventTarget,
  ) {
    super({ stillConnecting: false });
    this.noticeTimer = new TimerSlot(timers);
  }

  protected override stopped(): void {
    this.noticeTimer.cancel();
    this.removeNoticeListeners();
  }

  /** The shown state changed: listen for input again, and arm the notice when it is Connecting. */
  follow(next: string): void {
    this.removeNoticeListeners();
    this.noticeTimer.cancel();
    const target = this.inputTarget ?? (typeof window === "undefined" ? null : window);
    if (target) {
      const hide = () => {
        if (this.state.stillConnecting) this.update({ stillConnecting: false });
      };
      for (const kind of INPUT_KINDS) target.addEventListener(kind, hide, true);
      this.noticeListeners = () => {
        for (const kind of INPUT_KINDS) target.removeEventListener(kind, hide, true);
      };
    }
    if (next === "Connecting") this.noticeTimer.arm(STILL_CONNECTING_MS, () => this.update({ stillConnecting: true }));
  }

  hide(): void {
    this.update({ stillConnecting: false });
  }

  private removeNoticeListeners(): void {
    this.noticeListeners?.();
    this.noticeListeners = null;
  }
}
