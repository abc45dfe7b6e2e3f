// The page's controllers wired together, and the order in which they come up when the page mounts.
import type { Bridge } from "../bridge";
import { LiveControls } from "../live/LiveControls";
import { SessionController, type ReadAloud } from "../session/SessionController";
import type { StartInputs, TutorMode } from "../session/startArguments";
import type { TranscriptSink } from "../session/transcriptSink";
import { SettingsController } from "../settings/SettingsController";
import { LevelStore } from "./levels";
import { browserTimers, type Timers } from "./timers";

// The tutor-mode values a start reads; the Talk defaults until the mode controls provide them.
export interface TutorInputs {
  tutorMode(): TutorMode;
  lessonTopic(): string;
  reviewWords(): readonly string[];
  drillWords(): string;
  readAloud?: ReadAloud;
}

const TALK: TutorInputs = {
  tutorMode: () => "talk",
  lessonTopic: () => "",
  reviewWords: () => [],
  drillWords: () => "",
};

// The transcript view over its container; it owns the container's children.
export interface Transcript extends TranscriptSink {
  dispose?(): void;
}

export interface AppModelDeps {
  bridge: Bridge;
  timers?: Timers;
  tutor?: TutorInputs;
  /** Builds the transcript view once its container exists. */
  transcript?: (container: HTMLElement) => Transcript;
  /** Starts the page-wide painter of figure canvases; answers its stop. */
  watchFigures?: () => () => void;
  doc?: Document;
}

export class AppModel {
  readonly levels = new LevelStore();
  readonly session: SessionController;
  readonly settings: SettingsController;
  readonly live: LiveControls;
  readonly window: Bridge["window"];
  private transcript: Transcript | null = null;
  private container: HTMLElement | null = null;
  private stopFigures: (() => void) | null = null;

  constructor(private readonly deps: AppModelDeps) {
    const timers = deps.timers ?? browserTimers;
    const doc = deps.doc ?? document;
    const tutor = deps.tutor ?? TALK;
    this.window = deps.bridge.window;
    this.session = new SessionController({
      bridge: deps.bridge,
      timers,
      levels: this.levels,
      transcript: () => this.transcript,
      inputs: () => this.startInputs(tutor),
      readAloud: tutor.readAloud,
      onSessionLive: () => this.live.sessionLive(),
      inputTarget: doc.defaultView ?? undefined,
    });
    this.settings = new SettingsController({
      bridge: deps.bridge,
      timers,
      volume: this.session,
      root: doc.documentElement,
      body: doc.body,
      keyTarget: doc.defaultView ?? undefined,
    });
    this.live = new LiveControls({ bridge: deps.bridge, timers, session: this.session, keyTarget: doc.defaultView ?? undefined });
  }

  private startInputs(tutor: TutorInputs): StartInputs {
    const s = this.settings.getSnapshot();
    return {
      apiKey: this.session.getSnapshot().apiKey,
      language: s.language,
      voice: s.voice,
      micId: s.selectedMic,
      appMode: s.appMode,
      tutorMode: tutor.tutorMode(),
      lessonTopic: tutor.lessonTopic(),
      reviewWords: tutor.reviewWords(),
      drillWords: tutor.drillWords(),
      autoStopMinutes: s.autoStopMinutes,
    };
  }

  /** The transcript's container, handed over by the page before mount() runs. */
  attachTranscript(container: HTMLElement | null): void {
    this.container = container;
  }

  mount(): void {
    const { session, settings, live } = this;
    session.begin();
    settings.begin();
    live.begin();
    settings.startUpdateCheck();
    this.stopFigures = this.deps.watchFigures?.() ?? null;
    settings.checkWindow();
    session.lookUpKey();
    session.watchCloseRequests();
    settings.loadConfig();
    settings.startDevicePolling();
    session.subscribeEvents();
    if (this.container && this.deps.transcript) this.transcript = this.deps.transcript(this.container);
    session.showWindow();
    settings.sendInitialSpeed();
    session.startHeartbeat();
    live.installSpaceKey();
  }

  unmount(): void {
    this.live.end();
    this.session.end();
    this.settings.end();
    this.stopFigures?.();
    this.stopFigures = null;
    this.transcript?.dispose?.();
    this.transcript = null;
  }

  /** Start is disabled (when not running) while a start is pending, a session is active, or the first list of
   *  capturable applications has not arrived for application input. */
  startDisabled(): boolean {
    const s = this.session.getSnapshot();
    const st = this.settings.getSnapshot();
    return (
      s.startLock ||
      s.shown === "Connecting" ||
      s.shown === "Streaming" ||
      s.shown === "Stopping" ||
      (st.inputMode === "Application" && st.appListLoading)
    );
  }
}
