// The UI's settings: the record loaded from the back end and saved back after changes (debounced, and not while
// the start volume is held), the page's look (theme, text colour and size), playback speed and the voice tone.
// The device lists, the update check and the text mode are controllers of their own beside this one.
import type { Bridge } from "../bridge";
import { Store } from "../lib/store";
import { Lifetime, TimerSlot, type Timers } from "../lib/timers";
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
  /** The page's root element (theme attribute, text colour). */
  root?: HTMLElement;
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

export class SettingsController extends Store<SettingsState> {
  private readonly commands;
  private readonly log: Pick<Console, "log" | "warn" | "error">;
  private life = new Lifetime();
  private record: SaveRecord = { ...DEFAULT_UI_CONFIG };
  private readonly saveTimer: TimerSlot;
  private lastVolume: number;

  constructor(private readonly deps: SettingsDeps) {
    const d = DEFAULT_UI_CONFIG;
    // The host serves the page in the stored theme and app mode: the page starts in them rather than flashing the
    // defaults until its settings arrive.
    const served = deps.root?.getAttribute("data-theme");
    const servedMode = deps.root?.getAttribute("data-app-mode");
    const appMode = servedMode && /^[a-z]{1,32}$/.test(servedMode) ? servedMode : d.app_mode;
    super({
      theme: isTheme(served) ? served : d.theme,
      speed: d.speed,
      language: d.target_lang,
      voice: d.voice,
      fontSize: d.font_size,
      fontColor: d.font_color,
      appMode,
      inputMode: appMode === d.app_mode ? d.input_mode : inputModeFor(appMode),
      selectedMic: d.selected_mic,
      selectedAppPid: d.selected_app_pid,
      autoStopMinutes: d.auto_stop_minutes,
      tone: d.stretch_semitones,
      formant: d.stretch_formant,
      tonality: d.stretch_tonality,
      configLoaded: false,
    });
    this.commands = deps.bridge.commands;
    this.log = deps.log ?? console;
    this.saveTimer = new TimerSlot(deps.timers);
    this.lastVolume = this.savedVolume();
    // The page's rules all hang on the theme attribute: set before the first render, the first picture is the
    // themed one (no unstyled frame, and no element runs its transitions from unstyled values to themed ones).
    this.applyLook();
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
    life.add(() => this.saveTimer.cancel());
    life.add(
      this.deps.volume.subscribe(() => {
        const v = this.savedVolume();
        if (v === this.lastVolume) return;
        this.lastVolume = v;
        this.changed();
      }),
    );
    this.applyLook();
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
        // The input-mode rule as from the page's defaults, whatever mode the page was served in.
        const appModeChanged = rec.app_mode !== DEFAULT_UI_CONFIG.app_mode;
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

  // ---- internals ----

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
