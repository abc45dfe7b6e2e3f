// The graph of an expression in x, with axes, ticks and a caption.
import { compileExpression } from "./expression";
import { readNumber } from "./readers";
import type { FigureSpec } from "./spec";
import { SvgBuilder, type Point } from "./svgBuilder";

const SAMPLES = 240;
const AXIS = "#9ca3af";

const tickStep = (span: number) => (span > 20 ? 10 : span > 10 ? 2 : 1);

// Values that can be written: finite and not absurdly far off.
const drawable = (y: number) => Number.isFinite(y) && Math.abs(y) < 1e9;

// Pieces of the curve in value coordinates: a dropped sample ends a piece, so no line crosses a pole.
function samplePieces(f: (x: number) => number, xmin: number, xmax: number): Point[][] {
  const pieces: Point[][] = [[]];
  for (let i = 0; i <= SAMPLES; i++) {
    const x = xmin + ((xmax - xmin) * i) / SAMPLES;
    const y = f(x);
    if (drawable(y)) pieces[pieces.length - 1].push([x, y]);
    else if (pieces[pieces.length - 1].length > 0) pieces.push([]);
  }
  return pieces.filter((p) => p.length > 0);
}

// The parts of a piece with bottom <= y <= top, cut where the curve leaves and re-enters the band.
function clipPiece(piece: Point[], bottom: number, top: number): Point[][] {
  const out: Point[][] = [];
  let run: Point[] = [];
  const end = () => {
    if (run.length > 1) out.push(run);
    run = [];
  };
  const inBand = (y: number) => y >= bottom && y <= top;
  if (piece.length === 1 && inBand(piece[0][1])) return [piece];
  for (let i = 0; i + 1 < piece.length; i++) {
    const [x0, y0] = piece[i];
    const [x1, y1] = piece[i + 1];
    let t0 = 0;
    let t1 = 1;
    if (y1 === y0) {
      if (!inBand(y0)) {
        end();
        continue;
      }
    } else {
      const ta = (bottom - y0) / (y1 - y0);
      const tb = (top - y0) / (y1 - y0);
      t0 = Math.max(0, Math.min(ta, tb));
      t1 = Math.min(1, Math.max(ta, tb));
      if (t0 > t1) {
        end();
        continue;
      }
    }
    const at = (t: number): Point => [x0 + (x1 - x0) * t, y0 + (y1 - y0) * t];
    if (t0 > 0 || run.length === 0) {
      end();
      run.push(at(t0));
    }
    run.push(at(t1));
    if (t1 < 1) end();
  }
  end();
  return out;
}

export function drawFunctionPlot(spec: FigureSpec): string | null {
  const fn = spec.params.get("fn");
  if (fn === undefined) return null;
  const f = compileExpression(fn);
  if (!f) return null;
  const xmin = readNumber(spec.params.get("xmin"), -5);
  const xmax = readNumber(spec.params.get("xmax"), 5);
  if (!(xmax > xmin)) return null;
  const ymin = readNumber(spec.params.get("ymin"), NaN);
  const ymax = readNumber(spec.params.get("ymax"), NaN);
  const s = readNumber(spec.params.get("scale"), 44);
  if (!(s > 0)) return null;

  const pieces = samplePieces(f, xmin, xmax);
  const kept = pieces.flat();
  if (kept.length < 2) return null;
  const ys = kept.map(([, y]) => y);
  const ranged = Number.isFinite(ymin) || Number.isFinite(ymax);
  const lo = Number.isFinite(ymin) ? ymin : Math.min(...ys);
  const hi = Number.isFinite(ymax) ? ymax : Math.max(...ys);
  if (!(hi > lo)) return null;
  const pad = 0.12 * (hi - lo);
  const bottom = lo - pad;
  const top = hi + pad;

  const b = new SvgBuilder();
  if (bottom <= 0 && 0 <= top) b.line(xmin * s, 0, xmax * s, 0, AXIS, 1.5);
  if (xmin <= 0 && 0 <= xmax) b.line(0, -top * s, 0, -bottom * s, AXIS, 1.5);

  const ticks = (from: number, to: number, draw: (v: number) => void) => {
    const step = tickStep(to - from);
    const first = Math.ceil(from / step);
    // A figure that cannot fit stops growing; its markup is refused anyway.
    for (let k = first; k * step <= to && !b.full; k++) {
      const v = k * step;
      if (Math.abs(v) >= 1e-9) draw(v);
    }
  };
  ticks(xmin, xmax, (v) => {
    b.line(v * s, -4, v * s, 4, AXIS, 1.2);
    b.text(v * s, 18, String(v), { size: 12, fill: "#6b7280", anchor: "middle" });
  });
  ticks(bottom, top, (v) => {
    b.line(-4, -v * s, 4, -v * s, AXIS, 1.2);
    b.text(-12, -v * s + 4, String(v), { size: 12, fill: "#6b7280", anchor: "end" });
  });

  const shown = ranged ? pieces.flatMap((p) => clipPiece(p, bottom, top)) : pieces;
  for (const piece of shown)
    b.polyline(
      piece.map(([x, y]) => [x * s, -y * s] as Point),
      "#2563eb",
      3,
    );

  const caption = spec.params.get("label") || `y = ${fn}`;
  b.text(xmin * s + 8, -top * s + 16, caption, { size: 15, fill: "#1d4ed8", anchor: "start" });
  return b.svg();
}
