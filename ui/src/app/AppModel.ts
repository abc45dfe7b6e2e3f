// The page's controllers wired together, and the order in which they come up when the page mounts.
import type { Bridge } from "../bridge";
import { OptionsController } from "../dialogs/OptionsController";
import { EqController } from "../eq/EqController";
import { LiveControls } from "../live/LiveControls";
import { SessionClock } from "../session/SessionClock";
import { SessionController } from "../session/SessionController";
import { SessionVolume } from "../session/SessionVolume";
import { StillConnectingNotice } from "../session/StillConnectingNotice";
import type { StartInputs } from "../session/startArguments";
import type { TranscriptSink } from "../session/transcriptSink";
import { DeviceLists } from "../settings/DeviceLists";
import { SettingsController } from "../settings/SettingsController";
import { TextMode } from "../settings/TextMode";
import { UpdateCheck } from "../settings/UpdateCheck";
import { TutorController } from "../tutor/TutorController";
import type { TranscriptSaver } from "../transcript";
import { LevelStore } from "../lib/levels";
import { pageTranscript } from "./transcriptView";
import { browserTimers, type Timers } from "../lib/timers";

// The transcript view over its container; it owns the container's children.
export interface Transcript extends TranscriptSink {
  dispose?(): void;
  clearTranscript?(): void;
  undoClearTranscript?(): void;
}

export interface AppModelDeps {
  bridge: Bridge;
  timers?: Timers;
  /** Builds the transcript view once its container exists (the page's own view when not given). */
  transcript?: (container: HTMLElement) => Transcript;
  doc?: Document;
}

export class AppModel {
  readonly levels = new LevelStore();
  readonly session: SessionController;
  readonly volume: SessionVolume;
  readonly clock: SessionClock;
  readonly notice: StillConnectingNotice;
  readonly settings: SettingsController;
  readonly devices: DeviceLists;
  readonly updates: UpdateCheck;
  readonly textMode: TextMode;
  readonly live: LiveControls;
  readonly options: OptionsController;
  readonly tutor: TutorController;
  readonly eq: EqController;
  readonly window: Bridge["window"];
  readonly shell: Bridge["shell"];
  readonly bridge: Bridge;
  private transcript: Transcript | null = null;
  private container: HTMLElement | null = null;
  /** Save and Save As of the page's own transcript view. */
  saver: TranscriptSaver | null = null;

  constructor(private readonly deps: AppModelDeps) {
    const timers = deps.timers ?? browserTimers;
    const doc = deps.doc ?? document;
    this.window = deps.bridge.window;
    this.shell = deps.bridge.shell;
    this.bridge = deps.bridge;
    this.volume = new SessionVolume({ bridge: deps.bridge, timers });
    this.clock = new SessionClock(deps.bridge, timers);
    this.notice = new StillConnectingNotice(timers, doc.defaultView ?? undefined);
    this.session = new SessionController({
      bridge: deps.bridge,
      timers,
      volume: this.volume,
      clock: this.clock,
      notice: this.notice,
      levels: this.levels,
      transcript: () => this.transcript,
      inputs: () => this.startInputs(),
      readAloud: { text: () => this.tutor.getSnapshot().readText, run: () => this.tutor.readAloud() },
      onSessionLive: () => this.live.sessionLive(),
    });
    this.settings = new SettingsController({
      bridge: deps.bridge,
      timers,
      volume: this.volume,
      root: doc.documentElement,
    });
    this.devices = new DeviceLists(deps.bridge, timers);
    this.updates = new UpdateCheck(deps.bridge, timers);
    this.textMode = new TextMode({ bridge: deps.bridge, body: doc.body, keyTarget: doc.defaultView ?? undefined });
    this.tutor = new TutorController({
      bridge: deps.bridge,
      apiKey: () => this.session.getSnapshot().apiKey,
      beforeRead: () => this.volume.fadeIn(),
    });
    this.options = new OptionsController(deps.bridge, timers, this.session);
    this.eq = new EqController(deps.bridge, timers);
    this.live = new LiveControls({
      bridge: deps.bridge,
      timers,
      session: this.session,
      keyTarget: doc.defaultView ?? undefined,
    });
  }

  private startInputs(): StartInputs {
    const s = this.settings.getSnapshot();
    const t = this.tutor.getSnapshot();
    return {
      apiKey: this.session.getSnapshot().apiKey,
      language: s.language,
      voice: s.voice,
      micId: s.selectedMic,
      appMode: s.appMode,
      tutorMode: t.tutorMode,
      lessonTopic: t.lessonTopic,
      reviewWords: t.reviewWords,
      drillWords: t.drillWords,
      autoStopMinutes: s.autoStopMinutes,
    };
  }

  /** The transcript's container, handed over by the page before mount() runs. */
  attachTranscript(container: HTMLElement | null): void {
    this.container = container;
  }

  mount(): void {
    const { session, volume, clock, notice, settings, devices, updates, textMode, live } = this;
    session.begin();
    volume.begin();
    clock.begin();
    notice.begin();
    settings.begin();
    textMode.begin();
    devices.begin();
    updates.begin();
    live.begin();
    updates.startUpdateCheck();
    textMode.checkWindow();
    session.lookUpKey();
    session.watchCloseRequests();
    settings.loadConfig();
    devices.startDevicePolling();
    session.subscribeEvents();
    session.askEngineState();
    if (this.container) {
      if (this.deps.transcript) this.transcript = this.deps.transcript(this.container);
      else {
        const t = pageTranscript(this.deps.bridge, this.container, settings, this.tutor);
        this.transcript = t.view;
        this.saver = t.saver;
      }
    }
    session.showWindow();
    settings.sendInitialSpeed();
    clock.startHeartbeat(() => session.getSnapshot().reported);
    live.installSpaceKey();
  }

  unmount(): void {
    this.options.dispose();
    this.live.end();
    this.session.end();
    this.volume.end();
    this.clock.end();
    this.notice.end();
    this.settings.end();
    this.textMode.end();
    this.devices.end();
    this.updates.end();
    this.transcript?.dispose?.();
    this.transcript = null;
    this.saver = null;
  }

  clearTranscript(): void {
    this.transcript?.clearTranscript?.();
  }

  undoClearTranscript(): void {
    this.transcript?.undoClearTranscript?.();
  }

  /** Start is disabled (when not running) while a start is pending, a session is active, or the first list of
   *  capturable applications has not arrived for application input. */
  startDisabled(): boolean {
    const s = this.session.getSnapshot();
    const st = this.settings.getSnapshot();
    const { appListLoading } = this.devices.getSnapshot();
    return (
      s.startLock ||
      s.shown === "Connecting" ||
      s.shown === "Streaming" ||
      s.shown === "Stopping" ||
      (st.inputMode === "Application" && appListLoading)
    );
  }
}
