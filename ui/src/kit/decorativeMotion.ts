// Endless decorative CSS animations (the running start button's pulse, ripple and wave dots, the meter's microphone
// glyph) cost a repaint of everything under them on every display frame, and the page is drawn by the processor
// (a step of the running button repaints its gradient, glows and shadows: ~10 ms of the web process).
// Sampled from a clock instead: each is paused where it stands and moved on to where it would be once per step (all
// in the same frame, so the region under them is painted once per step), so the look and timing are the
// stylesheet's at a fraction of the repaints; the step follows how fast the motion moves (the caller's pace); while
// the page is hidden (minimised window) nothing moves and no clock runs.

// The step for motion that moves a pixel or more in a 20th of a second (the level-driven pulse).
export const DECORATIVE_FRAME_MS = 50;

// Milliseconds to the next step, asked again at every step (a motion's speed may change while it runs).
export type FramePace = number | (() => number);

// What the sampler needs of an element's animations (the page's Web Animations).
export interface SampledAnimation {
  currentTime: number | null;
  readonly playState: string;
  readonly effect: { getTiming(): { iterations?: number } } | null;
  pause(): void;
  play(): void;
}

export interface MotionHost {
  animations(): SampledAnimation[];
  now(): number;
  hidden(): boolean;
  onVisibility(listener: () => void): () => void;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export function elementMotionHost(root: Element): MotionHost {
  const doc = root.ownerDocument;
  return {
    animations: () =>
      typeof root.getAnimations === "function"
        ? (root.getAnimations({ subtree: true }) as unknown as SampledAnimation[])
        : [],
    now: () => doc.timeline?.currentTime as number,
    hidden: () => doc.visibilityState === "hidden",
    onVisibility: (listener) => {
      doc.addEventListener("visibilitychange", listener);
      return () => doc.removeEventListener("visibilitychange", listener);
    },
    setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
    clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
  };
}

const endless = (a: SampledAnimation) => a.effect?.getTiming().iterations === Infinity;

// Samples the endless animations under the host's element every `pace` ms until the returned stop is called; stop
// hands them back to the stylesheet's own timing.
export function sampleDecorativeMotion(host: MotionHost, pace: FramePace = DECORATIVE_FRAME_MS): () => void {
  // Each sampled animation with the clock time of its own zero, so that it is set to where it would be.
  const sampled = new Map<SampledAnimation, number>();
  let timer: unknown = null;
  let stopped = false;

  const step = () => {
    timer = null;
    const now = host.now();
    if (stopped || host.hidden() || typeof now !== "number" || !Number.isFinite(now)) return;
    const live = new Set(host.animations().filter(endless));
    for (const a of [...sampled.keys()]) if (!live.has(a)) sampled.delete(a); // ended with its element or class
    for (const a of live) {
      let zero = sampled.get(a);
      if (zero === undefined) {
        zero = now - (a.currentTime ?? 0);
        sampled.set(a, zero);
        a.pause();
      }
      a.currentTime = now - zero;
    }
    timer = host.setTimeout(step, typeof pace === "number" ? pace : pace());
  };
  const onVisibility = () => {
    if (timer !== null) host.clearTimeout(timer);
    timer = null;
    step(); // shown: catches up at once; hidden: stays still
  };
  const unlisten = host.onVisibility(onVisibility);
  step();
  return () => {
    stopped = true;
    unlisten();
    if (timer !== null) host.clearTimeout(timer);
    for (const a of sampled.keys()) if (a.playState === "paused") a.play();
    sampled.clear();
  };
}
