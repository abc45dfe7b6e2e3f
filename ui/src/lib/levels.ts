// The live input and output levels. They change every 80 ms while a session runs, so they bypass React state:
// the start button and the canvases read them from here.

export interface LevelSource {
  readonly input: number;
  readonly output: number;
  subscribe(listener: () => void): () => void;
}

// A level as drawn: finite numbers clamped to 0..1; anything else is no level.
export function clampLevel(v: unknown): number | null {
  if (typeof v !== "number" || Number.isNaN(v)) return null;
  return Math.min(1, Math.max(0, v));
}

export class LevelStore implements LevelSource {
  input = 0;
  output = 0;
  private listeners = new Set<() => void>();

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  set(input: unknown, output: unknown): void {
    const i = clampLevel(input);
    const o = clampLevel(output);
    let changed = false;
    if (i !== null && i !== this.input) {
      this.input = i;
      changed = true;
    }
    if (o !== null && o !== this.output) {
      this.output = o;
      changed = true;
    }
    if (changed) for (const listener of [...this.listeners]) listener();
  }
}
