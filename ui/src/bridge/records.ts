// The records the back end exchanges with the page, in their JSON form.

export interface AppConfig {
  theme: string;
  volume: number;
  speed: number;
  target_lang: string;
  voice: string;
  font_size: number;
  font_color: string;
  app_mode: string;
  input_mode: string;
  selected_mic: string;
  selected_app_pid: number | null;
  auto_stop_minutes: number;
  stretch_enabled: boolean;
  stretch_semitones: number;
  stretch_formant: number;
  stretch_tonality: number;
}

export interface AppSettings {
  target_language: string;
  volume: number;
  auto_play_audio: boolean;
}

export interface HistoryEntry {
  id: number;
  text: string;
  timestamp: string;
}

export interface MicDevice {
  id: string;
  name: string;
}

export interface AppAudioSession {
  pid: number;
  name: string;
  icon: string;
  path: string;
  role: string;
}

export interface RunningApp {
  pid: number;
  name: string;
}

export interface UpdateInfo {
  version: string;
  notes: string;
  url: string;
  sha256: string;
  pubDate: string;
}

/** One saved equalizer preset: its name and its ten gains. */
export type EqPreset = [name: string, gains: number[]];

/** What eq_load_settings answers when the file exists. */
export type EqSettings = [gains: number[], enabled: boolean, presetCustom: EqPreset[]];

export interface EqAdvancedSettings {
  denoiser_enabled: boolean;
  denoiser_threshold: number;
  spectral_enabled: boolean;
  spectral_amount: number;
  spectral_freq: number;
  breath_enabled: boolean;
  breath_amount: number;
  noise_gate_enabled: boolean;
  noise_gate_threshold: number;
  noise_gate_release: number;
  compressor_enabled: boolean;
  compressor_threshold: number;
  compressor_ratio: number;
  compressor_attack: number;
  compressor_release: number;
  exciter_enabled: boolean;
  exciter_amount: number;
  limiter_enabled: boolean;
  limiter_threshold: number;
  limiter_release: number;
  loudness_enabled: boolean;
  loudness_target: number;
}
