import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { EFFECT_FIELDS, EQ_BAND_FREQUENCIES, GAIN_LIMIT, INITIAL_EFFECTS } from "./eqTables";

const here = dirname(fileURLToPath(import.meta.url));
const read = (path: string) => readFileSync(resolve(here, "../../..", path), "utf8");
const num = (text: string) => Number(text.replace(/f$/, ""));

interface ChainField {
  /** A new chain's value (for a stage's switch, whether it starts on) and for a number the range it clamps to. */
  initial: number | boolean;
  range?: [number, number];
}

// The chain's effect settings, read from its sources: the settings file's rows (names, in order) with the range each
// value clamps to and whether each stage starts on.
function chainFields(): Map<string, ChainField> {
  const defaults = read("radevovor-aderazodo/chain_defaults.h");
  const ranges = new Map<string, number[]>();
  for (const m of defaults.matchAll(/SettingRange (k\w+)\{([-\d.f]+), ([-\d.f]+), ([-\d.f]+)\};/g)) {
    ranges.set(m[1], [num(m[2]), num(m[3]), num(m[4])]);
  }
  const settings = new Map<string, number[]>();
  for (const m of defaults.matchAll(/\{Setting::(\w+), (k\w+)\}/g)) settings.set(m[1], ranges.get(m[2])!);
  const stages = new Map<string, boolean>();
  for (const m of defaults.matchAll(/\{Stage::(\w+), (true|false)\}/g)) stages.set(m[1], m[2] === "true");

  const fields = read("translate-core/audio/eq/eq_advanced_fields.h");
  const out = new Map<string, ChainField>();
  for (const m of fields.matchAll(/\{"(\w+)", (Flag|Value)Field\{&S::\w+, (?:Stage|Setting)::(\w+)\}\}/g)) {
    if (m[2] === "Flag") {
      out.set(m[1], { initial: stages.get(m[3])! });
    } else {
      const [initial, lo, hi] = settings.get(m[3])!;
      out.set(m[1], { initial, range: [lo, hi] });
    }
  }
  return out;
}

// The sliders that offer less than the chain accepts; every other slider spans its setting's whole range.
const NARROWER_SLIDERS: Record<string, [number, number]> = {
  noise_gate_release: [10, 500],
  compressor_release: [10, 500],
};

describe("effect settings", () => {
  it("names the chain's settings in the settings file's order, each with its range and a new chain's value", () => {
    const chain = chainFields();
    expect(chain.size).toBe(22);
    const ours = new Map<string, ChainField>(
      EFFECT_FIELDS.map((f) => [
        f.key,
        f.min === undefined ? { initial: f.initial } : { initial: f.initial, range: [f.min, f.max!] },
      ]),
    );
    const expected = new Map(
      [...chain].map(([key, field]) => [
        key,
        key in NARROWER_SLIDERS ? { ...field, range: NARROWER_SLIDERS[key] } : field,
      ]),
    );
    expect(ours).toEqual(expected);
    expect(Object.entries(INITIAL_EFFECTS)).toEqual([...chain].map(([key, field]) => [key, field.initial]));
  });

  it("keeps the narrower sliders inside what the chain accepts", () => {
    const chain = chainFields();
    for (const [key, [min, max]] of Object.entries(NARROWER_SLIDERS)) {
      const [lo, hi] = chain.get(key)!.range!;
      expect(min).toBeGreaterThanOrEqual(lo);
      expect(max).toBeLessThanOrEqual(hi);
    }
  });

  it("shows the chain's equalizer bands and their gain range", () => {
    const defaults = read("radevovor-aderazodo/chain_defaults.h");
    const centres = /kBandCentresHz = \{([^}]*)\}/.exec(defaults)![1];
    expect(centres.split(",").map((c) => num(c.trim()))).toEqual([...EQ_BAND_FREQUENCIES]);
    const gain = /SettingRange kBandGainDb\{([-\d.f]+), ([-\d.f]+), ([-\d.f]+)\}/.exec(defaults)!;
    expect([num(gain[2]), num(gain[3])]).toEqual([-GAIN_LIMIT, GAIN_LIMIT]);
  });
});
