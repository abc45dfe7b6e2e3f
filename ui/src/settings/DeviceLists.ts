// The microphones and the capturable applications, polled from the back end while the page is mounted.
import type { AppAudioSession, Bridge, MicDevice } from "../bridge";
import { MountedStore } from "../lib/store";
import { TimerSlot, type Timers } from "../lib/timers";

export const DEVICE_POLL_MS = 5000;

export interface DeviceListsState {
  mics: MicDevice[];
  apps: AppAudioSession[];
  /** Until the first poll has answered: Start waits for it in application input. */
  appListLoading: boolean;
}

const micList = (v: unknown): MicDevice[] | null =>
  Array.isArray(v) ? v.filter((d): d is MicDevice => typeof d?.id === "string" && typeof d?.name === "string") : null;

// Whether a polled list says what the held one says: an unchanged answer (the usual one, every 5 s) then changes
// nothing and re-renders nothing.
const sameRecords = (a: readonly unknown[], b: readonly unknown[]) =>
  a.length === b.length && JSON.stringify(a) === JSON.stringify(b);

export class DeviceLists extends MountedStore<DeviceListsState> {
  private readonly commands;
  private readonly log: Pick<Console, "error">;
  private readonly pollTimer: TimerSlot;

  constructor(bridge: Bridge, timers: Timers, log?: Pick<Console, "error">) {
    super({ mics: [], apps: [], appListLoading: true });
    this.commands = bridge.commands;
    this.log = log ?? console;
    this.pollTimer = new TimerSlot(timers);
  }

  protected override stopped(): void {
    this.pollTimer.cancel();
  }

  /** A chain of polls 5 s apart: the capturable applications, then the microphones. */
  startDevicePolling(): void {
    const life = this.life;
    const poll = async () => {
      try {
        const apps: unknown = await this.commands.getAppAudioSessions();
        if (life.alive && Array.isArray(apps) && !sameRecords(apps, this.state.apps)) {
          this.update({ apps: apps as AppAudioSession[] });
        }
      } catch (e) {
        this.log.error("Failed to load app sessions:", e);
      }
      if (!life.alive) return;
      this.update({ appListLoading: false });
      try {
        const mics = micList(await this.commands.getMicDevices());
        if (life.alive && mics && !sameRecords(mics, this.state.mics)) this.update({ mics });
      } catch (e) {
        this.log.error("Failed to load mic devices:", e);
      }
      if (life.alive) this.pollTimer.arm(DEVICE_POLL_MS, () => void poll());
    };
    this.pollTimer.arm(DEVICE_POLL_MS, () => void poll());
  }
}
