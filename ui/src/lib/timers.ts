// The clock and timers the controllers run on; tests hand in fake ones.

export interface Timers {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export const browserTimers: Timers = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
  setInterval: (fn, ms) => globalThis.setInterval(fn, ms),
  clearInterval: (h) => globalThis.clearInterval(h as ReturnType<typeof setInterval>),
};

// One replaceable timer: arming it again cancels the previous one.
export class TimerSlot {
  private handle: unknown = null;

  constructor(private readonly timers: Timers) {}

  get armed(): boolean {
    return this.handle !== null;
  }

  arm(ms: number, fn: () => void): void {
    this.cancel();
    this.handle = this.timers.setTimeout(() => {
      this.handle = null;
      fn();
    }, ms);
  }

  cancel(): void {
    if (this.handle === null) return;
    this.timers.clearTimeout(this.handle);
    this.handle = null;
  }
}

// One replaceable interval.
export class IntervalSlot {
  private handle: unknown = null;

  constructor(private readonly timers: Timers) {}

  get running(): boolean {
    return this.handle !== null;
  }

  start(ms: number, fn: () => void): void {
    this.stop();
    this.handle = this.timers.setInterval(fn, ms);
  }

  stop(): void {
    if (this.handle === null) return;
    this.timers.clearInterval(this.handle);
    this.handle = null;
  }
}

// What a mounted controller has to release at unmount, and whether it is still mounted (answers that arrive
// after the unmount are dropped).
export class Lifetime {
  private cleanups: (() => void)[] = [];
  private live = true;

  get alive(): boolean {
    return this.live;
  }

  add(cleanup: () => void): void {
    if (this.live) this.cleanups.push(cleanup);
    else cleanup();
  }

  end(): void {
    if (!this.live) return;
    this.live = false;
    for (const cleanup of this.cleanups.splice(0).reverse()) {
      try {
        cleanup();
      } catch (e) {
        console.error(e);
      }
    }
  }
}
