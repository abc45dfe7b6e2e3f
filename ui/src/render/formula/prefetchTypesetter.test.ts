// The typesetter is fetched after the first screen has painted, in idle time, before any formula asks for it.
import { describe, expect, it, vi } from "vitest";
import { PREFETCH_IDLE_LIMIT_MS, prefetchTypesetterAfterPaint, type IdleHost } from "./prefetchTypesetter";

function host(withIdle: boolean) {
  const steps: string[] = [];
  const queued: (() => void)[] = [];
  const h: IdleHost & { steps: string[]; run(): void } = {
    steps,
    requestAnimationFrame: (cb) => {
      steps.push("frame");
      queued.push(cb);
    },
    setTimeout: (cb, ms) => {
      steps.push(`timeout ${ms}`);
      queued.push(cb);
    },
    ...(withIdle
      ? {
          requestIdleCallback: (cb: () => void, options?: { timeout: number }) => {
            steps.push(`idle ${options?.timeout}`);
            queued.push(cb);
          },
        }
      : {}),
    // Runs what was queued, in order, including what that queues.
    run() {
      while (queued.length) queued.shift()!();
    },
  };
  return h;
}

describe("prefetchTypesetterAfterPaint", () => {
  it.each([
    [true, `idle ${PREFETCH_IDLE_LIMIT_MS}`],
    [false, "timeout 0"],
  ])("loads the typesetter once, after the painted frame (idle callback: %s)", (withIdle, wait) => {
    const h = host(withIdle);
    const load = vi.fn(() => Promise.resolve());
    prefetchTypesetterAfterPaint(h, load);
    expect(load).not.toHaveBeenCalled(); // nothing before the first picture
    h.run();
    expect(h.steps).toEqual(["frame", wait]);
    expect(load).toHaveBeenCalledTimes(1);
  });
});
