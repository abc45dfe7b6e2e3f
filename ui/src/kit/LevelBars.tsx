import { useEffect, useRef } from "react";
import { fillRoundedBar, lightenColor } from "./color";
import { elementMotionHost, sampleDecorativeMotion } from "./decorativeMotion";
import { currentLevel, type LevelInput } from "./level";
import { useCanvasLoop, type Painter } from "./useCanvasLoop";

const BARS = 64;
const GAP = 1.5;
const GREEN_EDGE = "rgba(74, 222, 128, 0.3)";
const DRAWN_LEVEL = 0.02; // a smoothed level below this draws nothing
// The microphone glyph's motion step: it grows by 2 px and brightens by 0.3 over 1.5 s, at most half a pixel and
// 0.07 of opacity per step.
export const GLYPH_FRAME_MS = 200;

// The microphone level as 64 breathing bars, smoothed by the measured frame time; a level too low to draw asks for
// no frames until it changes.
export class LevelBarsPainter implements Painter {
  level: LevelInput = 0;
  active = true;
  private readonly heights = new Float64Array(BARS);
  private smooth = 0;
  private phase = 0;
  private lastTime = 0;
  private colour = "";
  private light = "";

  setColour(colour: string): void {
    if (colour === this.colour) return;
    this.colour = colour;
    this.light = lightenColor(colour, 20);
  }

  watch(wake: () => void): () => void {
    return typeof this.level === "number" ? () => {} : this.level.source.subscribe(wake);
  }

  frame(ctx: CanvasRenderingContext2D, w: number, h: number, time: number): boolean {
    const r = Math.min((time - this.lastTime) / 16.67, 2);
    this.lastTime = time;
    const step = Number.isFinite(r) && r > 0 ? r : 0;
    const level = currentLevel(this.level);
    this.smooth += (level - this.smooth) * 0.15 * step;
    this.phase += 0.08 * step;
    ctx.clearRect(0, 0, w, h);
    if (!this.active) return false; // blank until the meter is active again
    if (this.smooth < DRAWN_LEVEL) {
      if (level >= DRAWN_LEVEL) return true;
      // Blank for as long as the level stays below what is drawn (the smoothed level only nears it): rest until it
      // changes, where the smoothing would have arrived by then.
      this.smooth = level;
      return false;
    }

    const slot = w / BARS;
    const mid = h / 2;
    const limit = h / 2;
    const p = this.smooth;
    const bw = slot - GAP;
    const radius = Math.min(2, bw / 2);
    for (let q = 0; q < BARS; ++q) {
      const x = q * slot + 0.75;
      const s1 = Math.sin((2 * Math.PI * q) / BARS + this.phase) * 0.5 + 0.5;
      const s2 = Math.sin((3 * Math.PI * q) / BARS + 1.3 * this.phase) * 0.25 + 0.25;
      const s3 = Math.cos((1.5 * Math.PI * q) / BARS - 0.8 * this.phase) * 0.15 + 0.15;
      const shape = (s1 + s2 + s3) / 0.9;
      const jitter = Math.sin(1.7 * q + 2 * this.phase) * 0.2;
      const target = Math.min(1, Math.max(0.05, p * (shape + jitter * p)));
      this.heights[q] += (target - this.heights[q]) * 0.18 * step;
      const half = Math.max(2, this.heights[q] * limit);

      const g = ctx.createLinearGradient(0, mid - half, 0, mid + half);
      if (p > 0.1) {
        g.addColorStop(0, GREEN_EDGE);
        g.addColorStop(0.3, this.colour);
        g.addColorStop(0.5, this.light);
        g.addColorStop(0.7, this.colour);
        g.addColorStop(1, GREEN_EDGE);
      } else {
        g.addColorStop(0, "rgba(100, 120, 140, 0.3)");
        g.addColorStop(0.5, "rgba(120, 140, 160, 0.2)");
        g.addColorStop(1, "rgba(100, 120, 140, 0.3)");
      }
      ctx.fillStyle = g;
      fillRoundedBar(ctx, x, mid - half, bw, 2 * half, radius);

      if (half > 8 && p > 0.3) {
        ctx.fillStyle = "rgba(74, 222, 128, 0.01)";
        ctx.shadowColor = this.colour;
        ctx.shadowBlur = 2;
        ctx.shadowOffsetY = -4;
        fillRoundedBar(ctx, x, mid - half, bw, 4, 2);
        ctx.shadowColor = "transparent";
        ctx.shadowBlur = 0;
        ctx.shadowOffsetY = 0;
      }
      if (half > 15) {
        ctx.fillStyle = "rgba(255,255,255,0.15)";
        ctx.beginPath();
        ctx.arc(x + bw / 2, mid, 1.5, 0, Math.PI * 2);
        ctx.fill();
      }
    }
    return true;
  }
}

export interface LevelBarsProps {
  level: LevelInput;
  colour?: string;
  active: boolean;
  label?: string;
}

export function LevelBars({ level, colour = "#22c55e", active, label }: LevelBarsProps) {
  const painter = useRef<LevelBarsPainter>(null as unknown as LevelBarsPainter);
  if (!painter.current) painter.current = new LevelBarsPainter();
  const p = painter.current;
  p.level = level;
  p.active = active;
  p.setColour(colour);
  const ref = useCanvasLoop(p, [active, colour]);
  const bar = useRef<HTMLDivElement>(null);
  useEffect(
    () => (bar.current ? sampleDecorativeMotion(elementMotionHost(bar.current), GLYPH_FRAME_MS) : undefined),
    [],
  );
  return (
    <div className="waveform-bar" ref={bar}>
      {label ? <span className={`waveform-label ${label.toLowerCase()}`}>{label}</span> : null}
      <div className="waveform-track">
        <canvas ref={ref} style={{ width: "100%", height: "100%", display: "block" }} />
      </div>
    </div>
  );
}
