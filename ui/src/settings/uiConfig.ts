// The settings record the UI exchanges with the back end (load_config / save_config), its defaults and the
// checks applied to a loaded record.
import type { AppConfig } from "../bridge/records";

export const THEMES = ["luxury", "midnight", "ocean", "forest", "classic"] as const;
export type Theme = (typeof THEMES)[number];

export const FONT_SIZES = [12, 14, 16, 18, 20, 22, 24] as const;
export const AUTO_STOP_OPTIONS = [0, 1, 5, 10, 15, 30, 60, 120] as const;

export const MIN_VOLUME = 0.05;

// Ranges of the voice-tone controls.
export const TONE_RANGE = { min: -16, max: 4 };
export const FORMANT_RANGE = { min: -6, max: 6 };
export const TONALITY_RANGE = { min: 0, max: 1 };

// The back end's settings record, with the theme narrowed to the page's themes.
export interface UiConfig extends Omit<AppConfig, "theme"> {
  theme: Theme;
}

export const DEFAULT_UI_CONFIG: Readonly<UiConfig> = Object.freeze({
  theme: "classic",
  volume: 1,
  speed: 0.35,
  target_lang: "vi",
  voice: "Puck",
  font_size: 24,
  font_color: "#000000",
  app_mode: "agent",
  input_mode: "Microphone",
  selected_mic: "default",
  selected_app_pid: null,
  auto_stop_minutes: 0,
  stretch_enabled: false,
  stretch_semitones: 0,
  stretch_formant: 0,
  stretch_tonality: 0,
});

// The record as sent back: the known fields plus whatever else the back end's record carried.
export type SaveRecord = UiConfig & Record<string, unknown>;

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const inRange = (v: unknown, lo: number, hi: number): v is number => finite(v) && v >= lo && v <= hi;
const text = (v: unknown, fallback: string) => (typeof v === "string" ? v : fallback);

export const isTheme = (v: unknown): v is Theme => typeof v === "string" && (THEMES as readonly string[]).includes(v);
export const isFontSize = (v: unknown): v is number => (FONT_SIZES as readonly unknown[]).includes(v);
export const isAutoStop = (v: unknown): v is number => (AUTO_STOP_OPTIONS as readonly unknown[]).includes(v);
export const isFontColor = (v: unknown): v is string => typeof v === "string" && /^(#[0-9a-fA-F]{6})?$/.test(v);

// The transcript's text colour a record asks for, or null for the theme's own: the built-in record's black is no
// choice of the learner's (it would be black on the dark themes), and an empty colour is none. The record itself
// keeps the value as it came.
export const pickedTextColor = (color: string): string | null =>
  color === "" || color.toLowerCase() === DEFAULT_UI_CONFIG.font_color ? null : color;

// A loaded record with every value the UI cannot use replaced by its default; unknown keys are kept.
// Answers null when the value is no record at all.
export function checkLoadedConfig(value: unknown): SaveRecord | null {
  if (!isRecord(value)) return null;
  const d = DEFAULT_UI_CONFIG;
  const pid = value.selected_app_pid;
  return {
    ...value,
    theme: isTheme(value.theme) ? value.theme : d.theme,
    volume: inRange(value.volume, 0, 1) ? value.volume : d.volume,
    speed: inRange(value.speed, 0.05, 4) ? value.speed : d.speed,
    target_lang: text(value.target_lang, d.target_lang),
    voice: text(value.voice, d.voice),
    font_size: isFontSize(value.font_size) ? value.font_size : d.font_size,
    font_color: isFontColor(value.font_color) ? value.font_color : d.font_color,
    app_mode: text(value.app_mode, d.app_mode),
    input_mode: text(value.input_mode, d.input_mode),
    selected_mic: text(value.selected_mic, d.selected_mic),
    selected_app_pid:
      Number.isInteger(pid) && (pid as number) >= -2147483648 && (pid as number) <= 2147483647 ? (pid as number) : null,
    auto_stop_minutes: isAutoStop(value.auto_stop_minutes) ? value.auto_stop_minutes : d.auto_stop_minutes,
    stretch_enabled: value.stretch_enabled === true,
    stretch_semitones: inRange(value.stretch_semitones, TONE_RANGE.min, TONE_RANGE.max) ? value.stretch_semitones : 0,
    stretch_formant: inRange(value.stretch_formant, FORMANT_RANGE.min, FORMANT_RANGE.max) ? value.stretch_formant : 0,
    stretch_tonality: inRange(value.stretch_tonality, TONALITY_RANGE.min, TONALITY_RANGE.max)
      ? value.stretch_tonality
      : 0,
  };
}

// The values the UI holds that travel in the record.
export type UiValues = Omit<UiConfig, "stretch_enabled">;

// The save record after a change: the UI's values over the loaded record, with voice shifting on whenever a
// tone value is set. Text size and auto-stop go as whole numbers (the back end reads them as integers).
export function nextSaveRecord(previous: SaveRecord, values: UiValues): SaveRecord {
  return {
    ...previous,
    ...values,
    font_size: Math.round(values.font_size),
    auto_stop_minutes: Math.round(values.auto_stop_minutes),
    stretch_enabled: values.stretch_semitones !== 0 || values.stretch_formant !== 0 || values.stretch_tonality !== 0,
  };
}

// The speed slider's value: 0.5..2, two decimals.
export function sliderSpeed(v: number): number {
  if (!Number.isFinite(v)) return 1;
  return Math.round(Math.min(2, Math.max(0.5, v)) * 100) / 100;
}

// A microphone's name as listed: the word "Microphone" (any case) removed, the ends trimmed.
export function micLabel(name: string): string {
  return String(name)
    .replace(/microphone/gi, "")
    .trim();
}
