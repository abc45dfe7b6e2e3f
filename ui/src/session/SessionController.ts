// The session as the page sees it: start and stop through the back end's commands, the engine's events, and the
// page-side timers around a start (start-up guard, auto-stop, reconnect). The volume fade, the session clock and
// the still-connecting notice are parts of their own that it drives.
// Plain TypeScript over an injected bridge and timers; React only renders its snapshots.
import type { Bridge } from "../bridge";
import { errorText } from "../lib/errorText";
import type { LevelStore } from "../lib/levels";
import { Store } from "../lib/store";
import { Lifetime, TimerSlot, type Timers } from "../lib/timers";
import { isApiKeyFormat } from "../settings/apiKeyFormat";
import { RELAY_URL } from "../settings/serviceSettings";
import { startArguments, type StartInputs } from "./startArguments";
import type { SessionClock } from "./SessionClock";
import type { SessionVolume } from "./SessionVolume";
import type { StillConnectingNotice } from "./StillConnectingNotice";
import type { TranscriptSink } from "./transcriptSink";

const ENGINE_STATES = new Set(["Idle", "Connecting", "Streaming", "Stopping", "Error", "Finished"]);

export const STARTUP_GUARD_MS = 20_000;
export const RECONNECT_STEP_MS = 2000;
export const MAX_RECONNECTS = 3;
export const AUTH_LATCH_MS = 5000;
export const DESYNC_NOTICE_MS = 6000;

const AUTH_MARKERS = ["invalid customer", "403", "Unauthorized"];

export interface SessionState {
  /** The state the controls are drawn from ("Error" after "engine-error"). */
  shown: string;
  /** The last state the engine reported; what the heartbeat, the guard and the Space key read. */
  reported: string;
  startLock: boolean;
  desyncNotice: string | null;
  reportedSpeed: number | null;
  apiKey: string;
  keyLookedUp: boolean;
  optionsOpen: boolean;
}

export const isRunning = (shown: string) => shown === "Connecting" || shown === "Streaming";
export const isActive = (shown: string) => isRunning(shown) || shown === "Stopping";

/** The engine's running time ("MM:SS", or "HH:MM:SS" from an hour on) in milliseconds; null for anything else. */
export const runningTimeMs = (time: string): number | null => {
  const parts = time.split(":");
  if (parts.length < 2 || parts.length > 3 || !parts.every((p) => /^\d{2,}$/.test(p))) return null;
  return parts.reduce((total, p) => total * 60 + Number(p), 0) * 1000;
};

// Read aloud, for a start in the Read mode.
export interface ReadAloud {
  text(): string;
  run(): Promise<void>;
}

export interface SessionDeps {
  bridge: Bridge;
  timers: Timers;
  volume: SessionVolume;
  clock: SessionClock;
  notice: StillConnectingNotice;
  levels: LevelStore;
  transcript: () => TranscriptSink | null;
  inputs: () => StartInputs;
  readAloud?: ReadAloud;
  /** The session has proved live: model speech or text arrived. */
  onSessionLive?: () => void;
  /** Last steps of the restart path, when neither restart_app nor destroying the window works. */
  closePage?: () => void;
  relayUrl?: string;
  log?: Pick<Console, "log" | "warn" | "error">;
}

const textOf = (payload: unknown): string | null => {
  if (typeof payload === "string") return payload;
  if (typeof payload === "object" && payload !== null) {
    const t = (payload as { text?: unknown }).text;
    if (typeof t === "string") return t;
  }
  return null;
};

export class SessionController extends Store<SessionState> {
  private readonly commands;
  private readonly log: Pick<Console, "log" | "warn" | "error">;
  private life = new Lifetime();
  private readonly guard: TimerSlot;
  private readonly autoStop: TimerSlot;
  private readonly reconnect: TimerSlot;
  private readonly authLatch: TimerSlot;
  private readonly desyncTimer: TimerSlot;
  private reconnectAttempts = 0;
  private gaveUp = false;
  private shownChanges = 0;

  constructor(private readonly deps: SessionDeps) {
    super({
      shown: "Idle",
      reported: "Idle",
      startLock: false,
      desyncNotice: null,
      reportedSpeed: null,
      apiKey: "",
      keyLookedUp: false,
      optionsOpen: false,
    });
    this.commands = deps.bridge.commands;
    this.log = deps.log ?? console;
    const t = deps.timers;
    this.guard = new TimerSlot(t);
    this.autoStop = new TimerSlot(t);
    this.reconnect = new TimerSlot(t);
    this.authLatch = new TimerSlot(t);
    this.desyncTimer = new TimerSlot(t);
  }

  get reconnects(): number {
    return this.reconnectAttempts;
  }

  // ---- mount steps (the app runs them in its order) ----

  begin(): void {
    this.life.end();
    this.life = new Lifetime();
    const life = this.life;
    life.add(() => {
      for (const slot of [this.guard, this.autoStop, this.reconnect, this.authLatch, this.desyncTimer]) slot.cancel();
    });
  }

  end(): void {
    this.life.end();
  }

  lookUpKey(): void {
    const life = this.life;
    this.commands.getSecureSetting({ key: "apiKey" }).then(
      (key) => {
        if (!life.alive) return;
        if (typeof key === "string" && key !== "") this.update({ apiKey: key, keyLookedUp: true });
        else this.update({ optionsOpen: true, keyLookedUp: true });
      },
      () => {
        if (life.alive) this.update({ optionsOpen: true, keyLookedUp: true });
      },
    );
  }

  /** A page loaded while the engine runs (the page's process died and it was loaded again) shows the running
   *  lesson instead of Start; an "engine-state" event that came first is newer and wins. */
  askEngineState(): void {
    const life = this.life;
    this.commands.getEngineState().then(
      (state) => {
        if (!life.alive || typeof state !== "string" || !isActive(state) || this.state.reported !== "Idle") return;
        this.log.log("[ENGINE STATE] Running when the page loaded:", state);
        this.diag(`Engine ${state} when the page loaded: showing the running session`);
        this.onEngineState(state);
        if (isRunning(state)) this.resumeAutoStop();
      },
      () => {},
    );
  }

  /** The lesson runs on from before the page was loaded again: its auto-stop counts from the lesson's start, which
   *  the engine's running time tells, not from this page's. */
  private resumeAutoStop(): void {
    const life = this.life;
    this.commands.getSessionTime().then(
      (time) => {
        if (!life.alive || !isRunning(this.state.reported) || this.autoStop.armed) return;
        const ran = typeof time === "string" ? runningTimeMs(time) : null;
        if (ran === null) return;
        const minutes = this.deps.inputs().autoStopMinutes;
        this.armAutoStop(minutes, Math.max(0, minutes * 60_000 - ran));
      },
      () => {},
    );
  }

  private armAutoStop(minutes: number, delayMs: number): void {
    this.autoStop.cancel();
    if (!Number.isFinite(minutes) || minutes <= 0) return;
    this.autoStop.arm(delayMs, () => {
      this.log.log("[AUTO-STOP] Timer fired after", minutes);
      this.diag(`Auto-stop after ${minutes} min`);
      void this.stop();
    });
  }

  watchCloseRequests(): void {
    const off = this.deps.bridge.window.onCloseRequested((request) => {
      request.preventDefault();
      void this.restart();
    });
    this.life.add(off);
  }

  subscribeEvents(): void {
    const b = this.deps.bridge;
    const life = this.life;
    const on = (event: string, handler: (payload: unknown) => void) =>
      life.add(b.host.listen(event, (e) => handler(e.payload)));
    on("engine-state", (p) => this.onEngineState(p));
    on("engine-error", (p) => this.onEngineError(p));
    on("translation", (p) => this.onText(p, (t, s) => s.onTranscriptText(t)));
    on("translation-delta", (p) => this.onText(p, (t, s) => s.onTranscriptDelta(t)));
    on("input-text", (p) => this.onText(p, (t, s) => s.onUserSpeech(t), true));
    on("sentence-segment", () => this.deps.transcript()?.onSentenceSegment());
    on("turn-start", () => this.deps.transcript()?.onTurnStart());
    on("translation-done", () => this.deps.transcript()?.onTurnDone());
    on("audio-level", (p) => this.onAudioLevel(p));
    on("ui-desync", (p) => void this.onDesync(p));
    on("audio-speed", (p) => {
      if (typeof p === "number" && Number.isFinite(p)) this.update({ reportedSpeed: p });
    });
  }

  showWindow(): void {
    this.deps.bridge.window.show().catch(() => {});
  }

  // ---- API key and Options ----

  setApiKey(key: string): void {
    this.update({ apiKey: key });
  }

  openOptions(): void {
    this.update({ optionsOpen: true });
  }

  closeOptions(): void {
    this.update({ optionsOpen: false });
  }

  // ---- start and stop ----

  /** The Start button (by the learner) or an auto-reconnect attempt. */
  async start(by: "user" | "auto" = "user"): Promise<void> {
    const { startLock, apiKey } = this.state;
    if (startLock) return;
    if (apiKey === "") {
      this.openOptions();
      return;
    }
    if (!isApiKeyFormat(apiKey)) this.log.warn("[START] API key format invalid, but proceeding anyway");
    this.update({ startLock: true });
    if (by === "user") {
      this.reconnectAttempts = 0;
      this.gaveUp = false;
    }
    this.diag("handleStart called (button/auto)");
    const life = this.life;
    await this.deps.volume.fadeIn();
    if (!life.alive) return;

    const inputs = this.deps.inputs();
    const read = this.deps.readAloud;
    if (inputs.appMode === "agent" && inputs.tutorMode === "read") {
      if (!read || read.text().trim() === "") {
        this.update({ startLock: false });
        return;
      }
      try {
        await read.run();
      } catch (e) {
        this.log.error("Read aloud failed:", e);
      }
      if (!life.alive) return;
      this.update({ startLock: false });
    } else {
      try {
        await this.commands.startTranslation(
          startArguments({ ...inputs, apiKey: this.state.apiKey }, this.deps.relayUrl ?? RELAY_URL),
        );
      } catch (e) {
        this.log.error("Failed to start:", e);
        if (life.alive) {
          this.update({ startLock: false });
          this.deps.transcript()?.showError(errorText(e));
        }
      }
      if (!life.alive) return;
    }

    this.guard.arm(STARTUP_GUARD_MS, () => this.onStartupGuard());
    this.armAutoStop(inputs.autoStopMinutes, inputs.autoStopMinutes * 60_000);
  }

  /** The Start button while running, or auto-stop. */
  async stop(): Promise<void> {
    this.log.log("[DEBUG] handleStop called");
    this.diag("handleStop called (button/auto)");
    this.deps.volume.freeze();
    this.autoStop.cancel();
    try {
      await this.commands.stopTranslation();
    } catch (e) {
      this.log.error("Failed to stop:", e);
    }
  }

  /** Close, the window's close request: restart_app, else destroy the window, else close the page. */
  async restart(): Promise<void> {
    try {
      await this.commands.restartApp();
    } catch {
      try {
        await this.deps.bridge.window.destroy();
      } catch {
        (this.deps.closePage ?? (() => window.close()))();
      }
    }
  }

  private onStartupGuard(): void {
    this.diag("STARTUP-GUARD timer fired");
    if (this.state.reported !== "Connecting") return;
    const seconds = STARTUP_GUARD_MS / 1000;
    this.log.warn(`[STARTUP GUARD] Engine stuck in Connecting for ${seconds}s - stopping the session`);
    this.diag(`STARTUP-GUARD session still connecting after ${seconds}s - stopping it`);
    this.commands.stopTranslation().catch(() => {});
    this.deps.transcript()?.showError(`The session did not start within ${seconds} s.`);
  }

  // ---- events ----

  private onEngineState(payload: unknown): void {
    if (typeof payload !== "string" || !ENGINE_STATES.has(payload)) return;
    this.log.log("[ENGINE STATE] Changed to:", payload);
    const previous = this.state.reported;
    this.update({ reported: payload, startLock: false });
    if (payload === "Idle") this.deps.transcript()?.onEngineIdle();
    if (payload !== previous) this.deps.clock.follow(payload);
    this.setShown(payload);
  }

  private onEngineError(payload: unknown): void {
    if (typeof payload !== "string") return;
    this.setShown("Error");
    this.deps.transcript()?.showError(payload);
    if (!AUTH_MARKERS.some((m) => payload.includes(m))) return;
    if (this.state.apiKey === "" || this.authLatch.armed) return;
    this.authLatch.arm(AUTH_LATCH_MS, () => {});
    this.update({ startLock: true });
    this.commands.stopTranslation().catch(() => {});
    this.openOptions();
  }

  private onText(payload: unknown, hand: (text: string, sink: TranscriptSink) => void, skipBlank = false): void {
    if (this.state.reported === "Idle") return;
    const text = textOf(payload);
    if (text === null || (skipBlank && text.trim() === "")) return;
    this.sessionLive();
    const sink = this.deps.transcript();
    if (sink) hand(text, sink);
  }

  private onAudioLevel(payload: unknown): void {
    if (typeof payload !== "object" || payload === null) return;
    const p = payload as Record<string, unknown>;
    this.deps.levels.set(p.input, p.output);
    if (typeof p.total_ms === "number" && p.total_ms > 0 && this.state.reported !== "Idle") this.sessionLive();
  }

  // Model speech or text arrived: the session is live, so earlier reconnect attempts no longer count, and an error
  // shown since (the engine's retry notice) no longer describes it.
  private sessionLive(): void {
    this.reconnectAttempts = 0;
    this.gaveUp = false;
    const { shown, reported } = this.state;
    if (shown === "Error" && isRunning(reported)) this.setShown(reported);
    this.deps.onSessionLive?.();
  }

  private async onDesync(payload: unknown): Promise<void> {
    const reported =
      typeof payload === "object" && payload !== null && (payload as { reported?: unknown }).reported === true;
    this.log.warn("[DESYNC] Backend watchdog detected a stuck UI and force-stopped the session");
    const previous = this.state.reported;
    this.update({ reported: "Idle", startLock: false });
    this.deps.clock.reset();
    if (previous !== "Idle") this.deps.clock.follow("Idle");
    this.setShown("Idle");
    const notified = reported ? " and the server has been notified" : "";
    const message = `A sync error was detected while translating. The connection has been stopped${notified}. Press Start to run again.`;
    const life = this.life;
    try {
      await this.deps.bridge.dialog.message(message, { title: "Sync Error", kind: "warning" });
    } catch {
      if (!life.alive) return;
      this.log.warn("[DESYNC] Dialog failed, showing inline notice");
      const reportedClause = reported ? " and reported to the server" : "";
      this.update({
        desyncNotice: `Sync error detected - connection stopped${reportedClause}. Press Start to run again.`,
      });
      this.desyncTimer.arm(DESYNC_NOTICE_MS, () => this.update({ desyncNotice: null }));
    }
  }

  // ---- reactions to state changes ----

  private setShown(next: string): void {
    if (next === this.state.shown) return;
    this.update({ shown: next });
    const reported = this.state.reported;
    if (reported === "Idle" || reported === "Error") {
      this.update({ startLock: false });
      this.guard.cancel();
    }
    this.reconnectOnShownChange(next);
    this.deps.notice.follow(next);
  }

  private reconnectOnShownChange(next: string): void {
    const change = ++this.shownChanges;
    this.reconnect.cancel();
    if (next !== "Error") return;
    const life = this.life;
    this.commands.wasUserStopped().then(
      (stopped) => {
        if (!life.alive || change !== this.shownChanges) return;
        if (stopped === true) {
          this.reconnectAttempts = 0;
          return;
        }
        if (this.reconnectAttempts >= MAX_RECONNECTS) {
          if (!this.gaveUp) {
            this.gaveUp = true;
            this.deps.transcript()?.showError(`Gave up reconnecting after ${MAX_RECONNECTS} attempts.`);
          }
          return;
        }
        this.reconnectAttempts += 1;
        this.reconnect.arm(this.reconnectAttempts * RECONNECT_STEP_MS, () => {
          // An error the engine reported while it kept running (its own retry notice) leaves the session to the
          // engine: a second start would only fail with "Already running".
          if (isRunning(this.state.reported)) {
            this.reconnectAttempts -= 1;
            this.diag(`AUTO-RECONNECT skipped: the engine still reports ${this.state.reported}`);
            return;
          }
          this.diag("AUTO-RECONNECT firing handleStart");
          void this.start("auto");
        });
      },
      () => {},
    );
  }

  private diag(msg: string): void {
    this.commands.diagLog({ msg }).catch(() => {});
  }
}
