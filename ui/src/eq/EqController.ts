// The equalizer and effects of the playback chain, as the equalizer dialog edits them: loaded from the two
// settings files when the dialog opens, applied at once on every change, saved back after a short pause. The
// controller outlives the dialog, so a save still pending when the dialog closes runs with the values of the change
// that scheduled it.
import type { Bridge } from "../bridge";
import { Store } from "../lib/store";
import { TimerSlot, type Timers } from "../lib/timers";
import {
  BANDS,
  cleanGains,
  EFFECT_FIELDS,
  effectValue,
  EQ_PRESETS,
  FIELD_BY_KEY,
  GAIN_LIMIT,
  INITIAL_EFFECTS,
  PRESET_NAMES,
  type EffectValues,
} from "./eqTables";

export const GAINS_SAVE_MS = 200;
export const EFFECTS_SAVE_MS = 300;

export interface EqState {
  /** Preset name → its (edited) gains; the built-in names first, then names that came from the file. */
  presets: Readonly<Record<string, readonly number[]>>;
  presetOrder: readonly string[];
  selected: string;
  enabled: boolean;
  effects: EffectValues;
  tab: "equalizer" | "effects";
}

const initial = (): EqState => ({
  presets: { ...EQ_PRESETS },
  presetOrder: [...PRESET_NAMES],
  selected: "flat",
  enabled: true,
  effects: { ...INITIAL_EFFECTS },
  tab: "equalizer",
});

const sameGains = (a: readonly number[], b: readonly number[]) =>
  a.length === b.length && a.every((g, i) => g === b[i]);

// [name, gains] pairs from the file; anything else is skipped.
function customPresets(v: unknown): [string, number[]][] {
  if (!Array.isArray(v)) return [];
  return v.flatMap((p) =>
    Array.isArray(p) && typeof p[0] === "string" && p[0] !== "" ? [[p[0], cleanGains(p[1])]] : [],
  ) as [string, number[]][];
}

export class EqController extends Store<EqState> {
  private readonly gainsTimer: TimerSlot;
  private readonly effectsTimer: TimerSlot;
  private readonly log: Pick<Console, "log" | "error">;

  constructor(
    private readonly bridge: Bridge,
    timers: Timers,
    log?: Pick<Console, "log" | "error">,
  ) {
    super(initial());
    this.gainsTimer = new TimerSlot(timers);
    this.effectsTimer = new TimerSlot(timers);
    this.log = log ?? console;
  }

  get gains(): readonly number[] {
    return this.state.presets[this.state.selected];
  }

  private invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    return this.bridge.host.invoke(cmd, args);
  }

  setTab(tab: EqState["tab"]): void {
    this.update({ tab });
  }

  /** Each opening starts from the initial state and the settings files, and brings the chain in line with them. */
  async open(): Promise<void> {
    this.update(initial());
    this.log.log("[EQ] Loading settings...");
    try {
      const answer = await this.invoke("eq_load_settings");
      this.log.log("[EQ] Load result:", answer);
      if (Array.isArray(answer)) await this.applyLoaded(answer);
      else {
        this.log.log("[EQ] No saved file, using defaults");
        try {
          await this.invoke("eq_set_enabled", { enabled: true });
          await this.invoke("eq_set_all_gains", { gains: [...EQ_PRESETS.flat] });
        } catch (e) {
          this.log.error("[EQ] Default engine sync failed:", e);
        }
      }
    } catch (e) {
      this.log.error("[EQ] Load failed:", e);
    }
    await this.loadEffects();
  }

  private async applyLoaded([rawGains, rawEnabled, rawCustom]: unknown[]): Promise<void> {
    const gains = cleanGains(rawGains);
    const enabled = rawEnabled !== false;
    const custom = customPresets(rawCustom);
    const presets: Record<string, readonly number[]> = { ...EQ_PRESETS };
    const order: string[] = [...PRESET_NAMES];
    for (const [name, g] of custom) {
      if (!(name in presets)) order.push(name);
      presets[name] = g;
    }
    // The preset whose gains the file's active gains are; none means those gains stand as "flat".
    let selected = custom.length ? order.find((n) => sameGains(presets[n], gains)) : undefined;
    if (!selected) {
      selected = "flat";
      presets.flat = gains;
    }
    this.update({ presets, presetOrder: order, selected, enabled });
    try {
      await this.invoke("eq_set_enabled", { enabled });
      await this.invoke("eq_set_all_gains", { gains });
      this.log.log("[EQ] Engine synced from file: enabled=", enabled);
    } catch (e) {
      this.log.error("[EQ] Engine sync on load failed:", e);
    }
  }

  private async loadEffects(): Promise<void> {
    let answer: unknown;
    try {
      answer = await this.invoke("eq_load_advanced_settings");
    } catch (e) {
      this.log.error("[EQ] Could not load advanced settings:", e);
      return;
    }
    const file = typeof answer === "object" && answer !== null ? (answer as Record<string, unknown>) : {};
    const effects: EffectValues = {};
    for (const f of EFFECT_FIELDS) effects[f.key] = effectValue(f, file[f.key], INITIAL_EFFECTS[f.key]);
    this.update({ effects });
    for (const f of EFFECT_FIELDS) {
      try {
        await this.invoke(f.command, { [f.arg]: effects[f.key] });
      } catch (e) {
        this.log.error(`[EQ] ${f.command} sync failed:`, e);
      }
    }
    this.log.log("[EQ] Advanced settings loaded and synced");
  }

  // ---- changes ----

  bandChange(band: number, value: number): void {
    if (!(band >= 0 && band < BANDS) || !Number.isFinite(value)) return;
    const gains = [...this.gains];
    gains[band] = Math.min(GAIN_LIMIT, Math.max(-GAIN_LIMIT, value));
    this.update({ presets: { ...this.state.presets, [this.state.selected]: gains } });
    const snapshot = this.saveSnapshot();
    this.gainsTimer.arm(GAINS_SAVE_MS, () => void this.saveGains(snapshot));
  }

  choosePreset(name: string): void {
    if (!(name in this.state.presets)) return;
    this.update({ selected: name });
    this.gainsTimer.cancel();
    void this.saveGains(this.saveSnapshot());
  }

  reset(): void {
    const zeros = new Array(BANDS).fill(0);
    this.update({ presets: { ...this.state.presets, [this.state.selected]: zeros, flat: zeros }, selected: "flat" });
    this.gainsTimer.cancel();
    void this.saveGains(this.saveSnapshot());
  }

  setEnabled(enabled: boolean): void {
    this.update({ enabled });
    void this.saveGains(this.saveSnapshot());
  }

  effectChange(key: string, value: number | boolean): void {
    const field = FIELD_BY_KEY.get(key);
    if (!field) return;
    const v = effectValue(field, value, this.state.effects[key]);
    const effects = { ...this.state.effects, [key]: v };
    this.update({ effects });
    this.invoke(field.command, { [field.arg]: v }).catch((e) => this.log.error(`[EQ] ${field.command} failed:`, e));
    this.effectsTimer.arm(EFFECTS_SAVE_MS, () => void this.saveEffects(effects));
  }

  /** "Save": both files now. */
  async saveAll(): Promise<void> {
    this.gainsTimer.cancel();
    this.effectsTimer.cancel();
    await this.saveGains(this.saveSnapshot());
    await this.saveEffects(this.state.effects);
  }

  // ---- saving ----

  private saveSnapshot() {
    const s = this.state;
    return {
      gains: [...s.presets[s.selected]],
      enabled: s.enabled,
      presetCustom: s.presetOrder.map((n) => [n, [...s.presets[n]]] as [string, number[]]),
    };
  }

  private async saveGains(s: ReturnType<EqController["saveSnapshot"]>): Promise<void> {
    this.log.log("[EQ] Saving gains:", s.gains, "enabled:", s.enabled);
    const step = async (cmd: string, args: Record<string, unknown>, ok: string, failed: string) => {
      try {
        await this.invoke(cmd, args);
        this.log.log(ok);
      } catch (e) {
        this.log.error(failed, e);
      }
    };
    await step("eq_save_settings", s, "[EQ] File saved OK", "[EQ] File save failed:");
    await step("eq_set_all_gains", { gains: s.gains }, "[EQ] Engine gains set OK", "[EQ] Engine gains failed:");
    await step("eq_set_enabled", { enabled: s.enabled }, "[EQ] Engine enabled set OK", "[EQ] Engine enabled failed:");
  }

  private async saveEffects(effects: EffectValues): Promise<void> {
    const args: Record<string, unknown> = {};
    for (const f of EFFECT_FIELDS) args[f.camel] = effects[f.key];
    try {
      await this.invoke("eq_save_advanced_settings", args);
    } catch (e) {
      this.log.error("[EQ] Failed to save advanced settings:", e);
    }
  }
}
