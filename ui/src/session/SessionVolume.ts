// The output volume around a session: held at the lowest until a start, eased up to the target over 5 s when a
// session or a read-aloud starts, and the title bar's slider between fades.
import type { Bridge } from "../bridge";
import { MountedStore } from "../lib/store";
import { IntervalSlot, type Timers } from "../lib/timers";
import { MIN_VOLUME } from "../settings/uiConfig";

export const FADE_MS = 5000;
export const FADE_STEP_MS = 50;

export interface VolumeState {
  volume: number;
  targetVolume: number;
  fadeRunning: boolean;
  volumeHeld: boolean;
}

export interface SessionVolumeDeps {
  bridge: Bridge;
  timers: Timers;
  log?: Pick<Console, "error">;
}

export class SessionVolume extends MountedStore<VolumeState> {
  private readonly commands;
  private readonly log: Pick<Console, "error">;
  private readonly fade: IntervalSlot;

  constructor(private readonly deps: SessionVolumeDeps) {
    super({ volume: 1, targetVolume: 1, fadeRunning: false, volumeHeld: false });
    this.commands = deps.bridge.commands;
    this.log = deps.log ?? console;
    this.fade = new IntervalSlot(deps.timers);
  }

  protected override stopped(): void {
    this.fade.stop();
  }

  /** Lowers the output to the lowest volume and eases it up to the target over 5 s. */
  async fadeIn(): Promise<void> {
    this.fade.stop();
    const target = Math.max(this.state.targetVolume, MIN_VOLUME);
    this.update({ volume: MIN_VOLUME });
    try {
      await this.commands.setVolume({ volume: MIN_VOLUME });
    } catch {
      // the fade still runs
    }
    if (!this.life.alive) return;
    const started = this.deps.timers.now();
    this.update({ fadeRunning: true });
    this.fade.start(FADE_STEP_MS, () => {
      const p = Math.min(1, Math.max(0, (this.deps.timers.now() - started) / FADE_MS));
      const eased = p < 0.5 ? 2 * p * p : 1 - (2 - 2 * p) ** 2 / 2;
      const volume = MIN_VOLUME + eased * (target - MIN_VOLUME);
      if (p >= 1) {
        this.fade.stop();
        this.update({ volume, fadeRunning: false, volumeHeld: false });
      } else {
        this.update({ volume });
      }
      this.commands.setVolume({ volume }).catch(() => {});
    });
  }

  /** Stop: a running fade stays where it stands. */
  freeze(): void {
    if (!this.state.fadeRunning) return;
    this.fade.stop();
    this.update({ fadeRunning: false, volumeHeld: false });
  }

  /** The loaded configuration's volume: kept as the target, the output held at the lowest until a start. */
  holdVolumeAt(volume: number): void {
    const target = Math.max(Number.isFinite(volume) ? volume : 1, MIN_VOLUME);
    this.update({ targetVolume: target, volumeHeld: true, volume: MIN_VOLUME });
    this.commands.setVolume({ volume: MIN_VOLUME }).catch(() => {});
  }

  /** The title bar's slider; ignored while a fade runs. */
  setVolumeFromSlider(v: number): void {
    if (this.state.fadeRunning || typeof v !== "number" || Number.isNaN(v)) return;
    const volume = Math.min(1, Math.max(MIN_VOLUME, v));
    this.update({ volume, targetVolume: volume });
    this.commands.setVolume({ volume }).catch((e) => this.log.error("Failed to set volume:", e));
  }
}
