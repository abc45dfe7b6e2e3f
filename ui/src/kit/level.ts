import type { LevelSource } from "../lib/levels";

// A level given as a plain number, or read from a live source at each frame (no re-render per change).
export type LevelInput = number | { source: LevelSource; channel: "input" | "output" };

export function currentLevel(level: LevelInput): number {
  const v = typeof level === "number" ? level : level.source[level.channel];
  return Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : v > 0 ? 1 : 0;
}
