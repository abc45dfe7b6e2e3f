// What the learner does during a session besides talking: show the screen (screenshot or snip), type a line to the
// tutor, and cut the tutor's speech short (button or Space).
import type { Bridge } from "../bridge";
import { Store } from "../lib/store";
import { Lifetime, type Timers } from "../lib/timers";
import { errorText } from "../lib/errorText";

export const CAPTURE_COOLDOWN_MS = 1500;

export const QUICK_TEMPLATES = [
  "Please teach the general overview",
  "Please teach the detailed content",
  "Show only the final result",
  "Explain this part more clearly",
  "Skip this step",
  "I don't understand this part, please explain more clearly",
] as const;

export type CaptureStatus = "sending" | "queued" | "success" | "error";

export interface LiveState {
  captureLabel: "Capture" | "Screen" | null;
  captureStatus: CaptureStatus | null;
  captureError: string | null;
  captureQueued: boolean;
  liveText: string;
  liveTextStatus: string | null;
  liveTextSending: boolean;
}

// What the controls read of the session, as it is when they run.
export interface SessionView {
  getSnapshot(): { shown: string; reported: string };
}

export interface LiveDeps {
  bridge: Bridge;
  timers: Timers;
  session: SessionView;
  keyTarget?: EventTarget;
}

const isActive = (shown: string) => shown === "Connecting" || shown === "Streaming" || shown === "Stopping";

// Space goes to whatever holds the focus when it is a field or a control (the Start button aside, below).
function focusTakesSpace(el: Element | null): boolean {
  if (!el) return false;
  if ((el as HTMLElement).isContentEditable) return true;
  const tag = el.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || tag === "BUTTON";
}

export class LiveControls extends Store<LiveState> {
  private readonly commands;
  private life = new Lifetime();
  private busy = false;
  private cooldownEnd = 0;

  constructor(private readonly deps: LiveDeps) {
    super({
      captureLabel: null,
      captureStatus: null,
      captureError: null,
      captureQueued: false,
      liveText: "",
      liveTextStatus: null,
      liveTextSending: false,
    });
    this.commands = deps.bridge.commands;
  }

  begin(): void {
    this.life.end();
    this.life = new Lifetime();
  }

  end(): void {
    this.life.end();
  }

  // ---- captures ----

  capture(): Promise<void> {
    return this.runCapture("Capture", () => this.commands.captureWithSnippingTool());
  }

  screenshot(): Promise<void> {
    return this.runCapture("Screen", () => this.commands.sendScreenShot());
  }

  private async runCapture(label: "Capture" | "Screen", invoke: () => Promise<unknown>): Promise<void> {
    if (this.busy || this.deps.timers.now() < this.cooldownEnd) return;
    this.busy = true;
    this.update({ captureLabel: label, captureError: null, captureStatus: "sending" });
    try {
      const answer = await invoke();
      if (label === "Capture" && answer === "cancelled")
        this.update({ captureQueued: false, captureStatus: null, captureError: null });
      else if (answer === "queued") this.update({ captureQueued: true, captureStatus: "queued" });
      else this.update({ captureQueued: false, captureStatus: "success" });
    } catch (e) {
      this.update({ captureError: errorText(e), captureStatus: "error" });
    } finally {
      this.busy = false;
      this.cooldownEnd = this.deps.timers.now() + CAPTURE_COOLDOWN_MS;
    }
  }

  /** The next session proved live: a picture that waited for it has gone with it. */
  sessionLive(): void {
    if (this.state.captureQueued) this.update({ captureQueued: false, captureStatus: "success" });
  }

  clearCaptureBox(): void {
    this.update({ captureLabel: null, captureStatus: null, captureError: null });
  }

  // ---- live text ----

  setLiveText(text: string): void {
    this.update({ liveText: text, liveTextStatus: null });
  }

  async sendLiveText(): Promise<void> {
    const text = this.state.liveText.trim();
    if (text === "" || this.state.liveTextSending) return;
    if (!isActive(this.deps.session.getSnapshot().shown)) {
      this.update({ liveTextStatus: "Start a session to send text" });
      return;
    }
    this.update({ liveTextSending: true, liveTextStatus: null });
    try {
      const answer = await this.commands.sendText({ text });
      if (answer === "sent") this.update({ liveText: "" });
      else if (answer === "no_session") this.update({ liveTextStatus: "No active session" });
    } catch (e) {
      this.update({ liveTextStatus: `Failed: ${errorText(e)}` });
    } finally {
      this.update({ liveTextSending: false });
    }
  }

  sendTemplate(template: string): Promise<void> {
    this.update({ liveText: template });
    return this.sendLiveText();
  }

  // ---- interrupt ----

  interrupt(viaSpace = false): void {
    this.commands.interruptSpeech().catch(() => {});
    this.commands
      .diagLog({
        msg: viaSpace ? "HELP-BUTTON interrupt_speech fired via SPACE" : "HELP-BUTTON interrupt_speech fired",
      })
      .catch(() => {});
  }

  /** Space interrupts the tutor while a session connects or streams, unless a field or control has the focus;
   *  on a focused Start button it is the interrupt too, so Space never stops a session. */
  installSpaceKey(): void {
    const target = this.deps.keyTarget;
    if (!target) return;
    const onKey = (event: Event) => {
      const e = event as KeyboardEvent;
      if (e.code !== "Space" && e.key !== " ") return;
      const reported = this.deps.session.getSnapshot().reported;
      const live = reported === "Connecting" || reported === "Streaming";
      const focus = typeof document === "undefined" ? null : document.activeElement;
      const onStart = focus instanceof Element && focus.hasAttribute("data-start-button");
      if (onStart) {
        if (!live) return;
        e.preventDefault();
        if (!e.repeat) this.interrupt(true);
        return;
      }
      if (e.repeat || focusTakesSpace(focus) || !live) return;
      e.preventDefault();
      this.interrupt(true);
    };
    // The button itself would act on the key's release.
    const onKeyUp = (event: Event) => {
      const e = event as KeyboardEvent;
      if (e.code !== "Space" && e.key !== " ") return;
      const focus = typeof document === "undefined" ? null : document.activeElement;
      const reported = this.deps.session.getSnapshot().reported;
      if (
        focus instanceof Element &&
        focus.hasAttribute("data-start-button") &&
        (reported === "Connecting" || reported === "Streaming")
      )
        e.preventDefault();
    };
    target.addEventListener("keydown", onKey, true);
    target.addEventListener("keyup", onKeyUp, true);
    this.life.add(() => {
      target.removeEventListener("keydown", onKey, true);
      target.removeEventListener("keyup", onKeyUp, true);
    });
  }
}
