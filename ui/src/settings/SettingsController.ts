// The UI's settings: the record loaded from the back end and saved back after changes (debounced, and not while
// the start volume is held), the page's look (theme, text colour and size), playback speed, the fullscreen text
// mode, the device lists and the update check.
import type { AppAudioSession, Bridge, MicDevice, UpdateInfo } from "../bridge";
import { Store } from "../lib/store";
import { Lifetime, TimerSlot, type Timers } from "../lib/timers";
import { readStored, readStoredFlag, writeStored } from "./storage";
import {
  DEFAULT_UI_CONFIG,
  checkLoadedConfig,
  isTheme,
  nextSaveRecord,
  pickedTextColor,
  sliderSpeed,
  type SaveRecord,
  type Theme,
  type UiValues,
} from "./uiConfig";

export const SAVE_DEBOUNCE_MS = 500;
export const DEVICE_POLL_MS = 5000;
export const UPDATE_CHECK_MS = 6 * 60 * 60 * 1000;

export interface SettingsState {
  theme: Theme;
  speed: number;
  language: string;
  voice: string;
  fontSize: number;
  fontColor: string;
  appMode: string;
  inputMode: string;
  selectedMic: string;
  selectedAppPid: number | null;
  autoStopMinutes: number;
  tone: number;
  formant: number;
  tonality: number;
  configLoaded: boolean;
  mics: MicDevice[];
  apps: AppAudioSession[];
  appListLoading: boolean;
  textMode: boolean;
  fullMode: boolean;
  update: UpdateInfo | null;
}

// What the settings need of the session: its volume, the volume a start fades up to, and whether the start volume
// is still held.
export interface VolumeSource {
  getSnapshot(): { volume: number; targetVolume: number; fadeRunning: boolean; volumeHeld: boolean };
  subscribe(listener: () => void): () => void;
  holdVolumeAt(volume: number): void;
}

export interface SettingsDeps {
  bridge: Bridge;
  timers: Timers;
  volume: VolumeSource;
  /** The page's root element (theme attribute, text colour) and body (fullscreen text mode class). */
  root?: HTMLElement;
  body?: HTMLElement;
  keyTarget?: EventTarget;
  log?: Pick<Console, "log" | "warn" | "error">;
}

const SAVED_FIELDS = [
  "theme",
  "speed",
  "language",
  "voice",
  "fontSize",
  "fontColor",
  "appMode",
  "inputMode",
  "selectedMic",
  "selectedAppPid",
  "autoStopMinutes",
  "tone",
  "formant",
  "tonality",
] as const satisfies readonly (keyof SettingsState)[];

const inputModeFor = (appMode: string) => (appMode === "agent" ? "Microphone" : "Application");

const micList = (v: unknown): MicDevice[] | null =>
  Array.isArray(v) ? v.filter((d): d is MicDevice => typeof d?.id === "string" && typeof d?.name === "string") : null;

// Whether a polled list says what the held one says: an unchanged answer (the usual one, every 5 s) then changes
// nothing and re-renders nothing.
const sameRecords = (a: readonly unknown[], b: readonly unknown[]) =>
  a.length === b.length && JSON.stringify(a) === JSON.stringify(b);

export class SettingsController extends Store<SettingsState> {
  private readonly commands;
  private readonly log: Pick<Console, "log" | "warn" | "error">;
  private life = new Lifetime();
  private record: SaveRecord = { ...DEFAULT_UI_CONFIG };
  private readonly saveTimer: TimerSlot;
  private readonly pollTimer: TimerSlot;
  private readonly updateTimer: TimerSlot;
  /** The date of the update dismissed last; null when none was (an offer without a date is still offered). */
  private dismissedPubDate: string | null = null;
  private lastWindowFull: boolean | null = null;
  private windowCheckRunning = false;
  private lastVolume: number;

  constructor(private readonly deps: SettingsDeps) {
    const d = DEFAULT_UI_CONFIG;
    super({
      theme: d.theme,
      speed: d.speed,
      language: d.target_lang,
      voice: d.voice,
      fontSize: d.font_size,
      fontColor: d.font_color,
      appMode: d.app_mode,
      inputMode: d.input_mode,
      selectedMic: d.selected_mic,
      selectedAppPid: d.selected_app_pid,
      autoStopMinutes: d.auto_stop_minutes,
      tone: d.stretch_semitones,
      formant: d.stretch_formant,
      tonality: d.stretch_tonality,
      configLoaded: false,
      mics: [],
      apps: [],
      appListLoading: true,
      textMode: false,
      fullMode: readStoredFlag("fullMode"),
      update: null,
    });
    this.commands = deps.bridge.commands;
    this.log = deps.log ?? console;
    this.saveTimer = new TimerSlot(deps.timers);
    this.pollTimer = new TimerSlot(deps.timers);
    this.updateTimer = new TimerSlot(deps.timers);
    this.lastVolume = this.savedVolume();
  }

  /** The record save_config would send now. */
  get saveRecord(): SaveRecord {
    return this.record;
  }

  // ---- mount steps ----

  begin(): void {
    this.life.end();
    this.life = new Lifetime();
    const life = this.life;
    life.add(() => {
      this.saveTimer.cancel();
      this.pollTimer.cancel();
      this.updateTimer.cancel();
      this.deps.body?.classList.remove("fullscreen-text-mode");
    });
    life.add(
      this.deps.volume.subscribe(() => {
        const v = this.savedVolume();
        if (v === this.lastVolume) return;
        this.lastVolume = v;
        this.changed();
      }),
    );
    this.applyLook();
    this.watchEscape();
  }

  end(): void {
    this.life.end();
  }

  /** Reads the back end's record once and applies it. */
  loadConfig(): void {
    const life = this.life;
    this.commands.loadConfig().then(
      (answer: unknown) => {
        if (!life.alive) return;
        this.log.log("[CONFIG] Loaded:", JSON.stringify(answer));
        const rec = checkLoadedConfig(answer);
        if (!rec) {
          this.update({ configLoaded: true });
          return;
        }
        this.record = rec;
        this.deps.volume.holdVolumeAt(rec.volume);
        const appModeChanged = rec.app_mode !== this.state.appMode;
        this.set({
          appMode: rec.app_mode,
          inputMode: appModeChanged ? inputModeFor(rec.app_mode) : rec.input_mode,
          speed: rec.speed,
          fontSize: rec.font_size,
          fontColor: rec.font_color,
          language: rec.target_lang,
          voice: rec.voice,
          selectedMic: rec.selected_mic,
          selectedAppPid: rec.selected_app_pid,
          autoStopMinutes: rec.auto_stop_minutes,
          theme: rec.theme,
          tone: rec.stretch_semitones,
          formant: rec.stretch_formant,
          tonality: rec.stretch_tonality,
        });
        const c = this.commands;
        const ignore = () => {};
        c.setAudioSpeed({ speed: rec.speed }).catch(ignore);
        c.setStretchEnabled({ enabled: rec.stretch_enabled }).catch(ignore);
        c.setStretchSemitones({ semitones: rec.stretch_semitones }).catch(ignore);
        c.setStretchFormant({ semitones: rec.stretch_formant }).catch(ignore);
        c.setStretchTonality({ tonality: rec.stretch_tonality }).catch(ignore);
        c.eqApplyPersisted().catch(ignore);
        this.update({ configLoaded: true });
      },
      (e) => {
        if (!life.alive) return;
        this.log.error("[CONFIG] Load failed:", e);
        this.update({ configLoaded: true });
      },
    );
  }

  /** The speed the player runs at before the record arrives. */
  sendInitialSpeed(): void {
    this.commands
      .setAudioSpeed({ speed: this.state.speed })
      .catch((e) => this.log.error("Failed to apply saved speed:", e));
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

  /** Now and every 6 hours; an update not dismissed before this start opens the dialog. */
  startUpdateCheck(): void {
    const dismissed = readStored<unknown>("dismissedPubDate", null);
    this.dismissedPubDate = typeof dismissed === "string" ? dismissed : null;
    const life = this.life;
    const check = () => {
      this.commands.checkForUpdate().then(
        (info: unknown) => {
          if (!life.alive || typeof info !== "object" || info === null) return;
          const pubDate = (info as UpdateInfo).pubDate;
          if (pubDate !== this.dismissedPubDate) this.update({ update: info as UpdateInfo });
        },
        () => {},
      );
      this.updateTimer.arm(UPDATE_CHECK_MS, check);
    };
    check();
  }

  /** Closing the update dialog: its date is remembered for the next start of the UI. */
  dismissUpdate(): void {
    const shown = this.state.update;
    if (shown) writeStored("dismissedPubDate", shown.pubDate);
    this.update({ update: null });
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

  // ---- changes from the controls ----

  setTheme(theme: string): void {
    if (isTheme(theme)) this.set({ theme });
  }

  setSpeedFromSlider(v: number): void {
    const speed = sliderSpeed(v);
    this.set({ speed });
    this.commands.setAudioSpeed({ speed }).catch((e) => this.log.error("Failed to set audio speed:", e));
  }

  setFontSize(px: number): void {
    if (Number.isFinite(px)) this.set({ fontSize: px });
  }

  setFontColor(color: string): void {
    this.set({ fontColor: color });
  }

  setLanguage(code: string): void {
    this.set({ language: code });
  }

  setVoice(id: string): void {
    this.set({ voice: id });
  }

  setMic(id: string): void {
    this.set({ selectedMic: id });
  }

  setAutoStopMinutes(minutes: number): void {
    if (Number.isFinite(minutes)) this.set({ autoStopMinutes: minutes });
  }

  setTone(tone: number): void {
    this.set({ tone });
  }

  setFormant(formant: number): void {
    this.set({ formant });
  }

  setTonality(tonality: number): void {
    this.set({ tonality });
  }

  /** A voice-tone control moved: shifting on, then the value, sent in that order. */
  applyTone(control: "semitones" | "formant" | "tonality", value: number): void {
    const c = this.commands;
    c.setStretchEnabled({ enabled: true }).catch(() => {});
    if (control === "semitones") c.setStretchSemitones({ semitones: value }).catch(() => {});
    else if (control === "formant") c.setStretchFormant({ semitones: value }).catch(() => {});
    else c.setStretchTonality({ tonality: value }).catch(() => {});
  }

  toggleFullMode(): void {
    if (this.state.fullMode) this.exitFullMode();
    else {
      this.setTextMode(true, true);
      this.commands.setFullscreen({ fullscreen: true }).catch(() => {});
      writeStored("fullMode", true);
    }
  }

  exitFullMode(): void {
    this.setTextMode(false, false);
    writeStored("fullMode", false);
    this.commands.setFullscreen({ fullscreen: false }).catch(() => {});
  }

  // ---- internals ----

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

  private set(patch: Partial<SettingsState>): void {
    const before = this.state;
    this.update(patch);
    if (this.state === before) return;
    if (SAVED_FIELDS.some((k) => !Object.is(before[k], this.state[k]))) {
      if (before.theme !== this.state.theme || before.fontColor !== this.state.fontColor) this.applyLook();
      this.changed();
    }
  }

  private values(): UiValues {
    const s = this.state;
    return {
      theme: s.theme,
      volume: this.savedVolume(),
      speed: s.speed,
      target_lang: s.language,
      voice: s.voice,
      font_size: s.fontSize,
      font_color: s.fontColor,
      app_mode: s.appMode,
      input_mode: s.inputMode,
      selected_mic: s.selectedMic,
      selected_app_pid: s.selectedAppPid,
      auto_stop_minutes: s.autoStopMinutes,
      stretch_semitones: s.tone,
      stretch_formant: s.formant,
      stretch_tonality: s.tonality,
    };
  }

  // The volume the record keeps: while the start volume is held or fading in, the one the start fades up to (the
  // held 0.05 is never saved).
  private savedVolume(): number {
    const v = this.deps.volume.getSnapshot();
    return v.volumeHeld || v.fadeRunning ? v.targetVolume : v.volume;
  }

  // A saved value changed: the record follows at once, the back end 500 ms after the last change, once the
  // record has arrived.
  private changed(): void {
    this.record = nextSaveRecord(this.record, this.values());
    if (!this.state.configLoaded) return;
    this.saveTimer.arm(SAVE_DEBOUNCE_MS, () => {
      this.commands.saveConfig({ config: this.record as never }).catch(() => {});
    });
  }

  private applyLook(): void {
    const root = this.deps.root;
    if (!root) return;
    root.setAttribute("data-theme", this.state.theme);
    const color = pickedTextColor(this.state.fontColor);
    if (color) root.style.setProperty("--history-text-color", color);
    else root.style.removeProperty("--history-text-color");
  }
}
