// Plane vector helpers for the drawings.
import type { Point } from "./svgBuilder";

export const add2 = (a: Point, b: Point): Point => [a[0] + b[0], a[1] + b[1]];
export const sub2 = (a: Point, b: Point): Point => [a[0] - b[0], a[1] - b[1]];
export const scale2 = (a: Point, s: number): Point => [a[0] * s, a[1] * s];
export const dot2 = (a: Point, b: Point) => a[0] * b[0] + a[1] * b[1];
export const length2 = (a: Point) => Math.hypot(a[0], a[1]);
export const DEG = 180 / Math.PI;

// `p` moved `distance` units straight away from `from`; a point on `from` stays.
export function awayFrom(p: Point, from: Point, distance: number): Point {
  const d = sub2(p, from);
  const len = length2(d);
  return len > 0 ? add2(p, scale2(d, distance / len)) : p;
}
