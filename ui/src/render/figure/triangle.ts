// A triangle from three sides or from base and height, with vertex names, an angle mark and marks from V1.
import { readDecimal, readList, readNumber } from "./readers";
import type { FigureSpec } from "./spec";
import { SvgBuilder, type Point } from "./svgBuilder";
import { DEG, add2, awayFrom, dot2, length2, scale2, sub2 } from "./vec2";

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const MARK = { stroke: "#ea580c", width: 1.5, dash: "5,4" };

function vertices(spec: FigureSpec): [Point, Point, Point] | null {
  const sides = readList(spec.params.get("sides"));
  if (sides.length === 3) {
    const [a, b, c] = sides.map(readDecimal);
    const ok = (x: number, y: number, z: number) => x > 0 && x < y + z;
    if (!ok(a, b, c) || !ok(b, a, c) || !ok(c, a, b)) return null;
    const p = (b * b + c * c - a * a) / (2 * c);
    const q2 = b * b - p * p;
    if (!(q2 >= 0)) return null;
    return [
      [0, 0],
      [c, 0],
      [p, Math.sqrt(q2)],
    ];
  }
  const base = readNumber(spec.params.get("base"), 120);
  const height = readNumber(spec.params.get("height"), 90);
  if (!(base > 0 && height > 0)) return null;
  return [
    [0, 0],
    [base, 0],
    [base / 2, height],
  ];
}

export function drawTriangle(spec: FigureSpec): string | null {
  const names = readList(spec.params.get("labels") ?? "A B C").slice(0, 3);
  if (names.length < 3) return null;
  const v = vertices(spec);
  if (!v) return null;
  const b = new SvgBuilder();
  for (let i = 0; i < 3; i++) {
    const [p, q] = [v[i], v[(i + 1) % 3]];
    b.line(p[0], p[1], q[0], q[1], "#334", 2);
  }

  const shortest = Math.min(length2(sub2(v[1], v[0])), length2(sub2(v[2], v[1])), length2(sub2(v[0], v[2])));
  const m = Math.max(1, shortest);
  const offset = clamp(0.14 * m, 8, 16);
  const radius = clamp(0.18 * m, 8, 16);
  const centroid: Point = [(v[0][0] + v[1][0] + v[2][0]) / 3, (v[0][1] + v[1][1] + v[2][1]) / 3];
  names.forEach((name, i) => {
    const [x, y] = awayFrom(v[i], centroid, offset);
    b.text(x, y, name, { size: 16, fill: "#1f2937", anchor: "middle" });
  });

  const wanted = (spec.params.get("angle-at") || names[0]).toUpperCase();
  const at = names.findIndex((n) => n.toUpperCase() === wanted);
  if (at >= 0) {
    const p = v[at];
    const n1 = v[(at + 1) % 3];
    const n2 = v[(at + 2) % 3];
    const alpha = Math.atan2(n1[1] - p[1], n1[0] - p[0]) * DEG;
    const beta = Math.atan2(n2[1] - p[1], n2[0] - p[0]) * DEG;
    let q = beta - alpha;
    while (q < 0) q += 360;
    const x = q <= 180 ? q : q - 360;
    if (x > 0) b.arc(p[0], p[1], radius, alpha, alpha + x, "#7c3aed", 1.5);
    else b.arc(p[0], p[1], radius, beta, beta - x, "#7c3aed", 1.5);
  }

  const marks = new Set(readList(spec.params.get("marks")).map((w) => w.toLowerCase()));
  const [v1, v2, v3] = v;
  const markLine = (to: Point) => b.line(v1[0], v1[1], to[0], to[1], MARK.stroke, MARK.width, MARK.dash);
  if (marks.has("median")) markLine(scale2(add2(v2, v3), 0.5));
  if (marks.has("altitude")) {
    const d = sub2(v3, v2);
    const dd = dot2(d, d);
    if (dd > 0) {
      const foot = add2(v2, scale2(d, dot2(sub2(v1, v2), d) / dd));
      markLine(foot);
      const u = scale2(d, 1 / Math.sqrt(dd));
      const w: Point = [-u[1], u[0]];
      const a = add2(foot, scale2(u, 8));
      b.polyline([a, add2(a, scale2(w, 8)), add2(foot, scale2(w, 8))], MARK.stroke, 1.2);
    }
  }
  if (marks.has("angle-bisector")) {
    const p1 = length2(sub2(v2, v1));
    const p2 = length2(sub2(v3, v1));
    if (p1 > 0 && p2 > 0) markLine(scale2(add2(scale2(v2, p2), scale2(v3, p1)), 1 / (p1 + p2)));
  }
  return b.svg();
}
