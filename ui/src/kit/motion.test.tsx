// What the animated parts of the kit cost: pictures at rest ask for no frames, decorative motion runs below the
// display's rate, and a hidden page moves nothing.
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LevelStore } from "../lib/levels";
import {
  DECORATIVE_FRAME_MS,
  sampleDecorativeMotion,
  type MotionHost,
  type SampledAnimation,
} from "./decorativeMotion";
import { GLYPH_FRAME_MS, LevelBars, LevelBarsPainter } from "./LevelBars";
import { StartButton, STILL_FRAME_MS } from "./StartButton";
import { useCanvasLoop, type Painter } from "./useCanvasLoop";
import { WaveLinesPainter } from "./WaveLines";

// A 2-D context that records every stroke with the heights of its points.
function strokeContext() {
  const strokes: string[] = [];
  let points: number[] = [];
  const ctx = {
    strokes,
    strokeStyle: "",
    fillStyle: "" as unknown,
    lineWidth: 0,
    clearRect: () => strokes.push("clear"),
    beginPath: () => (points = []),
    moveTo: (_x: number, y: number) => points.push(y),
    lineTo: (_x: number, y: number) => points.push(y),
    stroke: () => strokes.push(`${ctx.strokeStyle} ${points.map((y) => y.toFixed(3)).join(",")}`),
    fill: () => strokes.push("fill"),
    arc: () => {},
    arcTo: () => {},
    ellipse: () => {},
    closePath: () => {},
    createLinearGradient: () => ({ addColorStop: () => {} }),
    setTransform: () => {},
  };
  return ctx as unknown as CanvasRenderingContext2D & { strokes: string[] };
}

describe("WaveLines painter at rest and below the display's rate", () => {
  it("rests as six straight lines while active and silent, and is woken by the level", () => {
    const levels = new LevelStore();
    const painter = new WaveLinesPainter();
    painter.level = { source: levels, channel: "output" };
    painter.setColour("#3b82f6");
    painter.setActive(true);
    const wake = vi.fn();
    const unwatch = painter.watch(wake);
    levels.set(0, 0.6);
    const ctx = strokeContext();
    let t = 0;
    const answers: boolean[] = [];
    for (let i = 0; i < 20; ++i) answers.push(painter.frame(ctx, 300, 100, (t += 33)));
    expect(answers.every(Boolean)).toBe(true); // speech: the lines move

    levels.set(0, 0);
    expect(wake).toHaveBeenCalledTimes(2);
    let frames = 0;
    while (painter.frame(ctx, 300, 100, (t += 33)) && frames < 200) frames++;
    expect(frames).toBeLessThan(40); // the last loud step leaves the 48-point history after 48 steps
    ctx.strokes.length = 0;
    expect(painter.frame(ctx, 300, 100, (t += 33))).toBe(false);
    // Six lines, every point on the middle.
    expect(ctx.strokes).toHaveLength(7);
    for (const s of ctx.strokes.slice(1))
      expect(
        s
          .split(" ")[1]
          .split(",")
          .every((y) => y === "50.000"),
      ).toBe(true);
    unwatch();
    levels.set(0, 0.3);
    expect(wake).toHaveBeenCalledTimes(2);
  });

  it("moves as fast painted 30 times a second as painted every display frame", () => {
    const levels = [0.2, 0.9, 0.5, 0.7, 0.1, 0.8];
    const every = new WaveLinesPainter();
    const half = new WaveLinesPainter();
    const a = strokeContext();
    const b = strokeContext();
    for (const p of [every, half]) {
      p.setColour("#ffffff");
      p.setActive(true);
      p.level = levels[0];
    }
    every.frame(a, 300, 100, 0);
    half.frame(b, 300, 100, 0);
    const step = 1000 / 60;
    // The level changes every 10 display frames, on odd ones, so both painters see the same level at each step.
    for (let i = 1; i <= 60; ++i) {
      every.level = levels[Math.floor((i + 9) / 10) % levels.length];
      half.level = every.level;
      a.strokes.length = 0;
      every.frame(a, 300, 100, i * step);
      if (i % 2 === 0) {
        b.strokes.length = 0;
        half.frame(b, 300, 100, i * step);
      }
    }
    expect(half.frameMs).toBeGreaterThanOrEqual(30);
    expect(b.strokes).toHaveLength(7);
    expect(b.strokes).toEqual(a.strokes);
  });
});

describe("LevelBars painter at rest", () => {
  it("asks for no frames while the level is too low to draw, and is woken when it changes", () => {
    const levels = new LevelStore();
    const painter = new LevelBarsPainter();
    painter.setColour("#22c55e");
    painter.level = { source: levels, channel: "input" };
    const wake = vi.fn();
    painter.watch(wake);
    const ctx = strokeContext();
    const answers: boolean[] = [];
    for (const [t, level] of [
      [16, 0.5],
      [32, 0.5],
      [48, 0.01],
    ] as const) {
      levels.set(level, 0);
      answers.push(painter.frame(ctx, 320, 44, t));
    }
    expect(answers).toEqual([true, true, true]); // still smoothing down from 0.5
    let t = 48;
    let frames = 0;
    while (painter.frame(ctx, 320, 44, (t += 16)) && frames < 500) frames++;
    expect(frames).toBeLessThan(500);
    ctx.strokes.length = 0;
    expect(painter.frame(ctx, 320, 44, (t += 16))).toBe(false);
    expect(ctx.strokes).toEqual(["clear"]);
    levels.set(0.4, 0);
    expect(wake).toHaveBeenCalledTimes(3); // each change of the level, none for an unchanged one
    expect(painter.frame(ctx, 320, 44, (t += 16))).toBe(true);
  });
});

// The canvas loop with a painter that counts its frames, animation frames run by hand.
describe("useCanvasLoop", () => {
  let queued: FrameRequestCallback[] = [];
  let visibility: DocumentVisibilityState = "visible";
  beforeEach(() => {
    queued = [];
    visibility = "visible";
    vi.useFakeTimers();
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(strokeContext() as unknown as RenderingContext);
    vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => queued.push(cb));
    vi.stubGlobal("cancelAnimationFrame", (id: number) => {
      if (id > 0) queued[id - 1] = () => {};
    });
    vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });
  const runFrames = (time: number) => {
    const now = queued.splice(0);
    for (const cb of now) cb(time);
    return now.length;
  };

  function Canvas({ painter }: { painter: Painter }) {
    const ref = useCanvasLoop(painter, []);
    return <canvas ref={ref} />;
  }

  it("paints a moving picture every display frame, and nothing while the page is hidden", () => {
    const painter = { frames: 0, frame: () => void painter.frames++ };
    render(<Canvas painter={painter} />);
    for (let i = 1; i <= 3; ++i) expect(runFrames(i * 16)).toBe(1);
    expect(painter.frames).toBe(3);
    visibility = "hidden";
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    runFrames(64);
    expect(runFrames(80)).toBe(0);
    expect(painter.frames).toBe(3);
    visibility = "visible";
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    expect(runFrames(96)).toBe(1);
    expect(painter.frames).toBe(4);
  });

  it("spaces decorative frames by the painter's frame time, and a picture at rest waits for its wake", () => {
    let wake = () => {};
    let moving = true;
    const painter = {
      frames: 0,
      frameMs: 33,
      frame: () => {
        painter.frames++;
        return moving;
      },
      watch: (w: () => void) => {
        wake = w;
        return () => {};
      },
    };
    render(<Canvas painter={painter} />);
    expect(runFrames(16)).toBe(1);
    expect(runFrames(32)).toBe(0); // no frame asked for before the frame time has nearly passed
    vi.advanceTimersByTime(33);
    expect(runFrames(50)).toBe(1);
    moving = false;
    vi.advanceTimersByTime(33);
    expect(runFrames(83)).toBe(1);
    vi.advanceTimersByTime(1000);
    expect(runFrames(1100)).toBe(0);
    expect(painter.frames).toBe(3);
    wake();
    expect(runFrames(1116)).toBe(1);
  });
});

// Fake animations on a fake clock.
function fakeAnimation(iterations: number, currentTime = 0) {
  const a = {
    currentTime: currentTime as number | null,
    playState: "running",
    effect: { getTiming: () => ({ iterations }) },
    pause: vi.fn(() => void (a.playState = "paused")),
    play: vi.fn(() => void (a.playState = "running")),
  };
  return a;
}

function fakeHost(animations: SampledAnimation[]) {
  let nextId = 0;
  const host = {
    list: animations,
    clock: 1000,
    isHidden: false,
    timers: new Map<number, { fn: () => void; ms: number }>(),
    listener: null as (() => void) | null,
    animations: () => host.list,
    now: () => host.clock,
    hidden: () => host.isHidden,
    onVisibility: (l: () => void) => {
      host.listener = l;
      return () => (host.listener = null);
    },
    setTimeout: (fn: () => void, ms: number) => {
      host.timers.set(++nextId, { fn, ms });
      return nextId;
    },
    clearTimeout: (h: unknown) => void host.timers.delete(h as number),
    // Moves the clock on and runs the timers that were due.
    tick(ms: number) {
      host.clock += ms;
      const due = [...host.timers.values()];
      host.timers.clear();
      for (const t of due) t.fn();
    },
  };
  return host satisfies MotionHost;
}

describe("sampleDecorativeMotion", () => {
  it("pauses the endless animations and sets them where they would stand, 20 times a second", () => {
    const pulse = fakeAnimation(Infinity, 250);
    const dot = fakeAnimation(Infinity, 0);
    const shine = fakeAnimation(1, 100);
    const host = fakeHost([pulse, dot, shine]);
    const stop = sampleDecorativeMotion(host);
    expect(pulse.pause).toHaveBeenCalled();
    expect(shine.pause).not.toHaveBeenCalled();
    expect([...host.timers.values()].map((t) => t.ms)).toEqual([DECORATIVE_FRAME_MS]);
    host.tick(50);
    host.tick(50);
    expect(pulse.currentTime).toBe(350);
    expect(dot.currentTime).toBe(100);
    expect(shine.currentTime).toBe(100);
    stop();
    expect(pulse.play).toHaveBeenCalled();
    expect(dot.play).toHaveBeenCalled();
    expect(host.timers.size).toBe(0);
    expect(host.listener).toBeNull();
  });

  it("stands still while the page is hidden and catches up when it is shown", () => {
    const ripple = fakeAnimation(Infinity, 0);
    const host = fakeHost([ripple]);
    sampleDecorativeMotion(host);
    host.isHidden = true;
    host.listener?.();
    host.tick(50);
    host.tick(5000);
    expect(host.timers.size).toBe(0); // no clock runs
    expect(ripple.currentTime).toBe(0);
    host.isHidden = false;
    host.listener?.();
    expect(ripple.currentTime).toBe(5050);
    expect(host.timers.size).toBe(1);
  });

  it("steps at the pace it is given, asked again at every step", () => {
    const dot = fakeAnimation(Infinity, 0);
    const host = fakeHost([dot]);
    let pace = 80;
    sampleDecorativeMotion(host, () => pace);
    const steps: [number, number | null][] = [];
    for (const next of [80, 50, 50, 80]) {
      const [timer] = [...host.timers.values()];
      pace = next;
      host.tick(timer.ms);
      steps.push([timer.ms, dot.currentTime]);
    }
    expect(steps).toEqual([
      [80, 80],
      [80, 160],
      [50, 210],
      [50, 260],
    ]);
    expect([...host.timers.values()].map((t) => t.ms)).toEqual([80]);
  });

  it("takes up animations that start later and lets go of those that ended", () => {
    const first = fakeAnimation(Infinity, 0);
    const host = fakeHost([first]);
    sampleDecorativeMotion(host);
    const later = fakeAnimation(Infinity, 10);
    host.list = [later];
    host.tick(50);
    expect(later.pause).toHaveBeenCalled();
    host.tick(50);
    expect(later.currentTime).toBe(60);
    expect(first.currentTime).toBe(0);
  });
});

describe("decorative clocks of the lesson's parts", () => {
  let scheduled: number[] = [];
  beforeEach(() => {
    vi.useFakeTimers();
    Object.defineProperty(document, "timeline", { configurable: true, value: { currentTime: 0 } });
    const fake = globalThis.setTimeout;
    scheduled = [];
    vi.spyOn(globalThis, "setTimeout").mockImplementation(((fn: () => void, ms?: number) => {
      scheduled.push(ms ?? 0);
      return fake(fn, ms);
    }) as typeof setTimeout);
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    vi.useRealTimers();
    delete (document as { timeline?: unknown }).timeline;
  });

  it("steps the running button coarser while its pulse stands still, finer while the level moves it", () => {
    const levels = new LevelStore();
    render(<StartButton running onClick={() => {}} level={{ source: levels, channel: "output" }} />);
    const paces: [number, number][] = [];
    for (const level of [0, 0.5, 0.5, 0, 0]) {
      act(() => levels.set(0, level));
      scheduled = [];
      act(() => void vi.advanceTimersByTime(STILL_FRAME_MS));
      paces.push([level, scheduled[0]]);
    }
    expect(paces).toEqual([
      [0, STILL_FRAME_MS],
      [0.5, DECORATIVE_FRAME_MS],
      [0.5, DECORATIVE_FRAME_MS],
      [0, STILL_FRAME_MS],
      [0, STILL_FRAME_MS],
    ]);
  });

  it("steps the meter's glyph at its own slow pace", () => {
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null); // no canvas here: the glyph alone
    render(<LevelBars level={0} active />);
    expect(scheduled).toContain(GLYPH_FRAME_MS);
    expect(scheduled).not.toContain(DECORATIVE_FRAME_MS);
  });
});

describe("StartButton pulse", () => {
  it("stands still when the level is too low for the pulse to show", () => {
    const levels = new LevelStore();
    const { container } = render(
      <StartButton running onClick={() => {}} level={{ source: levels, channel: "input" }} />,
    );
    const button = container.querySelector("button")!;
    const cases: [number, boolean][] = [
      [0, true],
      [0.01, true],
      [0.02, false],
      [0.5, false],
      [0, true],
    ];
    for (const [level, still] of cases) {
      act(() => levels.set(level, 0));
      expect([level, button.hasAttribute("data-still")]).toEqual([level, still]);
    }
  });
});
