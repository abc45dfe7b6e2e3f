// Test harness for the session controller: a FakeBridge with the answers a running back end gives, fake timers,
// a recording transcript and a quiet console.
import { vi } from "vitest";
import { Bridge, FakeBridge } from "../bridge";
import { LevelStore } from "../lib/levels";
import { browserTimers } from "../lib/timers";
import { SessionClock } from "./SessionClock";
import { SessionController, type SessionDeps } from "./SessionController";
import { SessionVolume } from "./SessionVolume";
import { StillConnectingNotice } from "./StillConnectingNotice";
import type { StartInputs } from "./startArguments";
import type { TranscriptSink } from "./transcriptSink";

export const GOOD_KEY = "vxa_lve_" + "A".repeat(43);

export function recordingTranscript(): TranscriptSink & { lines: string[]; idles: number } {
  const sink = {
    lines: [] as string[],
    idles: 0,
    onTranscriptText: (t: string) => sink.lines.push(`text ${t}`),
    onTranscriptDelta: (t: string) => sink.lines.push(`delta ${t}`),
    onUserSpeech: (t: string) => sink.lines.push(`user ${t}`),
    onTurnStart: () => sink.lines.push("turn-start"),
    onSentenceSegment: () => sink.lines.push("segment"),
    onTurnDone: () => sink.lines.push("turn-done"),
    onEngineIdle: () => {
      sink.idles++;
    },
    showError: (t: string) => sink.lines.push(`error ${t}`),
  };
  return sink;
}

export const quietLog = () => ({ log: vi.fn(), warn: vi.fn(), error: vi.fn() });

export function talkInputs(over: Partial<StartInputs> = {}): StartInputs {
  return {
    apiKey: "",
    language: "fr",
    voice: "Kore",
    micId: "mic-2",
    appMode: "agent",
    tutorMode: "talk",
    lessonTopic: "",
    reviewWords: [],
    drillWords: "",
    autoStopMinutes: 0,
    ...over,
  };
}

// The back end's usual answers: every setter null, a session time that moves with the clock.
export function backEnd(): FakeBridge {
  const fake = new FakeBridge();
  for (const cmd of [
    "set_volume",
    "start_translation",
    "stop_translation",
    "diag_log",
    "ui_heartbeat",
    "interrupt_speech",
  ])
    fake.answer(cmd, null);
  fake.answer("was_user_stopped", false);
  fake.answer("get_secure_setting", GOOD_KEY);
  fake.answer("get_session_time", () => {
    const s = Math.floor(Date.now() / 1000) % 3600;
    return `${String(Math.floor(s / 60)).padStart(2, "0")}:${String(s % 60).padStart(2, "0")}`;
  });
  return fake;
}

export interface Harness {
  fake: FakeBridge;
  session: SessionController;
  volume: SessionVolume;
  clock: SessionClock;
  notice: StillConnectingNotice;
  transcript: ReturnType<typeof recordingTranscript>;
  levels: LevelStore;
  log: ReturnType<typeof quietLog>;
  inputs: { value: StartInputs };
  target: EventTarget;
  /** Lets queued answers and events through, then moves the fake clock. */
  advance(ms: number): Promise<void>;
  settle(): Promise<void>;
  emit(event: string, payload?: unknown): Promise<void>;
}

export function sessionHarness(over: Partial<SessionDeps> = {}, fake = backEnd()): Harness {
  const transcript = recordingTranscript();
  const levels = new LevelStore();
  const log = quietLog();
  const inputs = { value: talkInputs() };
  const target = new EventTarget();
  const bridge = new Bridge(fake);
  const volume = new SessionVolume({ bridge, timers: browserTimers, log });
  const clock = new SessionClock(bridge, browserTimers);
  const notice = new StillConnectingNotice(browserTimers, target);
  const session = new SessionController({
    bridge,
    timers: browserTimers,
    volume,
    clock,
    notice,
    levels,
    transcript: () => transcript,
    inputs: () => inputs.value,
    log,
    relayUrl: "wss://relay.test",
    closePage: vi.fn(),
    ...over,
  });
  // Answers still being computed may never come (a test holds them back), so this flushes a bounded number of
  // turns instead of waiting for the fake to be idle.
  const settle = async () => {
    for (let i = 0; i < 40; ++i) await null;
    await vi.advanceTimersByTimeAsync(0);
    for (let i = 0; i < 40; ++i) await null;
  };
  return {
    fake,
    session,
    volume,
    clock,
    notice,
    transcript,
    levels,
    log,
    inputs,
    target,
    settle,
    advance: async (ms: number) => {
      await settle();
      await vi.advanceTimersByTimeAsync(ms);
      await settle();
    },
    emit: async (event: string, payload: unknown = null) => {
      fake.emit(event, payload);
      await settle();
    },
  };
}

/** Mounts the session the way the page does, with a key in place. */
export function mounted(h: Harness, key = GOOD_KEY): Harness {
  h.session.begin();
  h.volume.begin();
  h.clock.begin();
  h.notice.begin();
  h.session.subscribeEvents();
  h.clock.startHeartbeat(() => h.session.getSnapshot().reported);
  h.session.setApiKey(key);
  return h;
}

/** Starts and lets the engine report Connecting, as start_translation does. */
export async function started(h: Harness): Promise<void> {
  void h.session.start();
  await h.settle();
  await h.emit("engine-state", "Connecting");
}
