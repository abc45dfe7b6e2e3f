// The equalizer's bands and presets, and the 22 effect settings with their commands, ranges and a new chain's values.

export const EQ_BAND_LABELS = ["31", "62", "125", "250", "500", "1K", "2K", "4K", "8K", "16K"] as const;
export const EQ_BAND_FREQUENCIES = [31.25, 62.5, 125, 250, 500, 1000, 2000, 4000, 8000, 16000] as const;
export const BANDS = EQ_BAND_LABELS.length;
export const GAIN_LIMIT = 12;

export const EQ_PRESETS: Readonly<Record<string, readonly number[]>> = {
  flat: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0],
  bass: [6, 5, 3, 0, 0, 0, 0, 0, 0, 0],
  treble: [0, 0, 0, 0, 0, 0, 2, 4, 5, 6],
  vocal: [-2, -1, 0, 3, 4, 3, 2, 0, -1, -2],
  speech: [-3, -2, 0, 2, 3, 2, 1, 0, 0, 0],
};
export const PRESET_NAMES = ["flat", "bass", "treble", "vocal", "speech"] as const;
export const PRESET_BUTTONS: Record<string, string> = {
  flat: "Flat",
  bass: "Bass",
  treble: "Treble",
  vocal: "Vocal",
  speech: "Speech",
};

export interface EffectField {
  /** Key in the settings file and in the load answer. */
  key: string;
  /** Key of eq_save_advanced_settings. */
  camel: string;
  command: string;
  /** The command's argument key. */
  arg: string;
  /** A new chain's value. */
  initial: number | boolean;
  /** Numbers only: the range, the slider step and how the value shows. */
  min?: number;
  max?: number;
  step?: number;
  label?: string;
  shown?: (v: number) => string;
}

const dB = (v: number) => `${Math.round(v)} dB`;
const ms = (v: number) => `${Math.round(v)} ms`;
const two = (v: number) => v.toFixed(2);
const flag = (key: string, camel: string, command: string, initial: boolean): EffectField => ({
  key,
  camel,
  command,
  arg: "enabled",
  initial,
});

// In the order the chain is brought in line with the file when the dialog opens.
export const EFFECT_FIELDS: readonly EffectField[] = [
  flag("denoiser_enabled", "denoiserEnabled", "denoiser_set_enabled", false),
  {
    key: "denoiser_threshold",
    camel: "denoiserThreshold",
    command: "denoiser_set_threshold",
    arg: "thresholdDb",
    initial: -50,
    min: -80,
    max: 0,
    step: 0.5,
    label: "Threshold",
    shown: dB,
  },
  flag("spectral_enabled", "spectralEnabled", "spectral_enhancer_set_enabled", true),
  {
    key: "spectral_amount",
    camel: "spectralAmount",
    command: "spectral_enhancer_set_amount",
    arg: "amount",
    initial: 0.12,
    min: 0,
    max: 1,
    step: 0.01,
    label: "Amount",
    shown: two,
  },
  {
    key: "spectral_freq",
    camel: "spectralFreq",
    command: "spectral_enhancer_set_frequency",
    arg: "freq",
    initial: 10000,
    min: 2000,
    max: 16000,
    step: 100,
    label: "Frequency",
    shown: (v) => `${Math.round(v)} Hz`,
  },
  flag("breath_enabled", "breathEnabled", "breath_controller_set_enabled", false),
  {
    key: "breath_amount",
    camel: "breathAmount",
    command: "breath_controller_set_amount",
    arg: "amount",
    initial: 0.5,
    min: 0,
    max: 1,
    step: 0.01,
    label: "Amount",
    shown: two,
  },
  flag("noise_gate_enabled", "noiseGateEnabled", "noise_gate_set_enabled", false),
  {
    key: "noise_gate_threshold",
    camel: "noiseGateThreshold",
    command: "noise_gate_set_threshold",
    arg: "thresholdDb",
    initial: -40,
    min: -60,
    max: 0,
    step: 0.5,
    label: "Threshold",
    shown: dB,
  },
  {
    key: "noise_gate_release",
    camel: "noiseGateRelease",
    command: "noise_gate_set_release",
    arg: "releaseMs",
    initial: 50,
    min: 10,
    max: 500,
    step: 1,
    label: "Release",
    shown: ms,
  },
  flag("compressor_enabled", "compressorEnabled", "compressor_set_enabled", false),
  {
    key: "compressor_threshold",
    camel: "compressorThreshold",
    command: "compressor_set_threshold",
    arg: "thresholdDb",
    initial: -20,
    min: -60,
    max: 0,
    step: 1,
    label: "Threshold",
    shown: dB,
  },
  {
    key: "compressor_ratio",
    camel: "compressorRatio",
    command: "compressor_set_ratio",
    arg: "ratio",
    initial: 2,
    min: 1,
    max: 20,
    step: 0.1,
    label: "Ratio",
    shown: (v) => `${v.toFixed(1)}:1`,
  },
  {
    key: "compressor_attack",
    camel: "compressorAttack",
    command: "compressor_set_attack",
    arg: "attackMs",
    initial: 10,
    min: 0.1,
    max: 100,
    step: 0.1,
    label: "Attack",
    shown: (v) => `${v.toFixed(1)} ms`,
  },
  {
    key: "compressor_release",
    camel: "compressorRelease",
    command: "compressor_set_release",
    arg: "releaseMs",
    initial: 80,
    min: 10,
    max: 500,
    step: 1,
    label: "Release",
    shown: ms,
  },
  flag("exciter_enabled", "exciterEnabled", "exciter_set_enabled", false),
  {
    key: "exciter_amount",
    camel: "exciterAmount",
    command: "exciter_set_amount",
    arg: "amount",
    initial: 0.3,
    min: 0,
    max: 1,
    step: 0.01,
    label: "Amount",
    shown: two,
  },
  flag("limiter_enabled", "limiterEnabled", "limiter_set_enabled", true),
  {
    key: "limiter_threshold",
    camel: "limiterThreshold",
    command: "limiter_set_threshold",
    arg: "thresholdDb",
    initial: -1,
    min: -6,
    max: 0,
    step: 0.1,
    label: "Threshold",
    shown: (v) => `${v.toFixed(1)} dB`,
  },
  {
    key: "limiter_release",
    camel: "limiterRelease",
    command: "limiter_set_release",
    arg: "releaseMs",
    initial: 10,
    min: 1,
    max: 100,
    step: 1,
    label: "Release",
    shown: ms,
  },
  flag("loudness_enabled", "loudnessEnabled", "loudness_set_enabled", false),
  {
    key: "loudness_target",
    camel: "loudnessTarget",
    command: "loudness_set_target",
    arg: "lufs",
    initial: -16,
    min: -30,
    max: -6,
    step: 0.5,
    label: "Target LUFS",
    shown: (v) => `${Math.round(v)} LUFS`,
  },
];

export interface EffectCard {
  name: string;
  description: string;
  /** The switch field, then the controls shown while it is on. */
  fields: readonly string[];
}

export const EFFECT_CARDS: readonly EffectCard[] = [
  { name: "Denoiser", description: "Reduces background noise", fields: ["denoiser_enabled", "denoiser_threshold"] },
  {
    name: "Spectral Enhancer",
    description: "Adds air and presence",
    fields: ["spectral_enabled", "spectral_amount", "spectral_freq"],
  },
  { name: "Breath Controller", description: "Reduces breath sounds", fields: ["breath_enabled", "breath_amount"] },
  {
    name: "Noise Gate",
    description: "Removes background noise",
    fields: ["noise_gate_enabled", "noise_gate_threshold", "noise_gate_release"],
  },
  {
    name: "Compressor",
    description: "Thickens and stabilizes voice",
    fields: [
      "compressor_enabled",
      "compressor_threshold",
      "compressor_ratio",
      "compressor_attack",
      "compressor_release",
    ],
  },
  { name: "Harmonic Exciter", description: "Adds warmth and thickness", fields: ["exciter_enabled", "exciter_amount"] },
  {
    name: "Limiter",
    description: "Prevents clipping",
    fields: ["limiter_enabled", "limiter_threshold", "limiter_release"],
  },
  { name: "Loudness Norm.", description: "EBU R128 normalization", fields: ["loudness_enabled", "loudness_target"] },
];

export type EffectValues = Record<string, number | boolean>;

// A new chain's values, as the settings file gives them.
export const INITIAL_EFFECTS: EffectValues = Object.fromEntries(EFFECT_FIELDS.map((f) => [f.key, f.initial]));

export const FIELD_BY_KEY: ReadonlyMap<string, EffectField> = new Map(EFFECT_FIELDS.map((f) => [f.key, f]));

// A value from the file or a control, in its field's kind and range; unusable values keep `fallback`.
export function effectValue(field: EffectField, v: unknown, fallback: number | boolean): number | boolean {
  if (field.min === undefined) return typeof v === "boolean" ? v : fallback;
  if (typeof v !== "number" || !Number.isFinite(v)) return fallback;
  return Math.min(field.max!, Math.max(field.min, v));
}

// Ten finite gains within ±12 dB; missing bands are 0.
export function cleanGains(v: unknown): number[] {
  const list = Array.isArray(v) ? v : [];
  return Array.from({ length: BANDS }, (_, i) => {
    const g = list[i];
    return typeof g === "number" && Number.isFinite(g) ? Math.min(GAIN_LIMIT, Math.max(-GAIN_LIMIT, g)) : 0;
  });
}
