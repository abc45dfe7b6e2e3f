import { useRef } from "react";
import { withAlpha } from "./color";
import { currentLevel, type LevelInput } from "./level";
import { useCanvasLoop, type Painter } from "./useCanvasLoop";

const POINTS = 48;
const LINES = 6;
const IDLE_AMPLITUDE = 0.3;

// Decorative (a faint layer behind the transcript): painted at most 30 times a second, each painted frame advancing
// the motion by as many 60-a-second steps as have passed, so the wave moves as fast as when painted every frame.
const FRAME_MS = 33;
const STEP_MS = 1000 / 60;
const MAX_STEPS = 4;
// Below this the lines lie within a tenth of a pixel of the middle: the wave is at rest.
const REST_LEVEL = 0.0005;

// The speech output as six tapered sine lines; idle, it settles and then leaves the canvas empty (a line across an
// empty transcript reads as a rule or a glitch). Silent while active, it rests as six straight lines until the level
// moves again.
export class WaveLinesPainter implements Painter {
  level: LevelInput = 0;
  readonly frameMs = FRAME_MS;
  private readonly history = new Float64Array(POINTS);
  private amplitude = IDLE_AMPLITUDE;
  private phase = 0;
  private isActive = false;
  private strokes: string[] = [];
  private colour = "";
  private lastTime: number | null = null;

  setColour(colour: string): void {
    if (colour === this.colour) return;
    this.colour = colour;
    this.strokes = Array.from({ length: LINES }, (_, k) => withAlpha(colour, (1 - k / LINES) * 0.6));
  }

  setActive(active: boolean): void {
    if (active && !this.isActive) this.amplitude = 1;
    this.isActive = active;
  }

  watch(wake: () => void): () => void {
    return typeof this.level === "number" ? () => {} : this.level.source.subscribe(wake);
  }

  // One 60-a-second step of the motion.
  private step(level: number): void {
    const hist = this.history;
    const last = hist[POINTS - 1];
    hist.copyWithin(0, 1);
    hist[POINTS - 1] = last + (level - last) * 0.4;
    if (!this.isActive) {
      this.amplitude += (IDLE_AMPLITUDE - this.amplitude) * 0.08;
      if (this.amplitude <= IDLE_AMPLITUDE + 0.005) this.amplitude = IDLE_AMPLITUDE;
    }
    this.phase += 0.06;
  }

  frame(ctx: CanvasRenderingContext2D, w: number, h: number, time?: number): boolean {
    const hist = this.history;
    const level = currentLevel(this.level);
    const since = time !== undefined && this.lastTime !== null ? time - this.lastTime : STEP_MS;
    this.lastTime = time ?? null;
    const steps = Math.min(MAX_STEPS, Math.max(1, Math.round(since / STEP_MS)));
    for (let i = 0; i < steps; ++i) this.step(level);
    let resting = false;
    if (this.isActive && level === 0 && hist.every((v) => Math.abs(v) < REST_LEVEL)) {
      hist.fill(0);
      resting = true;
      this.lastTime = null; // the next wake starts from one step, not from the time spent at rest
    }
    const mid = h / 2;
    ctx.clearRect(0, 0, w, h);
    if (!this.isActive && this.amplitude <= IDLE_AMPLITUDE + 0.005) {
      this.lastTime = null;
      return false; // the empty canvas stays as it is until the wave is active again
    }
    const a = (h / 2) * 0.65;
    ctx.lineJoin = "round";
    ctx.lineCap = "round";
    for (let k = 0; k < LINES; ++k) {
      const scale = 0.72 ** k;
      const phi = this.phase + 0.45 * k;
      ctx.beginPath();
      for (let j = 0; j < POINTS; ++j) {
        const t = j / (POINTS - 1);
        const taper = 0.35 + 0.65 * (1 - Math.abs(t - 0.5) * 1.8);
        const wave = Math.sin(6 * Math.PI * t + phi) + 0.4 * Math.sin(11 * Math.PI * t + 1.3 * phi);
        const y = mid - wave * hist[j] * a * scale * taper * this.amplitude;
        if (j === 0) ctx.moveTo(t * w, y);
        else ctx.lineTo(t * w, y);
      }
      ctx.strokeStyle = this.strokes[k];
      ctx.lineWidth = (1 - k / LINES) * 1.4 + 0.5;
      ctx.stroke();
    }
    return !resting;
  }
}

export interface WaveLinesProps {
  level: LevelInput;
  colour?: string;
  active: boolean;
}

export function WaveLines({ level, colour = "#ffffff", active }: WaveLinesProps) {
  const painter = useRef<WaveLinesPainter>(null as unknown as WaveLinesPainter);
  if (!painter.current) painter.current = new WaveLinesPainter();
  const p = painter.current;
  p.level = level;
  p.setColour(colour);
  p.setActive(active);
  const ref = useCanvasLoop(p, [active, colour]);
  return <canvas ref={ref} style={{ width: "100%", height: "100%", display: "block" }} />;
}
