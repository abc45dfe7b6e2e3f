// Every command of the back end: its argument keys with their kinds, and the kind of its answer. The argument and
// answer types of the typed functions are derived from this one table (and a test holds it against the host's).
import type {
  AppAudioSession,
  AppConfig,
  AppSettings,
  EqAdvancedSettings,
  EqPreset,
  EqSettings,
  HistoryEntry,
  MicDevice,
  RunningApp,
  UpdateInfo,
} from "./records";

/** Argument kinds; a trailing "?" marks a key that may be absent or null. */
export interface ArgKinds {
  text: string;
  "text?": string;
  f32: number;
  bool: boolean;
  u64: number;
  "u32?": number;
  "f32[]": number[];
  presets: EqPreset[];
  AppConfig: AppConfig;
  AppSettings: AppSettings;
  UpdateInfo: UpdateInfo;
}

/** Answer kinds. A 32-bit float that is not finite arrives as null. */
export interface ResultKinds {
  null: null;
  bool: boolean;
  f32: number | null;
  u64: number;
  text: string;
  "text?": string | null;
  "f32[]": number[];
  AppConfig: AppConfig;
  AppSettings: AppSettings;
  "HistoryEntry[]": HistoryEntry[];
  "MicDevice[]": MicDevice[];
  "AppAudioSession[]": AppAudioSession[];
  "RunningApp[]": RunningApp[];
  "EqSettings?": EqSettings | null;
  EqAdvancedSettings: EqAdvancedSettings;
  "UpdateInfo?": UpdateInfo | null;
  /** The process ends before an answer is sent. */
  never: never;
}

interface CommandShape {
  args: Readonly<Record<string, keyof ArgKinds>>;
  result: keyof ResultKinds;
}

export const COMMANDS = {
  start_translation: {
    args: {
      targetLang: "text",
      sourceLang: "text?",
      mode: "text?",
      voice: "text?",
      serverUrl: "text",
      apiKey: "text",
      platform: "text",
      deviceName: "text?",
      inputMode: "text?",
      appPid: "u32?",
      agentText: "text?",
      agentMode: "text?",
      lessonTopic: "text?",
      reviewWords: "text?",
      drillWords: "text?",
    },
    result: "null",
  },
  stop_translation: { args: {}, result: "null" },
  send_text: { args: { text: "text" }, result: "text" },
  get_session_time: { args: {}, result: "text" },
  get_elapsed_seconds: { args: {}, result: "u64" },
  was_user_stopped: { args: {}, result: "bool" },
  load_config: { args: {}, result: "AppConfig" },
  save_config: { args: { config: "AppConfig" }, result: "null" },
  get_settings: { args: {}, result: "AppSettings" },
  set_settings: { args: { settings: "AppSettings" }, result: "null" },
  ui_heartbeat: { args: { uiState: "text", sessionTime: "text" }, result: "null" },
  get_engine_state: { args: {}, result: "text" },
  set_fullscreen: { args: { fullscreen: "bool" }, result: "null" },
  set_auto_share_screen: { args: { enabled: "bool" }, result: "bool" },
  set_exclude_own_window: { args: { enabled: "bool" }, result: "bool" },
  set_volume: { args: { volume: "f32" }, result: "null" },
  interrupt_speech: { args: {}, result: "null" },
  clear_speech_interrupt: { args: {}, result: "null" },
  set_audio_speed: { args: { speed: "f32" }, result: "null" },
  set_stretch_enabled: { args: { enabled: "bool" }, result: "null" },
  set_stretch_semitones: { args: { semitones: "f32" }, result: "null" },
  set_stretch_formant: { args: { semitones: "f32" }, result: "null" },
  set_stretch_tonality: { args: { tonality: "f32" }, result: "null" },
  eq_set_gain: { args: { band: "u64", gainDb: "f32" }, result: "null" },
  eq_get_gain: { args: { band: "u64" }, result: "f32" },
  eq_set_enabled: { args: { enabled: "bool" }, result: "null" },
  eq_is_enabled: { args: {}, result: "bool" },
  eq_get_all_gains: { args: {}, result: "f32[]" },
  eq_set_all_gains: { args: { gains: "f32[]" }, result: "null" },
  eq_reset: { args: {}, result: "null" },
  denoiser_set_enabled: { args: { enabled: "bool" }, result: "null" },
  denoiser_is_enabled: { args: {}, result: "bool" },
  denoiser_set_threshold: { args: { thresholdDb: "f32" }, result: "null" },
  spectral_enhancer_set_enabled: { args: { enabled: "bool" }, result: "null" },
  spectral_enhancer_is_enabled: { args: {}, result: "bool" },
  spectral_enhancer_set_amount: { args: { amount: "f32" }, result: "null" },
  spectral_enhancer_amount: { args: {}, result: "f32" },
  spectral_enhancer_set_frequency: { args: { freq: "f32" }, result: "null" },
  spectral_enhancer_frequency: { args: {}, result: "f32" },
  breath_controller_set_enabled: { args: { enabled: "bool" }, result: "null" },
  breath_controller_is_enabled: { args: {}, result: "bool" },
  breath_controller_set_amount: { args: { amount: "f32" }, result: "null" },
  breath_controller_amount: { args: {}, result: "f32" },
  noise_gate_set_enabled: { args: { enabled: "bool" }, result: "null" },
  noise_gate_is_enabled: { args: {}, result: "bool" },
  noise_gate_threshold: { args: {}, result: "f32" },
  noise_gate_set_threshold: { args: { thresholdDb: "f32" }, result: "null" },
  noise_gate_attack: { args: {}, result: "f32" },
  noise_gate_set_attack: { args: { attackMs: "f32" }, result: "null" },
  noise_gate_release: { args: {}, result: "f32" },
  noise_gate_set_release: { args: { releaseMs: "f32" }, result: "null" },
  compressor_set_enabled: { args: { enabled: "bool" }, result: "null" },
  compressor_is_enabled: { args: {}, result: "bool" },
  compressor_threshold: { args: {}, result: "f32" },
  compressor_set_threshold: { args: { thresholdDb: "f32" }, result: "null" },
  compressor_ratio: { args: {}, result: "f32" },
  compressor_set_ratio: { args: { ratio: "f32" }, result: "null" },
  compressor_attack: { args: {}, result: "f32" },
  compressor_set_attack: { args: { attackMs: "f32" }, result: "null" },
  compressor_release: { args: {}, result: "f32" },
  compressor_set_release: { args: { releaseMs: "f32" }, result: "null" },
  exciter_set_enabled: { args: { enabled: "bool" }, result: "null" },
  exciter_is_enabled: { args: {}, result: "bool" },
  exciter_amount: { args: {}, result: "f32" },
  exciter_set_amount: { args: { amount: "f32" }, result: "null" },
  limiter_set_enabled: { args: { enabled: "bool" }, result: "null" },
  limiter_is_enabled: { args: {}, result: "bool" },
  limiter_threshold: { args: {}, result: "f32" },
  limiter_set_threshold: { args: { thresholdDb: "f32" }, result: "null" },
  limiter_release: { args: {}, result: "f32" },
  limiter_set_release: { args: { releaseMs: "f32" }, result: "null" },
  loudness_set_enabled: { args: { enabled: "bool" }, result: "null" },
  loudness_is_enabled: { args: {}, result: "bool" },
  loudness_target: { args: {}, result: "f32" },
  loudness_set_target: { args: { lufs: "f32" }, result: "null" },
  get_history: { args: {}, result: "HistoryEntry[]" },
  clear_history: { args: {}, result: "null" },
  undo_clear_history: { args: {}, result: "null" },
  save_translations: { args: { path: "text" }, result: "null" },
  save_translations_raw: { args: { path: "text", content: "text" }, result: "null" },
  read_file_content: { args: { path: "text" }, result: "text" },
  get_save_path: { args: {}, result: "text?" },
  set_save_path: { args: { path: "text" }, result: "null" },
  get_secure_setting: { args: { key: "text" }, result: "text" },
  set_secure_setting: { args: { key: "text", value: "text" }, result: "null" },
  delete_secure_setting: { args: { key: "text" }, result: "null" },
  get_mic_devices: { args: {}, result: "MicDevice[]" },
  get_app_audio_sessions: { args: {}, result: "AppAudioSession[]" },
  get_running_apps: { args: {}, result: "RunningApp[]" },
  eq_load_settings: { args: {}, result: "EqSettings?" },
  eq_save_settings: { args: { gains: "f32[]", enabled: "bool", presetCustom: "presets" }, result: "null" },
  eq_load_advanced_settings: { args: {}, result: "EqAdvancedSettings" },
  eq_save_advanced_settings: {
    args: {
      denoiserEnabled: "bool",
      denoiserThreshold: "f32",
      spectralEnabled: "bool",
      spectralAmount: "f32",
      spectralFreq: "f32",
      breathEnabled: "bool",
      breathAmount: "f32",
      noiseGateEnabled: "bool",
      noiseGateThreshold: "f32",
      noiseGateRelease: "f32",
      compressorEnabled: "bool",
      compressorThreshold: "f32",
      compressorRatio: "f32",
      compressorAttack: "f32",
      compressorRelease: "f32",
      exciterEnabled: "bool",
      exciterAmount: "f32",
      limiterEnabled: "bool",
      limiterThreshold: "f32",
      limiterRelease: "f32",
      loudnessEnabled: "bool",
      loudnessTarget: "f32",
    },
    result: "null",
  },
  eq_apply_persisted: { args: {}, result: "null" },
  start_stt: { args: { apiKey: "text", language: "text", deviceName: "text?" }, result: "text" },
  stop_stt: { args: {}, result: "null" },
  tts_play: { args: { text: "text", language: "text", voice: "text", apiKey: "text" }, result: "text" },
  save_tts_as: { args: { dest: "text", voice: "text" }, result: "text" },
  send_screen_shot: { args: {}, result: "text" },
  capture_with_snipping_tool: { args: {}, result: "text" },
  send_image_file: { args: { path: "text" }, result: "text" },
  desktop_browser_auth: { args: {}, result: "text" },
  desktop_email_login: { args: { email: "text", password: "text" }, result: "text" },
  check_for_update: { args: {}, result: "UpdateInfo?" },
  download_update: { args: { info: "UpdateInfo" }, result: "text" },
  install_update: { args: { installerPath: "text" }, result: "null" },
  restart_app: { args: {}, result: "never" },
  diag_log: { args: { msg: "text" }, result: "null" },
} as const satisfies Record<string, CommandShape>;

export type CommandName = keyof typeof COMMANDS;
type Spec<C extends CommandName> = (typeof COMMANDS)[C];

type OptionalKeys<A> = { [K in keyof A]: A[K] extends `${string}?` ? K : never }[keyof A];
type RequiredKeys<A> = Exclude<keyof A, OptionalKeys<A>>;
type ArgsOf<A> = { -readonly [K in RequiredKeys<A>]: ArgKinds[A[K] & keyof ArgKinds] } & {
  -readonly [K in OptionalKeys<A>]?: ArgKinds[A[K] & keyof ArgKinds] | null;
};

/** The arguments object of a command, with its exact camelCase keys. */
export type CommandArgs<C extends CommandName> = ArgsOf<Spec<C>["args"]>;
/** What a command answers when it succeeds. */
export type CommandResult<C extends CommandName> = ResultKinds[Spec<C>["result"]];

type Camel<S extends string> = S extends `${infer H}_${infer T}` ? `${H}${Capitalize<Camel<T>>}` : S;
type CommandFunction<C extends CommandName> = keyof Spec<C>["args"] extends never
  ? () => Promise<CommandResult<C>>
  : (args: CommandArgs<C>) => Promise<CommandResult<C>>;

/** One function per command, named in camelCase (`get_save_path` → `getSavePath`). */
export type Commands = { [C in CommandName as Camel<C>]: CommandFunction<C> };

export function camelName(command: string): string {
  return command.replace(/_([a-z0-9])/g, (_, c: string) => c.toUpperCase());
}

type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

export function bindCommands(invoke: Invoke): Commands {
  const out: Record<string, (args?: Record<string, unknown>) => Promise<unknown>> = {};
  for (const name of Object.keys(COMMANDS)) {
    out[camelName(name)] = (args) => invoke(name, args ?? {});
  }
  return out as unknown as Commands;
}
