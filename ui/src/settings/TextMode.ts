// The fullscreen text mode: the transcript alone over the window. A fullscreen or maximised window starts in it;
// the button enters and leaves it (and the window's fullscreen with it), Escape leaves it.
import type { Bridge } from "../bridge";
import { MountedStore } from "../lib/store";
import { readStoredFlag, writeStored } from "./storage";

export interface TextModeState {
  textMode: boolean;
  fullMode: boolean;
}

export interface TextModeDeps {
  bridge: Bridge;
  /** The page's body, which carries the mode's class. */
  body?: HTMLElement;
  keyTarget?: EventTarget;
}

export class TextMode extends MountedStore<TextModeState> {
  private lastWindowFull: boolean | null = null;
  private windowCheckRunning = false;

  constructor(private readonly deps: TextModeDeps) {
    super({ textMode: false, fullMode: readStoredFlag("fullMode") });
  }

  override begin(): void {
    super.begin();
    this.watchEscape();
  }

  protected override stopped(): void {
    this.deps.body?.classList.remove("fullscreen-text-mode");
  }

  /** Once at mount: a fullscreen or maximised window starts in text mode, whatever was stored. */
  checkWindow(): void {
    if (this.windowCheckRunning) return;
    this.windowCheckRunning = true;
    const life = this.life;
    const w = this.deps.bridge.window;
    const ask = (q: () => Promise<boolean>) =>
      q().then(
        (v) => v === true,
        () => false,
      );
    void Promise.all([ask(() => w.isFullscreen()), ask(() => w.isMaximized())]).then(([fs, max]) => {
      this.windowCheckRunning = false;
      if (!life.alive) return;
      const full = fs || max;
      if (full === this.lastWindowFull) return;
      this.lastWindowFull = full;
      this.setTextMode(full, full);
    });
  }

  toggleFullMode(): void {
    if (this.state.fullMode) this.exitFullMode();
    else {
      this.setTextMode(true, true);
      this.deps.bridge.commands.setFullscreen({ fullscreen: true }).catch(() => {});
      writeStored("fullMode", true);
    }
  }

  exitFullMode(): void {
    this.setTextMode(false, false);
    writeStored("fullMode", false);
    this.deps.bridge.commands.setFullscreen({ fullscreen: false }).catch(() => {});
  }

  private setTextMode(textMode: boolean, fullMode: boolean): void {
    this.update({ textMode, fullMode });
    this.deps.body?.classList.toggle("fullscreen-text-mode", textMode);
  }

  private watchEscape(): void {
    const target = this.deps.keyTarget;
    if (!target) return;
    const onKey = (e: Event) => {
      if ((e as KeyboardEvent).key !== "Escape" || !this.state.textMode) return;
      // An open dialog takes Escape first.
      if (e.target instanceof Element && e.target.closest('[role="dialog"]')) return;
      e.preventDefault();
      this.exitFullMode();
    };
    target.addEventListener("keydown", onKey, true);
    this.life.add(() => target.removeEventListener("keydown", onKey, true));
  }
}
