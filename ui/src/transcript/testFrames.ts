// A frame clock stepped by hand in tests.
import type { FrameClock } from "./frameClock";

export class ManualFrames implements FrameClock {
  time = 0;
  private next = 1;
  private readonly callbacks = new Map<number, (time: number) => void>();

  request(callback: (time: number) => void): number {
    const handle = this.next++;
    this.callbacks.set(handle, callback);
    return handle;
  }

  cancel(handle: number): void {
    this.callbacks.delete(handle);
  }

  now(): number {
    return this.time;
  }

  pending(): number {
    return this.callbacks.size;
  }

  /** Runs the callbacks requested so far at `time` (those they request wait for the next step). */
  step(time: number): void {
    this.time = time;
    const due = [...this.callbacks];
    this.callbacks.clear();
    for (const [, callback] of due) callback(time);
  }

  /** Steps `count` frames, `gap` milliseconds apart. */
  run(count: number, gap = 16): void {
    for (let i = 0; i < count; ++i) this.step(this.time + gap);
  }
}
