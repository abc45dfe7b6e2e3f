import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Bridge, FakeBridge } from "../bridge";
import { browserTimers } from "../lib/timers";
import { EqController } from "./EqController";
import { EFFECT_FIELDS, EQ_PRESETS } from "./eqTables";
import { gainAt, gainForKey } from "./EqualizerDialog";

beforeEach(() => vi.useFakeTimers({ now: 1000 }));
afterEach(() => vi.useRealTimers());

const quiet = { log: () => {}, error: () => {} };
const flush = async () => {
  for (let i = 0; i < 60; ++i) await null;
};

// A back end whose equalizer commands all answer null, with the two files' answers given.
function eqOn(settings: unknown, advanced: unknown = {}) {
  const fake = new FakeBridge().answer("eq_load_settings", settings).answer("eq_load_advanced_settings", advanced);
  for (const cmd of ["eq_set_enabled", "eq_set_all_gains", "eq_save_settings", "eq_save_advanced_settings"])
    fake.answer(cmd, null);
  for (const f of EFFECT_FIELDS) fake.answer(f.command, null);
  return { fake, eq: new EqController(new Bridge(fake), browserTimers, quiet) };
}

const engine = (fake: FakeBridge) =>
  fake.calls.filter((c) => c.name === "eq_set_enabled" || c.name === "eq_set_all_gains").map((c) => [c.name, c.args]);

describe("opening", () => {
  it("with no files: on and flat, effects from the file's defaults pushed in order", async () => {
    const { fake, eq } = eqOn(null, {
      spectral_enabled: false,
      spectral_amount: 0.3,
      spectral_freq: 8000,
      limiter_enabled: true,
    });
    await eq.open();
    expect(engine(fake)).toEqual([
      ["eq_set_enabled", { enabled: true }],
      ["eq_set_all_gains", { gains: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0] }],
    ]);
    const pushed = fake.calls.filter((c) => EFFECT_FIELDS.some((f) => f.command === c.name));
    expect(pushed.map((c) => c.name)).toEqual(EFFECT_FIELDS.map((f) => f.command));
    expect(eq.getSnapshot().effects).toMatchObject({
      spectral_enabled: false,
      spectral_amount: 0.3,
      spectral_freq: 8000,
    });
  });

  it("selects the preset whose gains the file's active gains are, and pushes those gains (the sound does not change)", async () => {
    const bass = [7, 5, 3, 0, 0, 0, 0, 0, 0, 0];
    const { fake, eq } = eqOn([
      bass,
      true,
      [
        ["flat", [1, 1, 1, 1, 1, 1, 1, 1, 1, 1]],
        ["bass", bass],
        ["mine", [2, 2, 2, 2, 2, 2, 2, 2, 2, 2]],
      ],
    ]);
    await eq.open();
    expect(eq.getSnapshot()).toMatchObject({
      selected: "bass",
      presetOrder: ["flat", "bass", "treble", "vocal", "speech", "mine"],
    });
    expect(engine(fake)[1]).toEqual(["eq_set_all_gains", { gains: bass }]);
  });

  it.each([
    ["3 gains", [[1, 2, 3], true, []], [1, 2, 3, 0, 0, 0, 0, 0, 0, 0]],
    [
      "30 gains, NaN and 1e9",
      [[1e9, Number.NaN, -40, ...new Array(27).fill(1)], false, "nope"],
      [12, 0, -12, 1, 1, 1, 1, 1, 1, 1],
    ],
  ])("clamps a file with %s", async (_name, file, gains) => {
    const { fake, eq } = eqOn(file);
    await eq.open();
    expect(eq.gains).toEqual(gains);
    expect(engine(fake)[1]).toEqual(["eq_set_all_gains", { gains }]);
  });

  it("clamps effect values to their ranges, a noise gate at -80 dB to -60", async () => {
    const { fake, eq } = eqOn(null, {
      noise_gate_threshold: -80,
      compressor_ratio: 99,
      limiter_enabled: "yes",
      breath_amount: Number.NaN,
    });
    await eq.open();
    expect(eq.getSnapshot().effects).toMatchObject({
      noise_gate_threshold: -60,
      compressor_ratio: 20,
      limiter_enabled: true,
      breath_amount: 0.5,
    });
    expect(fake.argsOf("noise_gate_set_threshold")).toEqual([{ thresholdDb: -60 }]);
  });
});

describe("changes", () => {
  it("saves three band changes within 200 ms once, with the last gains, also after the dialog closed", async () => {
    const { fake, eq } = eqOn(null);
    await eq.open();
    eq.bandChange(0, 3);
    await vi.advanceTimersByTimeAsync(100);
    eq.bandChange(1, -2);
    await vi.advanceTimersByTimeAsync(100);
    eq.bandChange(0, 4.5);
    await vi.advanceTimersByTimeAsync(199);
    expect(fake.argsOf("eq_save_settings")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await flush();
    const saved = fake.argsOf("eq_save_settings");
    expect(saved).toHaveLength(1);
    expect(saved[0].gains).toEqual([4.5, -2, 0, 0, 0, 0, 0, 0, 0, 0]);
    expect((saved[0].presetCustom as [string, number[]][]).map((p) => p[0])).toEqual([
      "flat",
      "bass",
      "treble",
      "vocal",
      "speech",
    ]);
  });

  it("a preset choice saves at once and cancels a pending band save", async () => {
    const { fake, eq } = eqOn(null);
    await eq.open();
    eq.bandChange(2, 5);
    eq.choosePreset("vocal");
    await flush();
    await vi.advanceTimersByTimeAsync(500);
    await flush();
    expect(fake.argsOf("eq_save_settings").map((a) => a.gains)).toEqual([[...EQ_PRESETS.vocal]]);
  });

  it("Reset while bass zeroes bass and flat and selects Flat", async () => {
    const { fake, eq } = eqOn(null);
    await eq.open();
    eq.choosePreset("bass");
    eq.reset();
    await flush();
    const s = eq.getSnapshot();
    expect(s.selected).toBe("flat");
    expect(s.presets.bass).toEqual(new Array(10).fill(0));
    expect(s.presets.flat).toEqual(new Array(10).fill(0));
    expect(fake.argsOf("eq_save_settings").at(-1)!.gains).toEqual(new Array(10).fill(0));
  });

  it("applies an effect at once and saves all 22 values 300 ms after the last change", async () => {
    const { fake, eq } = eqOn(null);
    await eq.open();
    eq.effectChange("compressor_ratio", 4);
    eq.effectChange("compressor_enabled", false);
    await vi.advanceTimersByTimeAsync(300);
    await flush();
    expect(fake.argsOf("compressor_set_ratio").at(-1)).toEqual({ ratio: 4 });
    const saved = fake.argsOf("eq_save_advanced_settings");
    expect(saved).toHaveLength(1);
    expect(Object.keys(saved[0])).toHaveLength(22);
    expect(saved[0]).toMatchObject({ compressorRatio: 4, compressorEnabled: false, limiterEnabled: true });
  });
});

describe("band controls", () => {
  it.each([
    [0, 12],
    [140, -12],
    [70, 0],
    [35, 6],
    [36, 6],
    [-50, 12],
  ])("y %s on a 140 px bar is %s dB", (y, gain) => {
    expect(gainAt(y, 0, 140)).toBe(gain);
  });

  it.each([
    ["ArrowUp", false, 3, 4],
    ["ArrowUp", true, 3, 3.5],
    ["ArrowUp", false, 11.5, 12],
    ["ArrowDown", false, -11.5, -12],
    ["Home", false, 0, 12],
    ["End", false, 0, -12],
    ["Enter", false, 5, 0],
    [" ", false, 5, 0],
    ["a", false, 5, null],
  ] as const)("%j (shift %s) on %s gives %s", (key, shift, gain, want) => {
    expect(gainForKey(key, shift, gain)).toBe(want);
  });
});
