import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mounted, sessionHarness } from "./testing";

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("volume fade", () => {
  it("awaits set_volume 0.05, then eases up to the target in about 100 steps and releases the hold", async () => {
    let release!: () => void;
    const fake = sessionHarness().fake.answer("set_volume", () => new Promise<null>((r) => (release = () => r(null))));
    const h = mounted(sessionHarness({}, fake));
    h.volume.holdVolumeAt(0.8);
    await h.settle();
    release();
    void h.session.start();
    await h.advance(500);
    // Nothing further until the first set_volume of the fade has answered.
    expect(h.fake.names().filter((n) => n === "start_translation")).toHaveLength(0);
    expect(h.volume.getSnapshot().fadeRunning).toBe(false);
    release();
    await h.settle();
    expect(h.volume.getSnapshot()).toMatchObject({ fadeRunning: true, volumeHeld: true, volume: 0.05 });
    h.fake.answer("set_volume", null);
    await h.advance(2500);
    const mid = h.volume.getSnapshot().volume;
    expect(mid).toBeCloseTo(0.05 + 0.5 * 0.75, 2); // the ease passes half way at half time
    await h.advance(2600);
    const volumes = h.fake.argsOf("set_volume").map((a) => a.volume as number);
    const steps = volumes.slice(2);
    expect(steps.length).toBeGreaterThanOrEqual(98);
    expect(steps.length).toBeLessThanOrEqual(102);
    for (let i = 1; i < steps.length; ++i) expect(steps[i]).toBeGreaterThanOrEqual(steps[i - 1]);
    expect(steps.at(-1)).toBeCloseTo(0.8, 6);
    expect(h.volume.getSnapshot()).toMatchObject({ fadeRunning: false, volumeHeld: false, volume: 0.8 });
  });

  it("freezes where it stands on Stop and keeps fading when steps fail", async () => {
    const fake = sessionHarness().fake;
    let calls = 0;
    fake.answer("set_volume", () => {
      if (++calls > 3) throw "no player";
      return null;
    });
    const h = mounted(sessionHarness({}, fake));
    h.volume.holdVolumeAt(1);
    void h.session.start();
    await h.advance(1000);
    const atOne = h.volume.getSnapshot().volume;
    expect(atOne).toBeGreaterThan(0.05);
    await h.advance(500);
    expect(h.volume.getSnapshot().volume).toBeGreaterThan(atOne);
    void h.session.stop();
    await h.settle();
    const frozen = h.volume.getSnapshot();
    expect(frozen).toMatchObject({ fadeRunning: false, volumeHeld: false });
    const sent = h.fake.argsOf("set_volume").length;
    await h.advance(3000);
    expect(h.fake.argsOf("set_volume")).toHaveLength(sent);
    expect(h.volume.getSnapshot().volume).toBe(frozen.volume);
  });

  it("ignores the slider during a fade and clamps it after", async () => {
    const h = mounted(sessionHarness());
    void h.session.start();
    await h.advance(100);
    h.volume.setVolumeFromSlider(0.3);
    expect(h.volume.getSnapshot().targetVolume).toBe(1);
    await h.advance(5000);
    for (const [v, want] of [
      [0.3, 0.3],
      [0, 0.05],
      [7, 1],
    ] as const) {
      h.volume.setVolumeFromSlider(v);
      expect(h.volume.getSnapshot()).toMatchObject({ volume: want, targetVolume: want });
    }
    h.volume.setVolumeFromSlider(Number.NaN);
    expect(h.volume.getSnapshot().volume).toBe(1);
  });
});
